// The pieces the set and play-list contents sheets and the set editor share: the name under the
// heading, the framed list that is as tall as its rows, and an entry's title line.
#pragma once

#include <QScrollArea>

class QBoxLayout;
class QLabel;

namespace reelvane::widgets {
class CollectionFrame;
class LearningMarkedTuneTitle;
}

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

/// The name under a contents sheet's heading: 14 px plain text, wrapping, at most `lines`
/// lines, named `key`.
QLabel* contentsSheetName(const QString& key, int lines, QWidget* parent);

/// A contents sheet's list: `body` (the rows' column) in a `FittingScrollArea` named `key`, in
/// a collection frame as tall as the list.
widgets::CollectionFrame* contentsListFrame(QWidget* body, const QString& key, QWidget* parent);

/// An entry's title line: `title`, after the warning icon (named `iconKey`, level with the
/// title's first line) when the entry's tune is missing from the library.
QBoxLayout* entryTitleLine(widgets::LearningMarkedTuneTitle* title, bool missing,
                           const QString& iconKey, QWidget* parent);

}  // namespace reelvane::set_builder
