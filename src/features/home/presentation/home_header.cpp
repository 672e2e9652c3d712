/*
 * Lays out the portrait header by hand, without a layout, because the name, the version and the
 * gear are lined up by baseline and ink and not by their boxes. A change of language, palette or
 * font restyles the labels, asks for a new ink measurement and places everything at once; the
 * asynchronous answer then places it again. Placement reads the brand label's font, so the font
 * has to be set first. Until a measurement has arrived, the gear is lined up by font metrics
 * alone.
 */
#include "features/home/presentation/home_header.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "features/home/presentation/app_version_text.h"
#include "features/home/presentation/settings_left_tooltip.h"

namespace reelvane::home {
namespace {

constexpr double gearBox = theme::HeaderInkMetrics::gearBoxSize;

/// The outlined settings gear at 25.2, painted `shift` below its box's top.
class GearInk : public QWidget {
public:
    explicit GearInk(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("settings-gear-ink"));
        // The gear lies on top of the button, so it lets the mouse through; otherwise it would
        // swallow the clicks meant for the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The extra pixel leaves room for the shift, which is below 1: 25.2 rounds up to 26, and
        // 27 still holds a gear moved by 0.9.
        setFixedSize(static_cast<int>(std::ceil(gearBox)) + 1, static_cast<int>(std::ceil(gearBox)) + 1);
    }
    /// The fraction of a pixel the whole-pixel placement lost.
    void setShift(QPointF shift) {
        shift_ = shift;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!theme::AppIcons::registered()) return;
        QPainter painter(this);
        const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
        // A colour value of 0 counts as unset and falls back to the plain surface ink.
        const QRgb ink = scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface;
        theme::AppIcons::paint(painter, QRectF(shift_, QSizeF(gearBox, gearBox)),
                               theme::AppIcon::settingsOutlined, QColor::fromRgba(ink));
    }

private:
    QPointF shift_;
};

}  // namespace

// The floor of 34 holds until the scaled size passes 20: 17 gives 29.5 and so 34, while 24 gives
// 40.
double HomeHeader::headerHeight() {
    return std::max(34.0, theme::TextScale::scaled(17) * 1.5 + 4.0);
}

HomeHeader::HomeHeader(QWidget* parent, concurrency::TimerSource* timers) : QWidget(parent) {
    setObjectName(QStringLiteral("home-header"));
    setFixedHeight(static_cast<int>(std::ceil(headerHeight())));
    brand_ = new QLabel(QStringLiteral("ReelVane"), this);
    brand_->setObjectName(QStringLiteral("header-brand-ink"));
    brand_->setTextFormat(Qt::PlainText);
    version_ = new AppVersionText(this);
    settings_ = new QToolButton(this);
    settings_->setObjectName(QStringLiteral("settings-button"));
    settings_->setAutoRaise(true);
    settings_->setFixedSize(buttonSize, buttonSize);
    settings_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    gear_ = new GearInk(settings_);
    tooltip_ = new SettingsLeftTooltip(settings_, timers);
    // The callback is looked up at each click, so the owner may set it after construction or leave
    // it empty.
    connect(settings_, &QToolButton::clicked, this, [this] {
        if (onSettings) onSettings();
    });
    applyLook();
}

// Used for the label and for the ink measurement alike; if the two differed, the measured ink
// would not fit the painted name.
theme::TextStyle HomeHeader::brandStyle() const {
    theme::TextStyle style = theme::AppTheme::of(this).text().bodyMedium;
    style.size = 17.0;
    style.weight = 700;
    style.height.reset();
    style.color = theme::AppTheme::of(this).scheme().primary;
    return style;
}

// The font comes before measuring and placing, as both depend on it. Placing does not wait for the
// measurement, so the header is laid out straight away.
void HomeHeader::applyLook() {
    const theme::TextStyle style = brandStyle();
    brand_->setFont(style.font());
    QPalette palette = brand_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(style.color));
    brand_->setPalette(palette);
    const QString message = l10n::tr(u"设置");
    settings_->setAccessibleName(message);
    tooltip_->setMessage(message);
    measureInk();
    place();
}

void HomeHeader::measureInk() {
    // Numbering the requests lets two quick look changes overlap: if request 1 answers after
    // request 2 was made, its metrics belong to the old look and are ignored.
    const int request = ++inkRequest_;
    QPointer<HomeHeader> self(this);
    theme::HeaderInkMetrics::measure(layoutDirection(), QLocale(), theme::TextScale::factor(),
                                     brandStyle())
        .then(this,
              [self, request](const theme::HeaderInkMetrics& metrics) {
                  if (!self || request != self->inkRequest_) return;
                  self->ink_ = metrics;
                  self->place();
              })
        .onFailed(this, [](const std::exception& error) {
            // The baseline rule stays in force.
            qWarning("ReelVane header ink measurement failed: %s", error.what());
        });
}

void HomeHeader::setShowSettings(bool show) { settings_->setVisible(show); }

double HomeHeader::gearOffset() const {
    const double h = headerHeight();
    const QFontMetricsF metrics(brand_->font());
    const double brandTop = (h - metrics.height()) / 2.0;
    // The line the gear's ink should stand on, in header coordinates: the measured bottom of the
    // name's ink, or the baseline while nothing is measured.
    const double target = ink_ ? brandTop + ink_->brandInkBottom : brandTop + metrics.ascent();
    const double gearInkBottom = ink_ ? ink_->gearInkBottom : gearBox;
    // Solves for the move that puts the gear's ink bottom on the target: a centred box starts at
    // h/2 - gearBox/2, and its ink ends gearInkBottom further down.
    return target - h / 2.0 + gearBox / 2.0 - gearInkBottom;
}

void HomeHeader::place() {
    const double h = headerHeight();
    const QFontMetricsF metrics(brand_->font());
    const double brandTop = (h - metrics.height()) / 2.0;
    const int brandWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(brand_->text())));
    // Within the side margins the shell may give the header.
    const int left = contentsRect().left();
    // QRect::right() is the last pixel inside, so one is added to get the edge.
    const int right = contentsRect().right() + 1;
    brand_->setGeometry(left, static_cast<int>(std::round(brandTop)), brandWidth,
                        static_cast<int>(std::ceil(metrics.height())));

    const int buttonLeft = right - buttonSize;
    const int buttonTop = static_cast<int>(std::round((h - buttonSize) / 2.0));
    settings_->move(buttonLeft, buttonTop);
    // Converted to the button's coordinates, since the gear is the button's child.
    const double gearTop = h / 2.0 - gearBox / 2.0 + gearOffset() - buttonTop;
    const double gearLeft = (buttonSize - gearBox) / 2.0;
    // Widgets sit on whole pixels, so the fraction goes to the painter: a left of (34 - 25.2) / 2
    // = 4.4 becomes a move to 4 and a shift of 0.4. Rounding down keeps the shift from being
    // negative.
    gear_->move(static_cast<int>(std::floor(gearLeft)), static_cast<int>(std::floor(gearTop)));
    static_cast<GearInk*>(gear_)->setShift(
        QPointF(gearLeft - std::floor(gearLeft), gearTop - std::floor(gearTop)));

    // The version shares the name's baseline and gives way to the button.
    const int versionLeft = left + brandWidth + brandGap;
    // Asks whether the button is hidden within the header, not whether it is on screen, so the
    // answer also holds before the header is first shown.
    const int versionRight = settings_->isVisibleTo(this) ? buttonLeft - brandGap : right;
    const double versionTop = brandTop + metrics.ascent() - version_->ascent();
    // The inner maximum keeps the clamp's upper bound from falling below 0, which std::clamp does
    // not allow. A version 80 wide with room for 50 gets 50, and with no room it gets 0.
    version_->setGeometry(versionLeft, static_cast<int>(std::round(versionTop)),
                          std::clamp(version_->sizeHint().width(), 0,
                                     std::max(0, versionRight - versionLeft)),
                          version_->sizeHint().height());
}

void HomeHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void HomeHeader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::FontChange) {
        applyLook();
    }
    // New margins move the contents without resizing the header, so no resize event would place
    // them again.
    if (event->type() == QEvent::ContentsRectChange) place();
    QWidget::changeEvent(event);
}

}  // namespace reelvane::home
