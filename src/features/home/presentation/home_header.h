// The portrait header: the product name and version on one baseline, the settings button at
// the right with its gear lined up with the name's ink.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/theme/header_ink_metrics.h"

class QLabel;
class QToolButton;

namespace reelvane::concurrency {
class TimerSource;
}

namespace reelvane::home {

class AppVersionText;
class SettingsLeftTooltip;

/// Height max(34, scale(17) × 1.5 + 4). "header-brand-ink" is "ReelVane" in the primary colour
/// at 17, weight 700; 6 after it the version line, which gives way first when space is short.
/// The settings button ("settings-button", 34 × 34) carries the gear ("settings-gear-ink",
/// 25.2) moved so that the bottom of its ink meets the bottom of the name's ink, once
/// `HeaderInkMetrics` has measured both (until then the name's baseline and the gear box's
/// bottom).
class HomeHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int brandGap = 6;
    static constexpr int buttonSize = 34;

    explicit HomeHeader(QWidget* parent = nullptr, concurrency::TimerSource* timers = nullptr);

    /// max(34, scale(17) × 1.5 + 4).
    static double headerHeight();

    void setShowSettings(bool show);
    std::function<void()> onSettings;

    QLabel* brand() const { return brand_; }
    AppVersionText* version() const { return version_; }
    QToolButton* settingsButton() const { return settings_; }
    QWidget* gear() const { return gear_; }
    SettingsLeftTooltip* tooltip() const { return tooltip_; }
    /// The gear's vertical move from the middle of the header.
    double gearOffset() const;
    bool inkMeasured() const { return ink_.has_value(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    theme::TextStyle brandStyle() const;
    void applyLook();
    void measureInk();
    void place();

    QLabel* brand_ = nullptr;
    AppVersionText* version_ = nullptr;
    QToolButton* settings_ = nullptr;
    QWidget* gear_ = nullptr;
    SettingsLeftTooltip* tooltip_ = nullptr;
    std::optional<theme::HeaderInkMetrics> ink_;
    /// Identifies the measurement asked for last; an older answer is dropped.
    int inkRequest_ = 0;
};

}  // namespace reelvane::home
