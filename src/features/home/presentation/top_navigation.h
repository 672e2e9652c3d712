// The home shell's navigation: a tab bar of four tabs under the header when the window is taller
// than wide, a rail of five side tabs (the fifth opens the settings) when it is wider.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QVariantAnimation;

namespace reelvane::widgets {
class LandscapeNavigationTab;
}

namespace reelvane::home {

class PageTabLabel;

/// The tab bar (`rail` false) or the rail (`rail` true). The owner sets the inputs on every
/// refresh; taps report through `onNavigate` (tabs 0 to 3) and `onSettings` (the rail's tab 4).
/// The bar's four tabs share its width equally while each label fits its share; a longer label
/// takes room from the shorter ones, measured as if every tab were selected, so no tab moves
/// when the selection does.
class TopNavigation : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        /// The shown tab, 0 to 3.
        int selectedIndex = 0;
        /// The main mode is the player.
        bool playerMode = false;
        /// The playing mark is shown (on the player tab in player mode, else on practice).
        bool playing = false;

        bool operator==(const Inputs&) const = default;
    };

    /// The tab labels' source texts, in index order (the fifth only in the rail).
    static const std::array<const char16_t*, 5> labelSources;

    TopNavigation(bool rail, QWidget* parent = nullptr);

    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return inputs_; }
    bool isRail() const { return rail_; }

    std::function<void(int index)> onNavigate;
    std::function<void()> onSettings;

    /// The label of tab `index` in the current language ("コレクション" for tab 1 in
    /// Japanese).
    static QString labelText(int index);
    /// The tab bar's height: max(38, scale(17) × 1.5 + 7).
    static double tabBarHeight();
    /// The height of one rail tab: max(56, scale(15) × 1.5 + 28), at most a fifth of
    /// `available`.
    static double railTabHeight(double available);
    /// The rail's width as the labels and the word mark need it at the current text scale
    /// and language, at least 96; `leftInset` is the window's left safe-area inset.
    static double railWidth(const QWidget* context, double leftInset = 0.0);

    QAbstractButton* tab(int index) const;
    int tabCount() const { return static_cast<int>(tabs_.size()); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void applyInputs(bool animate);
    void placeTabs();
    void placeBarTabs();
    void placeRailTabs();

    bool rail_;
    Inputs inputs_;
    std::vector<QAbstractButton*> tabs_;
    std::vector<PageTabLabel*> labels_;
};

/// One tab of the portrait tab bar: its label at the bottom, a gap of 5, then the underline
/// indicator (an object named "top-page-indicator-<i>") whose colour eases over 160 ms between
/// transparent and the primary colour. Checked is selected; a click never toggles it.
class TopPageTab : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int indicatorGap = 5;
    static constexpr int indicatorHeight = 2;
    static constexpr int animationMs = 160;

    TopPageTab(int index, QWidget* parent = nullptr);

    void setLabel(QWidget* label);
    /// Selects or deselects, easing the indicator's colour when `animate`.
    void setSelected(bool selected, bool animate);
    QWidget* indicator() const { return indicator_; }
    /// The indicator's colour now (transparent when unselected and settled).
    QColor indicatorColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void nextCheckState() override {}

private:
    void place();
    QColor targetColor() const;

    QPointer<QWidget> label_;
    QWidget* indicator_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
};

}  // namespace reelvane::home
