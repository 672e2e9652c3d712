/*
 * Receives files the host hands over on a platform channel and offers them to the application
 * through one signal, and sends files out the other way. An incoming call is decoded into a file,
 * a read failure or a too-large mark, then posted to the object's event loop and emitted, or held
 * in a queue while nobody listens. Connecting a receiver drains that queue in arrival order.
 * Sharing and fetching a pending import both install the call handler first, so either one also
 * opens the way for later incoming calls.
 */
#include "features/imports/services/share_file_bridge.h"

#include <QMetaMethod>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "channels/binary_messenger.h"
#include "channels/encodable_value.h"
#include "channels/method_call.h"
#include "channels/method_result.h"
#include "features/export/domain/export_file_names.h"
#include "features/sharing/data/share_decoder.h"

namespace reelvane::imports {

namespace {

// Null both when the key is absent and when its value is not a string, so callers treat a wrongly
// typed member as missing. The pointer looks into `map` and must not outlive it.
const std::string* textMember(const channels::EncodableValue& map, const char* key) {
    const channels::EncodableValue* member = map.find(key);
    return member != nullptr ? member->getIf<std::string>() : nullptr;
}

}  // namespace

ShareFileBridge::ShareFileBridge(channels::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent),
      files_(messenger),
      inbox_(messenger, platform::kFilesChannelName,
             channels::MethodChannel::Receiver::application) {
    qRegisterMetaType<IncomingReelVaneFile>();
}

void ShareFileBridge::initialize() {
    if (initialized_) return;
    initialized_ = true;
    // The host calls on its own thread of delivery; the file reaches the signal from the event
    // loop of this object's thread.
    QPointer<ShareFileBridge> self(this);
    inbox_.setMethodCallHandler([self](const channels::MethodCall& call,
                                       std::unique_ptr<channels::MethodResult> result) {
        std::optional<IncomingReelVaneFile> file;
        if (call.method() == importAvailableMethod) file = decode(call.arguments());
        // The host gets success for other methods and for undecodable arguments too; such calls
        // are then dropped without a signal.
        result->success();
        if (!file || self.isNull()) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, file = *file] {
                if (self) self->deliver(file);
            },
            Qt::QueuedConnection);
    });
}

bool ShareFileBridge::receiverConnected() const {
    return isSignalConnected(QMetaMethod::fromSignal(&ShareFileBridge::incoming));
}

void ShareFileBridge::deliver(const IncomingReelVaneFile& file) {
    // Behind those still held: the order they came in is the order they are offered in.
    if (!receiverConnected() || !held_.empty()) {
        // Example: A is held, a receiver connects, and B arrives before the queued pass runs. B
        // goes behind A instead of overtaking it.
        held_.push_back(file);
        // Without a receiver nothing is queued here; `connectNotify` does it once one connects.
        if (receiverConnected()) queueHeldDelivery();
        return;
    }
    emit incoming(file);
}

void ShareFileBridge::connectNotify(const QMetaMethod& signal) {
    QObject::connectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&ShareFileBridge::incoming)) queueHeldDelivery();
}

void ShareFileBridge::queueHeldDelivery() {
    if (held_.empty() || heldDeliveryQueued_) return;
    // After the connecting code has finished its set-up.
    heldDeliveryQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the loop, so a file held or a receiver connected during an emit can
            // queue another pass.
            heldDeliveryQueued_ = false;
            // A receiver that lets go on the way leaves the rest held for the next one.
            while (!held_.empty() && receiverConnected()) {
                // Taken out of the queue before the emit: a receiver that re-enters the event loop
                // can't be given the same file twice.
                const IncomingReelVaneFile file = std::move(held_.front());
                held_.pop_front();
                emit incoming(file);
            }
        },
        Qt::QueuedConnection);
}

QFuture<void> ShareFileBridge::share(const QString& content, const QString& name) {
    initialize();
    return files_.shareReelVane(safeFilename(name), content);
}

QFuture<std::optional<IncomingReelVaneFile>> ShareFileBridge::takePendingImport() {
    initialize();
    // The continuation uses no member, so it doesn't depend on this object still being alive when
    // the answer comes.
    return files_.takePendingReelVaneImport().then(
        QtFuture::Launch::Sync,
        [](const std::optional<platform::PendingShareFile>& pending)
            -> std::optional<IncomingReelVaneFile> {
            if (!pending) return std::nullopt;
            return IncomingReelVaneFile{.content = pending->content, .name = pending->name};
        });
}

QString ShareFileBridge::safeFilename(const QString& name) {
    // The export names' rule: characters file systems refuse and control characters become
    // "_", and the whole name, extension included, fits in 255 UTF-8 bytes.
    static const QString extension = QStringLiteral("reelvane");
    const QString safe = exports::safeName(name);
    // A safe name "Song.REELVANE" has 13 characters, more than the 9 of ".reelvane", so it splits
    // into "Song" and "REELVANE", keeping its case. A bare ".reelvane" has no stem and counts as
    // having no extension.
    const bool hasExtension = safe.size() > extension.size() + 1 &&
                              safe.endsWith(u'.' + extension, Qt::CaseInsensitive);
    if (!hasExtension) return exports::fittedFileName(safe, extension);
    return exports::fittedFileName(safe.chopped(extension.size() + 1),
                                   safe.right(extension.size()));
}

std::optional<IncomingReelVaneFile> ShareFileBridge::decode(
    const channels::EncodableValue& arguments) {
    if (arguments.getIf<channels::EncodableMap>() == nullptr) return std::nullopt;
    const std::string* name = textMember(arguments, "name");
    if (name == nullptr) return std::nullopt;
    const QString fileName = QString::fromStdString(*name);
    // The mere presence of "content" decides: if it can't be decoded the call is dropped, without
    // falling back to "error" or "size".
    if (arguments.find("content") != nullptr) {
        std::optional<QByteArray> content =
            platform::files_answers::shareFileContent(arguments.find("content"));
        if (!content) return std::nullopt;
        return IncomingReelVaneFile{.content = std::move(*content), .name = fileName};
    }
    if (const std::string* error = textMember(arguments, "error")) {
        const std::string* path = textMember(arguments, "path");
        // Stays the answer for any error word other than the two below.
        ShareFileReadFailure failure = ShareFileReadFailure::unreadable;
        if (*error == "missing")
            failure = ShareFileReadFailure::missing;
        else if (*error == "not_a_file")
            failure = ShareFileReadFailure::notAFile;
        return IncomingReelVaneFile{
            .name = fileName,
            .path = path != nullptr ? QString::fromStdString(*path) : QString(),
            .readFailure = failure};
    }
    const channels::EncodableValue* size = arguments.find("size");
    if (size == nullptr || !size->isInteger()) return std::nullopt;
    // Only a size above the limit yields a file; one exactly at it gives nothing. Negatives are
    // ruled out before the cast, since -1 would become a huge unsigned number and pass as too
    // large.
    const std::int64_t bytes = size->integerOr(0);
    if (bytes < 0 ||
        static_cast<std::uint64_t>(bytes) <= sharing::ReelVaneShareDecoder::maxFileBytes)
        return std::nullopt;
    return IncomingReelVaneFile{.content = {}, .tooLarge = true, .name = fileName};
}

}  // namespace reelvane::imports
