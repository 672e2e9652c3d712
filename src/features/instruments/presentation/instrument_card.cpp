/*
 * Builds the card of one program from a header row and a volume row, and paints the small buttons
 * used on both. Data goes round in a loop: a click or a slider move leaves through a callback, and
 * refresh later brings the resulting draft back and writes it to the child widgets. The
 * constructor creates those widgets once with neutral values, so a card shows real state from its
 * first refresh on. The options panel is the exception: it is created when the card expands and
 * dropped when it collapses.
 */
#include "features/instruments/presentation/instrument_card.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/stable_slider.h"
#include "features/instruments/presentation/instrument_performance_options.h"

namespace reelvane::instruments {

using set_builder::TradSet;

namespace {

// A row of 48 leaves 2 pixels above and below the solo button's 44, and 4 around the expand
// button's 40.
constexpr int kRowHeight = 48;
constexpr int kSoloSide = 44;

// Rounds to the nearest whole percent, halves away from zero, so 62.5 is shown as 63%.
QString percent(double value) { return QString::number(std::lround(value)) + u'%'; }

}  // namespace

// --- ShapeButton ---------------------------------------------------------------------------

ShapeButton::ShapeButton(Shape shape, int side, QWidget* parent)
    : QAbstractButton(parent), shape_(shape), side_(side) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(side, side);
}

void ShapeButton::setShape(Shape shape) {
    // InstrumentCard::refresh sets the shape on every pass, so an unchanged shape must not cost a
    // repaint.
    if (shape_ == shape) return;
    shape_ = shape;
    update();
}

QSize ShapeButton::sizeHint() const { return {side_, side_}; }

void ShapeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
    QColor ink = QColor::fromRgba(isEnabled() ? scheme.primary : scheme.onSurfaceVariant);
    // Inset by 2 on all sides: a 44 pixel button gets a circle 40 across, and its focus ring a
    // corner radius of 20.
    const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (isDown()) {
        QColor wash = ink;
        wash.setAlphaF(0.10f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawEllipse(circle);
    }
    if (hasFocus()) theme::AppStyle::paintFocusRing(painter, circle, circle.height() / 2, this);
    // Without registered icons the button still shows its press wash and focus ring, just no sign.
    if (!theme::AppIcons::registered()) return;
    using theme::AppIcon;
    const AppIcon icon = shape_ == Shape::play         ? AppIcon::play
                         : shape_ == Shape::stop       ? AppIcon::stop
                         : shape_ == Shape::expandMore ? AppIcon::expandMore
                                                       : AppIcon::expandLess;
    // The sign at 24 of the button's 44.
    const double side = std::min(width(), height()) * 24.0 / 44.0;
    // By the same ratio the expand button at 40 gets a sign of about 21.8.
    const QPointF c = QRectF(rect()).center();
    theme::AppIcons::paint(painter, QRectF(c.x() - side / 2, c.y() - side / 2, side, side), icon,
                           ink);
}

// --- InstrumentCard ------------------------------------------------------------------------

bool InstrumentCard::isEnabledIn(const TradSet& draft, int program) {
    // The whistle counts as the lead alone: listed in the accompaniment while another program
    // leads, it still reads as off.
    if (program == set_builder::programs::tinWhistle)
        return draft.leadInstrumentProgram() == set_builder::programs::tinWhistle;
    const std::vector<int>& accompaniment = draft.accompanimentPrograms();
    return std::find(accompaniment.begin(), accompaniment.end(), program) != accompaniment.end();
}

InstrumentCard::InstrumentCard(int program, QStringView name, Callbacks callbacks,
                               QWidget* parent)
    : QFrame(parent), program_(program), nameSource_(name.toString()),
      callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("instrument-card-%1").arg(program));
    theme::AppStyle::setCard(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 8, 6);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("instrument-header-%1").arg(program));
    header->setFixedHeight(kRowHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    check_ = new QCheckBox(header);
    check_->setObjectName(QStringLiteral("instrument-enabled-%1").arg(program));
    name_ = new QLabel(header);
    // The Ignored policy lets a long translated name be narrower than its text instead of widening
    // the card; the stretch of 1 below gives it the space the two buttons leave.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name_->setFont(theme::AppTheme::of(this).text().titleMedium.font());
    expand_ = new ShapeButton(ShapeButton::Shape::expandMore, 40, header);
    expand_->setObjectName(QStringLiteral("instrument-expand-%1").arg(program));
    headerRow->addWidget(check_);
    headerRow->addWidget(name_, 1);
    headerRow->addWidget(expand_);
    column->addWidget(header);

    auto* volumeRow = new QWidget(this);
    volumeRow->setObjectName(QStringLiteral("instrument-volume-row-%1").arg(program));
    volumeRow->setFixedHeight(kRowHeight);
    auto* volumeLayout = new QHBoxLayout(volumeRow);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    volumeLayout->setSpacing(4);
    solo_ = new ShapeButton(ShapeButton::Shape::play, kSoloSide, volumeRow);
    solo_->setObjectName(QStringLiteral("instrument-solo-%1").arg(program));
    widgets::StableSliderInputs inputs;
    inputs.sliderKey = QStringLiteral("instrument-mix-%1").arg(program);
    inputs.min = 0;
    inputs.max = 100;
    // 100 / 20 makes one slider step 5 percent.
    inputs.divisions = 20;
    inputs.label = percent;
    // Reports the value and leaves the volume label alone; the label follows when refresh comes
    // back with the new draft.
    inputs.onChanged = [this](double value) {
        if (callbacks_.onVolume) callbacks_.onVolume(value);
    };
    slider_ = new widgets::StableSlider(std::move(inputs), nullptr, volumeRow);
    volume_ = new QLabel(volumeRow);
    volume_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Reserves room for the widest text, so the slider keeps its width while the label goes from
    // 5% to 100%.
    volume_->setMinimumWidth(volume_->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    volumeLayout->addWidget(solo_);
    volumeLayout->addWidget(slider_, 1);
    volumeLayout->addWidget(volume_);
    column->addWidget(volumeRow);

    // toggled also fires when code changes the box, which is why refresh blocks it; clicked, used
    // for the two buttons, comes from a click.
    connect(check_, &QCheckBox::toggled, this, [this](bool checked) {
        if (callbacks_.onEnabled) callbacks_.onEnabled(checked);
    });
    connect(expand_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onExpand) callbacks_.onExpand();
    });
    connect(solo_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onSolo) callbacks_.onSolo();
    });
    // Has to come last, since it writes to the label, the check box and both buttons.
    applyTexts();
}

bool InstrumentCard::checked() const { return check_->isChecked(); }

QString InstrumentCard::volumeText() const { return volume_->text(); }

void InstrumentCard::refresh(const TradSet& draft, bool expanded, bool soloStops) {
    draft_ = draft;
    const bool enabled = isEnabledIn(draft, program_);
    if (check_->isChecked() != enabled) {
        // Without the blocker, setting the box from the draft would emit toggled and send
        // onEnabled back to the page as if the user had clicked.
        const QSignalBlocker blocker(check_);
        check_->setChecked(enabled);
    }
    const int volume = draft.mixFor(program_).volume();
    // The value alone: the refresh may answer the slider's own move, whose callback runs.
    if (slider_->inputs().value != volume) slider_->setValue(volume);
    const QString shown = QString::number(volume) + u'%';
    if (volume_->text() != shown) volume_->setText(shown);
    expand_->setShape(expanded ? ShapeButton::Shape::expandLess : ShapeButton::Shape::expandMore);
    solo_->setShape(soloStops ? ShapeButton::Shape::stop : ShapeButton::Shape::play);
    // The panel exists exactly while the card is expanded, and expanded() relies on that. A new
    // panel takes the draft in its constructor, so it needs no refresh in this pass; one that is
    // already open gets it in the last branch.
    if (expanded && options_ == nullptr) {
        options_ = new InstrumentPerformanceOptions(program_, draft, callbacks_.update,
                                                    callbacks_.onRichness, this);
        layout()->addWidget(options_);
    } else if (!expanded && options_ != nullptr) {
        // deleteLater waits for the event loop, so a collapse that starts inside one of the
        // panel's own callbacks does not destroy it while it runs. Hiding takes it off the card at
        // once, and the null pointer lets the next expand build a new one.
        options_->hide();
        options_->deleteLater();
        options_ = nullptr;
    } else if (options_ != nullptr) {
        options_->refresh(draft);
    }
}

// Translates from the stored source name and not from the label's present text, so it can run
// again after any number of language changes.
void InstrumentCard::applyTexts() {
    const QString name = l10n::tr(nameSource_);
    name_->setText(name);
    check_->setAccessibleName(name);
    expand_->setAccessibleName(name);
    solo_->setToolTip(l10n::tr(u"试听") + QStringLiteral(" Kerry Polka · ") + name);
    solo_->setAccessibleName(solo_->toolTip());
}

void InstrumentCard::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) applyTexts();
}

}  // namespace reelvane::instruments
