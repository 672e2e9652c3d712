// One entry of a vertical list of tabs at the side of a landscape layout: the label at the
// right edge, next to the content, and a short bar on that edge when selected.
#pragma once

#include <QAbstractButton>
#include <QPointer>

namespace reelvane::widgets {

/// Fills the cell its parent gives it. The label (a child widget the tab takes over) sits at the
/// centre of the right edge, `labelInset` from it; when selected a bar `barWidth` × `barHeight`
/// in the theme's primary colour marks the middle of that edge. Accessible as a checkable
/// button whose checked state is the selection; a click calls `clicked` and leaves the
/// selection to the owner.
class LandscapeNavigationTab : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int labelInset = 12;
    static constexpr int barWidth = 2;
    static constexpr int barHeight = 22;
    static constexpr double barRadius = 2.0;
    static constexpr double cornerRadius = 6.0;

    explicit LandscapeNavigationTab(QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool selected() const { return isChecked(); }
    /// Takes `label` over, replacing the one before.
    void setLabel(QWidget* label);
    QWidget* label() const { return label_; }
    /// Where the selection bar is drawn; empty when not selected.
    QRect barRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    /// The owner decides the selection: a click never toggles it.
    void nextCheckState() override {}

private:
    void placeLabel();

    QPointer<QWidget> label_;
};

}  // namespace reelvane::widgets
