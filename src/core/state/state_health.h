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
/// line naming six). A warning stays before the user until dismissed; raised again (or
/// counted once more) after that, it is news again.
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

    /// The warnings the user has not dismissed, as shown, in the order first raised.
    QStringList pendingWarnings() const;
    /// The user has read every warning held now: none is pending until one is raised again.
    void dismissWarnings() { dismissedUpTo_ = serial_; }

private:
    struct Raised {
        QString text;
        int count = 0;
        int reading = 0;
        int countInReading = 0;
        /// When it was last raised, on the serial of `warn` calls.
        int raisedAt = 0;
    };
    std::vector<Raised> raised_;
    int reading_ = 0;
    int serial_ = 0;
    int dismissedUpTo_ = 0;
    QStringList warnings_;
};

/// The file a warning names that the program kept aside in `folder` (the folder of the
/// preference file, where every side file goes): the whole path as the text gives it, from
/// the folder to the end of the file's name. Failing that, the first absolute path in the
/// text that ends in a file name. None when the text names no file.
std::optional<QString> sideFileNamedIn(const QString& warning, const QString& folder);

/// How serious a warning is, for the order the status line and the list give them: 2 when
/// stored records could not be read nor kept aside (saving them fails until they can be), 1
/// when stored data could not be read or was damaged (kept aside, moved or skipped), 0 for
/// every other warning (a score not found, a SoundFont replaced, a setting not saved).
int warningSeverity(const QString& warning);

/// `warnings` most serious first, equally serious ones in their own order.
QStringList bySeverity(const QStringList& warnings);

/// What the status line shows: a text (through the text lookup), whether the retry control
/// "重试保存" is offered, what kind of line it is and, for warnings, how many are pending.
struct StatusLine {
    enum class Kind { none, playbackError, playbackNotice, saveFailed, warning };

    std::optional<QString> text;
    bool offersRetry = false;
    Kind kind = Kind::none;
    /// The warnings not dismissed (the text is the most serious of them) on a warning line.
    int pendingWarnings = 0;

    /// Only the playback notice passes on its own; every other line stays until it is
    /// dismissed or its cause is gone.
    bool expires() const { return kind == Kind::playbackNotice; }

    bool operator==(const StatusLine&) const = default;
};

/// What the user already did with the line: the playback error they dismissed, the playback
/// notice that already had its time. Each is passed over while the controller still reports it.
struct StatusLineSeen {
    std::optional<QString> dismissedError;
    std::optional<QString> expiredNotice;
};

/// The failed-write text of the status line.
inline constexpr const char16_t* saveFailedText = u"保存失败，点右侧重试";

/// The status line: the playback error, else the playback notice, else the failed-write text
/// while a write failed, else the most serious warning not dismissed (the newest of the most
/// serious ones); what `seen` names is passed over. The retry shows while a write failed.
StatusLine chooseStatusLine(const std::optional<QString>& playbackError,
                            const std::optional<QString>& playbackNotice,
                            const StateHealth& health, const StatusLineSeen& seen = {});

}  // namespace reelvane::state
