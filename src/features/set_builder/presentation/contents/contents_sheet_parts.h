// The pieces the set and play-list contents sheets share: the list that is as tall as its rows.
#pragma once

#include <QScrollArea>

namespace reelvane::set_builder {

/// A scroll area exactly as tall as its content needs at its width: its maximum height follows
/// the content, so a sheet's list ends with its last row; given less room it scrolls.
class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The height the content needs at the area's `width`, frame included.
    int fittingHeight(int width) const;
    void fit();
};

}  // namespace reelvane::set_builder
