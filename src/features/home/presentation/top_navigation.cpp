/*
 * Builds the home shell's tabs, as a horizontal bar of four or a side rail of five, and decides
 * their sizes and texts. setInputs() takes the selected page and the playback state and passes
 * them to each tab's label and button; then the tabs are placed. In the bar, the widths come from
 * what the labels need and each tab shrinks its own label to the width it was given, so applying
 * the inputs comes before placing. Clicks go out through onNavigate or onSettings, while the
 * selected index changes through setInputs().
 */
#include "features/home/presentation/top_navigation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_style.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/landscape_navigation_tab.h"

namespace reelvane::home {
namespace {

// The bar leaves out the last entry, settings, which only the rail shows as a tab.
constexpr int navigationTabs = 4;
constexpr int railTabs = 5;
constexpr double playingMarkSize = 18.0;
constexpr int playingMarkGap = 1;
constexpr double tabCornerRadius = 6.0;
constexpr int fitMargin = 3;

QRgb variantInk(const theme::AppTheme& look) {
    return look.scheme().onSurfaceVariant != 0 ? look.scheme().onSurfaceVariant
                                               : look.scheme().onSurface;
}

/// The play icon in front of the playing tab's label.
class PlayingMark : public QWidget {
public:
    explicit PlayingMark(QWidget* parent) : QWidget(parent) {
        const int side = static_cast<int>(std::ceil(playingMarkSize));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!theme::AppIcons::registered()) return;
        QPainter painter(this);
        theme::AppIcons::paint(painter, QRectF(0, 0, playingMarkSize, playingMarkSize),
                               theme::AppIcon::play,
                               QColor::fromRgba(theme::AppTheme::of(this).scheme().primary));
    }
};

/// The portrait tab's underline, painted in the colour its tab eases it to.
class TabIndicator : public QWidget {
public:
    explicit TabIndicator(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColor(const QColor& color) {
        if (color == color_) return;
        color_ = color;
        update();
    }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (color_.alpha() == 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(rect()), 2.0, 2.0);
        painter.fillPath(bar, color_);
    }

private:
    QColor color_ = Qt::transparent;
};

/// Clicks on Return as on Space.
bool activatesOnReturn(QAbstractButton* button, QEvent* event) {
    // A true result tells the caller the key is used up, so the base class does not see it as
    // well.
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    button->click();
    return true;
}

void paintTapResponse(QAbstractButton* button, QPainter& painter) {
    if (button->hasFocus()) {
        theme::AppStyle::paintFocusRing(painter, QRectF(button->rect()), tabCornerRadius, button);
    }
    // Pressed wins over hovered: alpha 31 of 255 is about 12 %, 15 about 6 %, and otherwise
    // nothing is laid over the tab.
    const int wash = button->isDown() ? 0x1F : button->underMouse() ? 0x0F : 0;
    if (wash == 0) return;
    QColor tint = QColor::fromRgba(theme::AppTheme::of(button).scheme().onSurface);
    tint.setAlpha(wash);
    QPainterPath area;
    area.addRoundedRect(QRectF(button->rect()), tabCornerRadius, tabCornerRadius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(area, tint);
}

}  // namespace

/// A tab's text on one line, asking for its width rounded up: a plain label rounds its text's
/// width to whole pixels either way and may be drawn a fraction of a pixel too narrow.
class TabText : public QLabel {
public:
    explicit TabText(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

    QSize sizeHint() const override { return fitted(QLabel::sizeHint()); }
    QSize minimumSizeHint() const override { return fitted(QLabel::minimumSizeHint()); }

private:
    QSize fitted(QSize size) const {
        const QMargins margins = contentsMargins();
        // The call to text() is qualified because the local variable being set already hides the
        // name. An advance of 41.3 asks for 42, and the label's own hint stays when it is larger.
        const int text = static_cast<int>(
            std::ceil(QFontMetricsF(font()).horizontalAdvance(QLabel::text())));
        return {std::max(size.width(), text + margins.left() + margins.right()), size.height()};
    }
};

/// A tab's label: the playing mark when it shows, then the text on one line.
class PageTabLabel : public QWidget {
public:
    PageTabLabel(int index, bool rail, QWidget* parent)
        : QWidget(parent), index_(index), rail_(rail) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(playingMarkGap);
        mark_ = new PlayingMark(this);
        mark_->hide();
        text_ = new TabText(this);
        row->addWidget(mark_, 0, Qt::AlignVCenter);
        row->addWidget(text_, 0, Qt::AlignVCenter);
    }

    /// The label's font when its tab is selected or not.
    QFont styleFont(bool selected) const {
        const theme::AppTheme& look = theme::AppTheme::of(this);
        const l10n::AppLocalizations texts = l10n::AppLocalizations::current();
        const l10n::TextLanguage language = texts.language();
        // The rail and the Japanese and Korean bars keep 15 in both states and show selection by
        // weight and colour; elsewhere the selected label grows to 17. railWidth() measures the
        // rail's text with the same size, weight and family, so a change here belongs there too.
        const bool smallAlways = rail_ || language == l10n::TextLanguage::japanese ||
                                 language == l10n::TextLanguage::korean;
        theme::TextStyle style = look.text().bodyMedium;
        style.size = smallAlways || !selected ? 15.0 : 17.0;
        style.weight = selected ? 700 : 400;
        style.height.reset();
        if (rail_ && texts.isEnglish()) {
            style.family = theme::AppFonts::latinSansFamily();
            style.fallbacks.clear();
        }
        return style.font();
    }

    /// The width the label needs when its tab is selected, its largest, with the playing mark
    /// when it shows: the same whichever tab is selected, so the tabs stay put as they change.
    int selectedWidth() const {
        const double text = QFontMetricsF(styleFont(true)).horizontalAdvance(text_->text());
        // isVisibleTo() counts the mark even while the window is not on screen yet. A text of 40.2
        // with the mark needs 41 + 19 + 6 = 66.
        const int mark = mark_->isVisibleTo(this) ? mark_->width() + playingMarkGap : 0;
        return static_cast<int>(std::ceil(text)) + mark + 2 * fitMargin;
    }

    void apply(bool selected, bool playing, bool playerMode) {
        const theme::AppTheme& look = theme::AppTheme::of(this);
        // Puts back the full-size font, dropping an earlier shrink; in the bar, fitWidth() starts
        // from this font when the tab places its label.
        baseFont_ = styleFont(selected);
        text_->setFont(baseFont_);
        QPalette palette = text_->palette();
        palette.setColor(QPalette::WindowText,
                         QColor::fromRgba(selected ? look.scheme().onSurface : variantInk(look)));
        text_->setPalette(palette);
        text_->setText(TopNavigation::labelText(index_));

        // Index 2 is practice and index 3 the player, so at most one of the two carries the mark,
        // and none does while nothing plays.
        const bool marked = playing && ((index_ == 3 && playerMode) || (index_ == 2 && !playerMode));
        mark_->setObjectName(playerMode ? QStringLiteral("player-playing-tab-icon")
                                        : QStringLiteral("practice-playing-tab-icon"));
        mark_->setVisible(marked);
        adjustSize();
    }

    QLabel* text() const { return text_; }

    /// A label wider than `available` shrinks its text until it fits on its one line, down to
    /// three fifths of its size; the tab bar's four equal tabs are narrow in a narrow window.
    void fitWidth(int available) {
        QFont font = baseFont_;
        // Measures from the base font each time, so calls do not add up and a label can grow back
        // when its tab widens.
        text_->setFont(font);
        // A little air on either side, so neighbouring labels never touch.
        available -= 2 * fitMargin;
        const int wanted = sizeHint().width();
        if (wanted <= available || wanted <= 0) return;
        // What is not text is the mark and its gap, which do not shrink. Of 70 available, 64
        // remain; a wanted width of 79 with 19 for the mark leaves 45 for a text of 60, so 12
        // points become 9, above the floor of 7.2.
        const int markWidth = wanted - text_->sizeHint().width();
        const double room = std::max(0, available - markWidth);
        const double smallest = baseFont_.pointSizeF() * 0.6;
        double size = baseFont_.pointSizeF() *
                      std::max(0.6, room / std::max(1, text_->sizeHint().width()));
        // Hinting does not scale text widths exactly: step down until the text really fits.
        for (;;) {
            font.setPointSizeF(size);
            text_->setFont(font);
            // The floor ends the loop even when the text is still too wide; place() then cuts the
            // label to the tab's width.
            if (text_->sizeHint().width() <= room || size <= smallest) break;
            size = std::max(smallest, size - 0.25);
        }
    }

private:
    QFont baseFont_;
    int index_;
    bool rail_;
    // A plain widget pointer: the playing mark's class is this file's own.
    QWidget* mark_ = nullptr;
    QLabel* text_ = nullptr;
};

const std::array<const char16_t*, 5> TopNavigation::labelSources = {u"曲库", u"我的曲集", u"练习",
                                                                    u"播放器", u"设置"};

QString TopNavigation::labelText(int index) {
    if (index == 1 && l10n::AppLocalizations::current().language() == l10n::TextLanguage::japanese)
        return QStringLiteral("コレクション");
    // The Chinese source text is the lookup key. at() throws for an index outside 0 to 4, a
    // negative one included.
    return l10n::tr(labelSources.at(static_cast<std::size_t>(index)));
}

double TopNavigation::tabBarHeight() {
    // An unscaled 17 gives 32.5, so the floor of 38 holds; a scaled size of 24 gives 43.
    return std::max(38.0, theme::TextScale::scaled(17) * 1.5 + 7.0);
}

double TopNavigation::railTabHeight(double available) {
    // An unscaled 15 gives 50.5, so the floor of 56 holds and five tabs take 280. With 240
    // available each gets 48 instead, so the tabs do not run past the rail.
    const double wanted = std::max(56.0, theme::TextScale::scaled(15) * 1.5 + 28.0);
    return std::min(wanted, std::max(0.0, available) / railTabs);
}

double TopNavigation::railWidth(const QWidget* context, double leftInset) {
    const theme::AppTheme& look = theme::AppTheme::of(context);
    const bool english = l10n::AppLocalizations::current().isEnglish();
    double widest = 72.0;
    for (int i = 0; i < railTabs; ++i) {
        // Measures the selected form whichever tab is selected, so the rail's width does not
        // follow the selection.
        theme::TextStyle style = look.text().bodyMedium;
        style.size = 15.0;
        style.weight = 700;
        if (english) {
            style.family = theme::AppFonts::latinSansFamily();
            style.fallbacks.clear();
        }
        const double text = QFontMetricsF(style.font()).horizontalAdvance(labelText(i));
        // Practice and player reserve 19, the mark with its gap, whether or not it shows, so the
        // rail does not widen when playback starts. A text of 90.4 on the first tab gives 106.4,
        // and the 24 added at the end makes 130.4, rounded up to 131.
        widest = std::max(widest, text + 16.0 + (i == 2 || i == 3 ? 19.0 : 0.0));
    }
    theme::TextStyle brand = look.text().bodyMedium;
    brand.size = 17.0;
    brand.weight = 700;
    const double mark = QFontMetricsF(brand.font()).horizontalAdvance(QStringLiteral("ReelVane"));
    widest = std::max(widest, mark + 12.0 - leftInset);
    return std::ceil(widest + 24.0);
}

TopNavigation::TopNavigation(bool rail, QWidget* parent) : QWidget(parent), rail_(rail) {
    setObjectName(rail ? QStringLiteral("home-navigation-rail") : QStringLiteral("home-tab-bar"));
    build();
    applyInputs(false);
}

void TopNavigation::build() {
    const int count = rail_ ? railTabs : navigationTabs;
    if (!rail_) setFixedHeight(static_cast<int>(std::ceil(tabBarHeight())));
    for (int i = 0; i < count; ++i) {
        // Made without a parent; setLabel() hands it to its tab. labels_ and tabs_ are filled in
        // step, so one index finds both parts of a tab.
        auto* label = new PageTabLabel(i, rail_, nullptr);
        QAbstractButton* button = nullptr;
        if (rail_) {
            auto* side = new widgets::LandscapeNavigationTab(this);
            side->setObjectName(QStringLiteral("side-page-tab-%1").arg(i));
            side->setLabel(label);
            button = side;
        } else {
            auto* top = new TopPageTab(i, this);
            top->setObjectName(QStringLiteral("top-page-tab-%1").arg(i));
            top->setLabel(label);
            button = top;
        }
        // The callbacks are looked up at the click, so they may be set after construction; with an
        // unset one the click calls nothing.
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            if (i == 4) {
                if (onSettings) onSettings();
            } else if (onNavigate) {
                onNavigate(i);
            }
        });
        tabs_.push_back(button);
        labels_.push_back(label);
    }
}

QAbstractButton* TopNavigation::tab(int index) const {
    return index >= 0 && index < tabCount() ? tabs_[static_cast<std::size_t>(index)] : nullptr;
}

void TopNavigation::setInputs(const Inputs& inputs) {
    if (inputs == inputs_) return;
    inputs_ = inputs;
    // Only a change the user can see eases; the first inputs of a new shell do not.
    applyInputs(isVisible());
}

void TopNavigation::applyInputs(bool animate) {
    for (int i = 0; i < tabCount(); ++i) {
        // An index that matches no tab, such as 4 in the bar, leaves every tab unselected.
        const bool selected = i == inputs_.selectedIndex;
        labels_[static_cast<std::size_t>(i)]->apply(selected, inputs_.playing, inputs_.playerMode);
        QAbstractButton* button = tabs_[static_cast<std::size_t>(i)];
        button->setAccessibleName(labelText(i));
        if (rail_) {
            static_cast<widgets::LandscapeNavigationTab*>(button)->setSelected(selected);
        } else {
            static_cast<TopPageTab*>(button)->setSelected(selected, animate);
        }
        button->updateGeometry();
        // The labels changed size: each tab places its label again now.
        QEvent relayout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(button, &relayout);
    }
    placeTabs();
}

void TopNavigation::placeTabs() {
    if (rail_) {
        placeRailTabs();
    } else {
        placeBarTabs();
    }
}

void TopNavigation::placeBarTabs() {
    const int count = tabCount();
    if (count == 0) return;
    std::vector<double> needs;
    double needed = 0.0;
    for (const PageTabLabel* label : labels_) {
        needs.push_back(label->selectedWidth());
        needed += needs.back();
    }
    // Equal tabs when every label fits its share at its largest; else a tab whose label needs
    // more takes it from those that need less, and when even that is short each tab gets room
    // in proportion to its label, whose text then shrinks a little.
    std::vector<double> widths(needs.size(), 0.0);
    const QRect area = contentsRect();
    const double total = area.width();
    if (needed >= total) {
        // Each label needs at least its margins of 6, so the divisor is above zero. Needs of 500
        // in a width of 400 turn a need of 150 into 120.
        for (std::size_t i = 0; i < needs.size(); ++i) widths[i] = total * needs[i] / needed;
    } else {
        // Take 400 wide with needs of 150, 95, 40 and 40. The share is 100, so 150 is fixed; 250 /
        // 3 = 83.3 then fixes 95; 155 / 2 = 77.5 fits the other two. The needs not yet fixed sum
        // to less than what is left, so at least one tab stays open for the final division.
        std::vector<bool> fixed(needs.size(), false);
        double left = total;
        int shared = count;
        for (bool changed = true; changed && shared > 0;) {
            changed = false;
            const double share = left / shared;
            for (std::size_t i = 0; i < needs.size(); ++i) {
                if (fixed[i] || needs[i] <= share) continue;
                fixed[i] = true;
                widths[i] = needs[i];
                left -= needs[i];
                --shared;
                changed = true;
            }
        }
        for (std::size_t i = 0; i < needs.size(); ++i) {
            if (!fixed[i]) widths[i] = left / shared;
        }
    }
    double x = area.left();
    for (int i = 0; i < count; ++i) {
        // Rounds the edges, not the widths, so neighbours share an edge with no gap: 150, 233.3
        // and 316.7 become 150, 233 and 317.
        const int x0 = static_cast<int>(std::round(x));
        x += widths[static_cast<std::size_t>(i)];
        // right() is the last pixel inside the area, hence the + 1; the last tab takes up any
        // rounding remainder.
        const int x1 = i + 1 == count ? area.right() + 1 : static_cast<int>(std::round(x));
        tabs_[static_cast<std::size_t>(i)]->setGeometry(x0, area.top(), x1 - x0, area.height());
    }
}

void TopNavigation::placeRailTabs() {
    const double tabHeight = railTabHeight(height());
    // Centres the tabs: at 56 each in a height of 400 they take 280 and start at 60; in a height
    // of 200 they get 40 each and start at 0.
    const double top = (height() - tabHeight * railTabs) / 2.0;
    for (int i = 0; i < tabCount(); ++i) {
        const int y0 = static_cast<int>(std::round(top + tabHeight * i));
        const int y1 = static_cast<int>(std::round(top + tabHeight * (i + 1)));
        tabs_[static_cast<std::size_t>(i)]->setGeometry(0, y0, width(), y1 - y0);
    }
}

void TopNavigation::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTabs();
}

void TopNavigation::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ContentsRectChange) placeTabs();
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::FontChange) {
        applyInputs(false);
    }
    QWidget::changeEvent(event);
}

TopPageTab::TopPageTab(int index, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    indicator_ = new TabIndicator(this);
    indicator_->setObjectName(QStringLiteral("top-page-indicator-%1").arg(index));
    fade_ = new QVariantAnimation(this);
    fade_->setDuration(animationMs);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        static_cast<TabIndicator*>(indicator_)->setColor(value.value<QColor>());
    });
}

void TopPageTab::setLabel(QWidget* label) {
    delete label_.data();
    label_ = label;
    if (label_ == nullptr) return;
    // The tab takes over the label; setParent() hides a widget, so it has to be shown again.
    label_->setParent(this);
    label_->show();
    place();
}

QColor TopPageTab::targetColor() const {
    return isChecked() ? QColor::fromRgba(theme::AppTheme::of(this).scheme().primary)
                       : QColor(Qt::transparent);
}

QColor TopPageTab::indicatorColor() const {
    return static_cast<TabIndicator*>(indicator_)->color();
}

void TopPageTab::setSelected(bool selected, bool animate) {
    // Comes first because targetColor() reads the checked state.
    setChecked(selected);
    const QColor target = targetColor();
    fade_->stop();
    if (!animate) {
        static_cast<TabIndicator*>(indicator_)->setColor(target);
        return;
    }
    // Starts from the colour now on screen, so a fade cut short turns back without a jump.
    QColor from = indicatorColor();
    // Eases from and to the primary colour's transparent form rather than from black.
    if (from.alpha() == 0) from = QColor(target.red(), target.green(), target.blue(), 0);
    QColor to = target;
    if (to.alpha() == 0) to = QColor(from.red(), from.green(), from.blue(), 0);
    if (from == to) return;
    fade_->setStartValue(from);
    fade_->setEndValue(to);
    fade_->start();
}

QSize TopPageTab::sizeHint() const {
    const QSize label = label_ ? label_->sizeHint() : QSize();
    return {label.width(), label.height() + indicatorGap + indicatorHeight * 3 / 2};
}

QSize TopPageTab::minimumSizeHint() const { return {0, 0}; }

void TopPageTab::place() {
    const int bar = indicatorHeight * 3 / 2;
    indicator_->setGeometry(0, height() - bar, width(), bar);
    if (!label_) return;
    // Has to run before the size hint is read, since it changes the label's font. Another kind of
    // label is only cut to the tab's width.
    if (auto* page = dynamic_cast<PageTabLabel*>(label_.data())) page->fitWidth(width());
    const QSize hint = label_->sizeHint();
    const int w = std::min(hint.width(), width());
    // Measured up from the bottom, so the label stays indicatorGap above the underline; in a tab
    // too low for both it starts at 0.
    const int y = height() - bar - indicatorGap - hint.height();
    label_->setGeometry((width() - w) / 2, std::max(0, y), w, hint.height());
}

void TopPageTab::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    place();
}

bool TopPageTab::event(QEvent* event) {
    if (activatesOnReturn(this, event)) return true;
    switch (event->type()) {
    case QEvent::LayoutRequest: place(); break;
    case QEvent::PaletteChange:
        // A running fade is left to finish; its next step would overwrite a colour set here.
        if (fade_->state() != QAbstractAnimation::Running)
            static_cast<TabIndicator*>(indicator_)->setColor(targetColor());
        update();
        break;
    case QEvent::HoverEnter:
    case QEvent::HoverLeave: update(); break;
    default: break;
    }
    return QAbstractButton::event(event);
}

void TopPageTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The label and the underline are child widgets and paint themselves on top of this.
    paintTapResponse(this, painter);
}

}  // namespace reelvane::home
