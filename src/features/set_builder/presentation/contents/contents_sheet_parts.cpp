/*
 * Supplies the layout pieces of a contents sheet and keeps their heights tied to what they show.
 * The scroll area measures its content at the current width and turns the result into its own
 * maximum height, again after each width change and each layout request from the content. The
 * frame around it takes its limits from that maximum, so the sheet's layout sees one block that
 * ends with the last row. The warning mark stores no position of its own: it reads the title's
 * painter whenever it paints.
 */
#include "features/set_builder/presentation/contents/contents_sheet_parts.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>

#include <algorithm>

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/app_icon_view.h"
#include "core/widgets/tune_rows/learning_marked_tune_title.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "features/set_builder/presentation/contents/version_row.h"

namespace reelvane::set_builder {

// Measures at the inner width, because wrapped rows grow taller as they get narrower. With a 1 px
// frame and a width of 300, the content is asked about 298; if it needs 180 there, the result is
// 182. The content's minimum height is the lower bound, and without content only the frame counts.
int FittingScrollArea::fittingHeight(int width) const {
    const int frame = 2 * frameWidth();
    const QWidget* content = widget();
    if (content == nullptr) return frame;
    const int inner = std::max(0, width - frame);
    const int height = content->hasHeightForWidth() && inner > 0
                           ? content->heightForWidth(inner)
                           : content->sizeHint().height();
    return std::max(height, content->minimumSizeHint().height()) + frame;
}

// Falls back to the content's own preferred width while the area has none yet.
QSize FittingScrollArea::sizeHint() const {
    if (widget() == nullptr) return QScrollArea::sizeHint();
    const int hintWidth = widget()->sizeHint().width() + 2 * frameWidth();
    return {hintWidth, fittingHeight(width() > 0 ? width() : hintWidth)};
}

void FittingScrollArea::fit() {
    if (widget() == nullptr) return;
    const int height = fittingHeight(width());
    // An unchanged height must end here: a new maximum causes another layout pass, which can
    // resize the area and lead back to this method.
    if (maximumHeight() == height) return;
    setMaximumHeight(height);
    updateGeometry();
}

void FittingScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Only the width decides how tall the content must be, so a pure height change needs no new
    // measurement.
    if (event->size().width() != event->oldSize().width()) fit();
}

bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // The content's rows changed: the list takes their new height.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
    // The base class watches the same content to keep its scroll bars right, so the event is
    // passed on and not consumed.
    return QScrollArea::eventFilter(watched, event);
}

QLabel* contentsSheetName(const QString& key, int lines, QWidget* parent) {
    auto* name = new QLabel(parent);
    name->setObjectName(key);
    name->setWordWrap(true);
    // Names are shown literally, even when they contain characters that look like markup.
    name->setTextFormat(Qt::PlainText);
    QFont font = name->font();
    font.setPixelSize(14);
    name->setFont(font);
    // Measured with the font set above, so the size has to come first. A line spacing of 19 and 4
    // lines give 78 px; text beyond that is cut off.
    name->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines + 2);
    return name;
}

widgets::CollectionFrame* contentsListFrame(QWidget* body, const QString& key, QWidget* parent) {
    auto* scroll = new FittingScrollArea;
    setUpContentsScroll(scroll, body, key);
    auto* frame = new widgets::CollectionFrame(scroll, parent);
    // The frame is as tall as the list in it, which is as tall as its rows.
    frame->layout()->setSizeConstraint(QLayout::SetMinAndMaxSize);
    return frame;
}

namespace {

constexpr int kMissingMarkSize = 16;

/// The warning icon before a missing tune's title, level with the title's first line wherever
/// the title draws it in its box.
class MissingEntryMark : public QWidget {
public:
    // Only the width is fixed: the line's layout stretches the mark to the title's height, which
    // `paintEvent` relies on to find the first line.
    MissingEntryMark(const widgets::LearningMarkedTuneTitle* title, QWidget* parent)
        : QWidget(parent), title_(title) {
        setFixedWidth(kMissingMarkSize);
        setMinimumHeight(kMissingMarkSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!theme::AppIcons::registered() || title_ == nullptr) return;
        const widgets::LearningMarkedTuneTitlePainter& title = title_->painter();
        const double line = title.lineHeight();
        // The height the title's text can fill. With 18 px lines and at most 4 of them, a box of
        // 40 gives 40 and no offset, while a box of 100 gives 72, so the text starts 14 px down.
        const double shown =
            std::min(line * std::max(1, title.maxLines), std::max(line, double(height())));
        // The title's glyphs start at the top of their line: the icon centres on its capitals.
        const QFontMetricsF metrics(title.font());
        // Half the capitals' height above the baseline: an ascent of 14 and capitals of 10 give 9,
        // which puts the 16 px icon 1 px below the line's top.
        const double middle = metrics.ascent() - metrics.capHeight() / 2.0;
        const double top = std::max(0.0, (height() - shown) / 2.0) +
                           std::max(0.0, middle - kMissingMarkSize / 2.0);
        QPainter painter(this);
        theme::AppIcons::paint(painter, QRectF(0, top, kMissingMarkSize, kMissingMarkSize),
                               theme::AppIcon::warning,
                               widgets::iconColor(theme::AppTheme::of(this), widgets::IconInk::error));
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // The colour is looked up at each paint, so a repaint is enough to follow a new palette.
        if (event->type() == QEvent::PaletteChange) update();
    }

private:
    QPointer<const widgets::LearningMarkedTuneTitle> title_;
};

}  // namespace

// The returned layout has no parent yet, so the caller must add it to another layout. The title
// takes all the width the mark leaves.
QBoxLayout* entryTitleLine(widgets::LearningMarkedTuneTitle* title, bool missing,
                           const QString& iconKey, QWidget* parent) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    if (missing) {
        auto* mark = new MissingEntryMark(title, parent);
        mark->setObjectName(iconKey);
        line->addWidget(mark);
    }
    line->addWidget(title, 1);
    return line;
}

}  // namespace reelvane::set_builder
