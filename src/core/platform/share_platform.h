// The share platform: hands files or text to whatever the system offers for sharing them.
#pragma once

#include <QFuture>
#include <QList>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

namespace reelvane::platform {

/// One file to share.
struct ShareFile {
    QString path{};
    QString mimeType{};
    /// The name offered to the receiver; the last component of `path` when empty.
    QString name{};

    QString fileName() const;
};

/// What to share: files, or text when there are none.
struct ShareRequest {
    QList<ShareFile> files{};
    QString text{};
    QString subject{};
    /// Where on screen the share was asked for, for platforms that anchor a sheet there.
    std::optional<QRect> origin{};
};

/// How a share ended: done (`raw` is what the platform answered), dismissed by the user, or
/// not offered on this platform.
struct ShareResult {
    enum class Status { success, dismissed, unavailable };
    Status status = Status::unavailable;
    QString raw;
    friend bool operator==(const ShareResult&, const ShareResult&) = default;
};

/// A way of sharing; the program has one process-wide instance. UI thread only.
class SharePlatform {
public:
    virtual ~SharePlatform() = default;
    /// The future fails when the platform refuses the request.
    virtual QFuture<ShareResult> share(const ShareRequest& request) = 0;

    /// The installed instance; one that answers `unavailable` until another is installed.
    static SharePlatform& instance();
    /// Takes the installed instance out (the default one when none was installed), leaving
    /// the default in its place.
    static std::unique_ptr<SharePlatform> takeInstance();
    static void setInstance(std::unique_ptr<SharePlatform> platform);
};

/// No share sheet: every request answers `unavailable` with an empty raw value.
class UnavailableSharePlatform : public SharePlatform {
public:
    QFuture<ShareResult> share(const ShareRequest& request) override;
};

}  // namespace reelvane::platform
