/*
 * Turns the host's answers on the file channel into typed results. Except for sharing, a call
 * hands the whole response, failures included, to a reader in files_answers, which decides whether
 * a failure becomes a default or is raised into the returned future. Sharing takes the bare value
 * and drops it. The readers keep no state and touch no channel, so each depends on its response
 * alone.
 */
#include "core/platform/files_channel.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "channels/binary_messenger.h"
#include "core/concurrency/channel_future.h"
#include "core/platform/channel_errors.h"
#include "core/foundation/errors.h"

namespace reelvane::platform {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResponse;

namespace {

// Gives null both for an absent value and for one of another type, so callers need a single test.
const std::string* textOf(const EncodableValue* value) {
    return value != nullptr ? value->getIf<std::string>() : nullptr;
}

/// A missing channel or the plug-in's error answer: the host has no SoundFonts of its own to
/// offer. A dropped call or an unreadable reply is a failure instead.
bool hasNoSoundfonts(const MethodResponse& response) {
    const AnswerClass kind = classifyAnswer(response);
    return kind == AnswerClass::missingPlugin || kind == AnswerClass::error;
}

}  // namespace

namespace files_answers {

bool readLayoutQuery(const MethodResponse& response) {
    // The value is looked at only after a success; a failure and a value that is not a bool both
    // leave the pointer null, which reads as false.
    const auto* flag = response.isSuccess() ? response.value().getIf<bool>() : nullptr;
    return flag != nullptr && *flag;
}

QStringList readSoundfontList(const MethodResponse& response) {
    // Added before the response is examined, so that the early returns below carry it too.
    QStringList names{QString::fromLatin1(kBuiltInSoundfontName)};
    if (hasNoSoundfonts(response)) return names;
    const EncodableValue answer = answerValue(response);
    if (answer.isNull()) return names;
    const auto* list = answer.getIf<channels::EncodableList>();
    if (list == nullptr) throw TypeError("The SoundFont list answer is not a list");
    for (const EncodableValue& entry : *list) {
        const std::string* name = textOf(&entry);
        if (name == nullptr) throw TypeError("The SoundFont list holds a name that is not text");
        names.append(QString::fromStdString(*name));
    }
    // Compares exactly, while the sort ignores case: "A.sf2" and "a.sf2" both stay, in the order
    // they came. The built-in name gets no fixed place: an answer of "b.sf2", "A.sf2",
    // "reelvane.sf2" ends as "A.sf2", "b.sf2", "reelvane.sf2".
    names.removeDuplicates();
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

std::optional<QString> readSoundfontPath(const MethodResponse& response) {
    if (hasNoSoundfonts(response)) return std::nullopt;
    const EncodableValue answer = answerValue(response);
    if (answer.isNull()) return std::nullopt;
    const std::string* path = answer.getIf<std::string>();
    if (path == nullptr) throw TypeError("The SoundFont path answer is not text");
    return QString::fromStdString(*path);
}

std::optional<PendingShareFile> readPendingImport(const MethodResponse& response) {
    // Narrower than the SoundFont readers' test: an error answer goes on to answerValue, so that a
    // failed hand-over is not mistaken for having no file.
    if (response.isMissingPlugin()) return std::nullopt;
    const EncodableValue answer = answerValue(response);
    const std::string* name = textOf(answer.find("name"));
    std::optional<QByteArray> content = shareFileContent(answer.find("content"));
    if (name == nullptr || !content) return std::nullopt;
    return PendingShareFile{QString::fromStdString(*name), std::move(*content)};
}

// Both forms are copied with their stated length, so zero bytes inside the content survive and the
// result does not depend on the response's lifetime.
std::optional<QByteArray> shareFileContent(const EncodableValue* value) {
    if (value == nullptr) return std::nullopt;
    if (const std::string* text = value->getIf<std::string>())
        return QByteArray(text->data(), static_cast<qsizetype>(text->size()));
    if (const auto* bytes = value->getIf<std::vector<std::uint8_t>>()) {
        return QByteArray(reinterpret_cast<const char*>(bytes->data()),
                          static_cast<qsizetype>(bytes->size()));
    }
    return std::nullopt;
}

SharedFileSaveResult readSaveAnswer(const MethodResponse& response) {
    const EncodableValue answer = answerValue(response);
    // A default result already means dismissed, with an empty path.
    if (answer.isNull()) return SharedFileSaveResult{};
    const std::string* path = answer.getIf<std::string>();
    if (path == nullptr) throw TypeError("The save dialog answered no path");
    return SharedFileSaveResult{SharedFileSaveResult::Status::success,
                                QString::fromStdString(*path)};
}

}  // namespace files_answers

FilesChannel::FilesChannel(channels::BinaryMessenger& messenger)
    : channel_(messenger, kFilesChannelName) {}

QFuture<bool> FilesChannel::isIOSAppOnMac() {
    return concurrency::invokeAsFuture(channel_, "isIOSAppOnMac")
        .then(QtFuture::Launch::Sync, files_answers::readLayoutQuery);
}

QFuture<QStringList> FilesChannel::listSoundfonts() {
    return concurrency::invokeAsFuture(channel_, "listSoundfonts")
        .then(QtFuture::Launch::Sync, files_answers::readSoundfontList);
}

QFuture<std::optional<QString>> FilesChannel::soundfontPath(const QString& name) {
    const EncodableValue arguments = EncodableMap{{"name", name.toStdString()}};
    return concurrency::invokeAsFuture(channel_, "soundfontPath", arguments)
        .then(QtFuture::Launch::Sync, files_answers::readSoundfontPath);
}

QFuture<std::optional<PendingShareFile>> FilesChannel::takePendingReelVaneImport() {
    return concurrency::invokeAsFuture(channel_, "takePendingReelVaneImport")
        .then(QtFuture::Launch::Sync, files_answers::readPendingImport);
}

QFuture<void> FilesChannel::shareReelVane(const QString& filename, const QString& content) {
    const EncodableValue arguments =
        EncodableMap{{"filename", filename.toStdString()}, {"content", content.toStdString()}};
    // The lambda only turns the value into a void future. It is skipped when the call fails, and
    // the failure passes on to the caller.
    return invokeForValue(channel_, "shareReelVane", arguments)
        .then(QtFuture::Launch::Sync, [](const EncodableValue&) {});
}

QFuture<SharedFileSaveResult> FilesChannel::saveSharedFile(const QString& sourcePath,
                                                           const QString& filename) {
    const EncodableValue arguments = EncodableMap{{"sourcePath", sourcePath.toStdString()},
                                                  {"filename", filename.toStdString()}};
    return concurrency::invokeAsFuture(channel_, "saveSharedFile", arguments)
        .then(QtFuture::Launch::Sync, files_answers::readSaveAnswer);
}

}  // namespace reelvane::platform
