/*
 * Keeps one pending submission as a small JSON file. Saving turns the record into text on the
 * calling thread and replaces the file in a background job; loading reads it back through the same
 * format, and clearing deletes it. The class holds nothing but the folder lookup. It does not
 * order its operations: a caller must await one before starting the next, as saves share one
 * temporary name.
 */
#include "features/feedback/services/feedback_outbox.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "core/concurrency/background.h"
#include "core/foundation/json.h"

namespace reelvane::feedback {

namespace {
/// More than a body (16384 bytes) with its settings and time could ever take.
constexpr qint64 kMaxOutboxBytes = 64 * 1024;
// Local wall time without a zone, to the millisecond.
constexpr const char* kTimeFormat = "yyyy-MM-ddTHH:mm:ss.zzz";
}  // namespace

namespace detail {

std::string outboxText(const PendingFeedback& pending) {
    json::Json object = json::Json::object();
    object["body"] = pending.submission.body().toStdString();
    // Left out when absent; the reader treats a missing key and null alike.
    if (const auto& settings = pending.submission.envelope().settings())
        object["musical_settings"] = settings->toJson();
    // On a machine two hours ahead of UTC, 12:00 UTC is written as 14:00:00.000 and read back as
    // 12:00 UTC.
    object["retry_at"] = pending.retryAt
                             ? json::Json(pending.retryAt->toLocalTime()
                                              .toString(QLatin1String(kTimeFormat))
                                              .toStdString())
                             : json::Json(nullptr);
    return json::dumpCompact(object);
}

PendingFeedback readOutboxText(const QByteArray& text) {
    if (text.size() > kMaxOutboxBytes) throw FormatException("The feedback outbox is too large");
    const json::Json object = json::parse(std::string_view(text.constData(), text.size()), 8);
    json::asObject(object, "feedback outbox");
    const std::optional<QString> retryText = json::optText(object, "retry_at");
    std::optional<MusicalSettings> settings;
    if (const json::Json* value = json::find(object, "musical_settings"); value && !value->is_null())
        settings = MusicalSettings::fromJson(*value);
    PendingFeedback pending{std::nullopt,
                            FeedbackSubmission::restore(json::getText(object, "body"), settings)};
    if (retryText) {
        QDateTime at = QDateTime::fromString(*retryText, Qt::ISODateWithMs);
        // A trailing Z or an offset makes Qt return a UTC or offset time, which is refused here
        // even though it is valid.
        if (!at.isValid() || at.timeSpec() != Qt::LocalTime)
            throw FormatException("The feedback outbox has an unreadable retry time");
        pending.retryAt = at.toUTC();
    }
    return pending;
}

}  // namespace detail

namespace {

std::filesystem::path pathOf(const QString& file) { return std::filesystem::path(file.toStdString()); }

// A throw before the rename leaves the old file in place; a leftover temporary file is emptied by
// the next save.
void writeAtomically(const QString& file, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(pathOf(file).parent_path(), error);
    if (error) throw StateError("Could not make the feedback folder: " + error.message());
    const QString temporary = file + QStringLiteral(".tmp");
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StateError("Could not write the feedback outbox: " + out.errorString().toStdString());
    const qint64 size = static_cast<qint64>(text.size());
    // The bytes must be on disk before the rename; otherwise a power loss could leave the final
    // name on an empty or partial file. flush only empties Qt's own buffer, so fsync has to follow
    // it.
    if (out.write(text.data(), size) != size || !out.flush() || ::fsync(out.handle()) != 0)
        throw StateError("Could not write the feedback outbox: " + out.errorString().toStdString());
    out.close();
    std::filesystem::rename(pathOf(temporary), pathOf(file), error);
    if (error) throw StateError("Could not store the feedback outbox: " + error.message());
}

}  // namespace

FeedbackOutbox::FeedbackOutbox(FolderLookup folder) : folder_(std::move(folder)) {
    if (!folder_) {
        folder_ = [] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); };
    }
}

QString FeedbackOutbox::file() const {
    return QDir(folder_()).filePath(QLatin1String(kFileName));
}

// Path and text are computed here, before the job is handed over, so the job does not use this
// object.
QFuture<void> FeedbackOutbox::save(const PendingFeedback& pending) const {
    return concurrency::runInBackground(concurrency::threadPoolExecutor(), writeAtomically, file(),
                                        detail::outboxText(pending));
}

QFuture<std::optional<PendingFeedback>> FeedbackOutbox::load() const {
    return concurrency::runInBackground(
        concurrency::threadPoolExecutor(),
        [](const QString& path) -> std::optional<PendingFeedback> {
            QFile in(path);
            if (!in.exists()) return std::nullopt;
            if (!in.open(QIODevice::ReadOnly))
                throw StateError("Could not read the feedback outbox: " + in.errorString().toStdString());
            // One byte over the limit is enough for readOutboxText to see that the file is too
            // large, without reading all of it: 65537 bytes exceed 65536.
            return detail::readOutboxText(in.read(kMaxOutboxBytes + 1));
        },
        file());
}

QFuture<void> FeedbackOutbox::clear() const {
    return concurrency::runInBackground(
        concurrency::threadPoolExecutor(),
        [](const QString& path) {
            std::error_code error;
            // A missing file is no error for remove, so clearing twice succeeds.
            std::filesystem::remove(pathOf(path), error);
            if (error) throw StateError("Could not delete the feedback outbox: " + error.message());
        },
        file());
}

}  // namespace reelvane::feedback
