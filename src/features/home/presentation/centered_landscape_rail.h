// The landscape rail's frame: the product name and version at the top, the tab column centred
// in the rail's whole height over them.
#pragma once

#include <QWidget>

#include <vector>

namespace reelvane::home {

/// Lays out its children. Centred: all but the last as a column at the top (each its preferred
/// height, stretched across), and the last over the whole area on top of them, inside a frame
/// named "landscape-navigation-frame". Not centred: a plain column whose last child takes the
/// remaining height.
class CenteredLandscapeRail : public QWidget {
    Q_OBJECT

public:
    /// Takes `children` over; the last is the navigation.
    CenteredLandscapeRail(std::vector<QWidget*> children, bool centered, QWidget* parent = nullptr);

    QWidget* navigationFrame() const { return frame_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();

    std::vector<QWidget*> column_;
    QWidget* frame_ = nullptr;
    bool centered_;
};

}  // namespace reelvane::home
