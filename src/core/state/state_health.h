// Load progress, failures and warnings of the application state, and the status line they give.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace reelvane::state {

/// What the start-up page and the status line read: the load's progress and error, the last
/// failed write, and the warnings, each text held once in the order first raised. A warning
/// that one record was skipped ("跳过一…") is counted instead (six damaged sets read as one
/// line naming six).
class StateHealth {
public:
    bool loading = true;
    double loadProgress = 0.0;
    std::optional<QString> loadError;
    std::optional<QString> saveError;
    /// Writes that failed since the start: each failure is news to the user, even with the
    /// same error as the one before.
    int saveFailures = 0;

    /// The warnings as shown: a skipped-record warning raised n > 1 times reads "跳过 n …".
    const QStringList& warnings() const { return warnings_; }
    /// Adds `text` unless it is held already, when a skipped-record warning counts once more;
    /// never notifies.
    void warn(const QString& text);
    /// Starts a new reading of the stored data: a skipped-record warning counts only as often
    /// as one reading raised it, so reading the same records again does not count them twice.
    void startReading() { ++reading_; }

private:
    struct Raised {
        QString text;
        int count = 0;
        int reading = 0;
        int countInReading = 0;
    };
    std::vector<Raised> raised_;
    int reading_ = 0;
    QStringList warnings_;
};

/// What the status line shows: a text (through the text lookup) and whether the retry
/// control "重试保存" is offered.
struct StatusLine {
    std::optional<QString> text;
    bool offersRetry = false;

    bool operator==(const StatusLine&) const = default;
};

/// The failed-write text of the status line.
inline constexpr const char16_t* saveFailedText = u"保存失败，点右侧重试";

/// The status line: the playback error, else the playback notice, else the failed-write text
/// while a write failed, else the newest warning. The retry shows while a write failed.
StatusLine chooseStatusLine(const std::optional<QString>& playbackError,
                            const std::optional<QString>& playbackNotice,
                            const StateHealth& health);

}  // namespace reelvane::state
