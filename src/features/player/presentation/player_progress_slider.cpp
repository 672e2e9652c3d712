/*
 * Shows a play position as two time labels around a slider and turns drags and arrow keys into
 * seek fractions from 0 to 1. setInputs, the slider's callbacks, the key filter and theme changes
 * all end in sync(), which works out the labels, slider, callbacks and marks again from inputs_
 * and drag_. A drag value takes precedence over the progress from outside until it is released.
 * The marks lie in a separate widget above the slider, placed by hand because the two share one
 * area without a layout.
 */
#include "features/player/presentation/player_progress_slider.h"

#include "core/theme/app_theme.h"
#include "core/widgets/controls/stable_slider.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace reelvane::player {
namespace {

constexpr int kAreaHeight = 48;
constexpr int kMarkerHeight = 18;

}  // namespace

// Part seconds are dropped, not rounded: 125,900 ms gives 125 s and so "2:05". The upper limit of
// the clamp comes out as "35791:23".
QString formatPlayerTime(std::int64_t milliseconds) {
    const std::int64_t clamped = std::clamp<std::int64_t>(milliseconds, 0, 2147483648LL);
    const std::int64_t seconds = clamped / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

PlayerSectionMarkers::PlayerSectionMarkers(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("player-section-markers"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void PlayerSectionMarkers::setMarks(std::vector<double> marks, QRgb markerColor, QRgb haloColor) {
    // sync() passes the marks on each run, so equal values must stop here or every progress
    // refresh would repaint them.
    if (marks == marks_ && markerColor == markerColor_ && haloColor == haloColor_) return;
    marks_ = std::move(marks);
    markerColor_ = markerColor;
    haloColor_ = haloColor;
    ++repaintRequests_;
    update();
}

std::vector<double> PlayerSectionMarkers::markPositions() const {
    std::vector<double> xs;
    xs.reserve(marks_.size());
    // A mark of 0.25 on a width of 200 lands at x = 50; values outside 0 to 1 are held at the
    // nearer end.
    for (double mark : marks_) xs.push_back(std::clamp(mark, 0.0, 1.0) * width());
    return xs;
}

void PlayerSectionMarkers::paintEvent(QPaintEvent*) {
    if (marks_.empty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double c = height() / 2.0;
    // With its round caps the halo reaches 6 + 2.5 = 8.5 px from the centre, 17 px in all, which
    // fits the 18 px marker height. The marker reaches 6.5 px, so the halo shows all round it.
    QPen halo(QColor::fromRgba(haloColor_), 5.0);
    halo.setCapStyle(Qt::RoundCap);
    QPen marker(QColor::fromRgba(markerColor_), 3.0);
    marker.setCapStyle(Qt::RoundCap);
    for (double x : markPositions()) {
        painter.setPen(halo);
        painter.drawLine(QPointF(x, c - 6), QPointF(x, c + 6));
        painter.setPen(marker);
        painter.drawLine(QPointF(x, c - 5), QPointF(x, c + 5));
    }
}

PlayerProgressSlider::PlayerProgressSlider(bool landscape,
                                           std::function<void(double fraction)> onSeek,
                                           QWidget* parent)
    : QWidget(parent), landscape_(landscape), onSeek_(std::move(onSeek)) {
    setObjectName(QStringLiteral("player-progress-module"));
    setFixedHeight(kAreaHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const int labelWidth = landscape ? 40 : 32;
    elapsed_ = new QLabel(this);
    elapsed_->setObjectName(QStringLiteral("player-elapsed-time"));
    elapsed_->setFixedWidth(labelWidth);
    elapsed_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("player-total-time"));
    total_->setFixedWidth(labelWidth);
    total_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);

    area_ = new QWidget(this);
    area_->setFixedHeight(kAreaHeight);
    widgets::StableSliderInputs inputs;
    inputs.sliderKey = QStringLiteral("player-progress-slider");
    if (landscape) inputs.padding = QMargins(4, 0, 4, 0);
    slider_ = new widgets::StableSlider(std::move(inputs), nullptr, area_);
    // Installed after the slider's own filter, so the keys reach this one first.
    slider_->slider()->installEventFilter(this);
    markers_ = new PlayerSectionMarkers(area_);
    markers_->hide();
    area_->installEventFilter(this);

    row->addWidget(elapsed_);
    row->addWidget(area_, 1);
    row->addWidget(total_);
    // Needs the labels, the slider and the markers to exist, since it writes to all of them.
    sync();
}

void PlayerProgressSlider::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    // A drag cannot go on in a disabled slider. While enabled, drag_ outlives new inputs, so a
    // refresh does not pull the handle away from the user.
    if (!inputs_.enabled) drag_.reset();
    sync();
}

void PlayerProgressSlider::setLabel(QLabel* label, const QString& text) {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    // Starts from the theme's font on each call, so a size reduced for a long text is not carried
    // over to the next one.
    QFont font = theme.text().labelSmall.font();
    // Shrunk to fit the label's width.
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    if (width > label->width() && width > 0) {
        font.setPointSizeF(std::max(1.0, font.pointSizeF() * label->width() / width));
        if (font.pixelSize() > 0)
            font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * label->width() /
                                                           width)));
    }
    if (label->font() != font) label->setFont(font);
    if (label->text() != text) label->setText(text);
}

void PlayerProgressSlider::sync() {
    // The elapsed label follows the same value as the handle: 0.5 of 200,000 ms shows "1:40", also
    // during a drag before any seek is made.
    const double value = std::clamp(drag_.value_or(inputs_.progress), 0.0, 1.0);
    const std::int64_t total = std::max<std::int64_t>(0, inputs_.totalMilliseconds);
    setLabel(elapsed_, formatPlayerTime(std::llround(static_cast<double>(total) * value)));
    setLabel(total_, formatPlayerTime(total));

    widgets::StableSliderInputs in = slider_->inputs();
    in.value = value;
    in.label = [total](double v) { return formatPlayerTime(std::llround(total * v)); };
    if (inputs_.enabled) {
        in.onChangeStart = [this](double v) {
            drag_ = v;
            sync();
        };
        in.onChanged = [this](double v) {
            drag_ = v;
            sync();
        };
        in.onChangeEnd = [this](double v) {
            // Cleared before onSeek_ runs, so inputs that arrive during the seek are shown at once
            // instead of being hidden by the old drag value.
            drag_.reset();
            sync();
            if (onSeek_) onSeek_(std::clamp(v, 0.0, 1.0));
        };
    } else {
        in.onChangeStart = nullptr;
        in.onChanged = nullptr;
        in.onChangeEnd = nullptr;
    }
    slider_->setInputs(std::move(in));
    slider_->setEnabled(inputs_.enabled);

    const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
    // A colour of 0 counts as not set.
    const QRgb marker = scheme.tertiary != 0 ? scheme.tertiary : scheme.secondary;
    markers_->setMarks(inputs_.sectionMarks, marker, scheme.surface);
    markers_->setVisible(!inputs_.sectionMarks.empty());
    placeMarkers();
}

void PlayerProgressSlider::placeMarkers() {
    // The marks span the area less this inset on both sides: 300 px wide gives 252 px from x = 24
    // in portrait and 292 px from x = 4 in landscape, where it equals the padding given to the
    // slider.
    const int inset = landscape_ ? 4 : 24;
    slider_->setGeometry(area_->rect());
    markers_->setGeometry(inset, (area_->height() - kMarkerHeight) / 2,
                          std::max(0, area_->width() - 2 * inset), kMarkerHeight);
    markers_->raise();
}

bool PlayerProgressSlider::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) {
        placeMarkers();
    } else if (watched == slider_->slider() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
            // One seek per key, 5 s back or forward.
            if (inputs_.enabled && inputs_.totalMilliseconds >= 1 && onSeek_) {
                const double total = static_cast<double>(inputs_.totalMilliseconds);
                // 5,000 ms of a 200,000 ms total is a step of 0.025, so Right moves 0.5 to 0.525.
                // The check for a total of at least 1 prevents a division by zero.
                const double step = kKeyStepMilliseconds / total;
                const double now = std::clamp(inputs_.progress, 0.0, 1.0);
                const double target =
                    std::clamp(now + (key->key() == Qt::Key_Right ? step : -step), 0.0, 1.0);
                // Stored before the next refresh so that quick presses add up: two from 0.5 reach
                // 0.55.
                inputs_.progress = target;
                sync();
                onSeek_(target);
            }
            // Swallowed even when no seek was made, otherwise the slider would also move by its
            // own key step.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlayerProgressSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMarkers();
}

void PlayerProgressSlider::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // sync() reads the fonts and colours from the theme again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) sync();
}

}  // namespace reelvane::player
