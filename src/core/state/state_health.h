// Load progress, failures and warnings of the application state, and the status line they give.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace reelvane::state {

/// What the start-up page and the status line read: the load's progress and error, the last
/// failed write, and the warnings, each text held once in the order first raised.
class StateHealth {
public:
    bool loading = true;
    double loadProgress = 0.0;
    std::optional<QString> loadError;
    std::optional<QString> saveError;

    const QStringList& warnings() const { return warnings_; }
    /// Adds `text` unless it is held already; never notifies.
    void warn(const QString& text);

private:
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
