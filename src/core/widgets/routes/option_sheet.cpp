/*
 * Builds the content of a titled option sheet and opens it as an adaptive sheet.
 * OptionSheetContent stacks a title row, optional headers and a scrolling body, creating the
 * portrait and landscape parts once; refresh() then shows the ones that suit the route's shape and
 * sets the height limits, at construction and on each resize of the route. With a scroll bar asked
 * for, ScrollableOptionContent wraps the body and mirrors the area's hidden bar in one of its own,
 * linked both ways. SheetTitle measures and paints its text through one shared line layout, so the
 * height it asks for matches what it draws.
 */
#include "core/widgets/routes/option_sheet.h"

#include "core/widgets/routes/sheet_heading.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace reelvane::widgets {
namespace {

/// A scroll area as tall as its whole content wants (the sheet limits it).
class OptionScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Qt's own hint for a scroll area is capped at a multiple of the font height, which would hold
    // a long list short even where the sheet has room for it.
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        const QSize inner = widget() != nullptr ? widget()->sizeHint() : QSize();
        return {inner.width() + frame, inner.height() + frame};
    }
    // Lets the sheet press the area below its content's height, which is what makes the content
    // scroll.
    QSize minimumSizeHint() const override { return {0, 0}; }
};

/// The sheet's title: 17, weight 700; with `maxLines` set, cut with "…" after that many lines.
class SheetTitle : public QWidget {
public:
    SheetTitle(QString text, int maxLines, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), maxLines_(maxLines) {
        setObjectName(QStringLiteral("option-sheet-title"));
        theme::TextStyle style = theme::AppTheme::of(parent).text().titleMedium.withSize(17);
        style.weight = 700;
        setFont(style.font());
        setAccessibleName(text_);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QString text() const { return text_; }
    QSize sizeHint() const override {
        const int natural = naturalWidth();
        return {natural, heightForWidth(natural)};
    }
    // No minimum width, so a long title wraps in a narrow sheet instead of widening it.
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        int lines = 0;
        layout(width, [&](const QTextLine&, bool) { ++lines; });
        // Three lines at a spacing of 22 give 66; with maxLines_ at 2 the count stops there and
        // gives 44. An empty title still takes one line.
        return std::max(1, lines) * QFontMetrics(font()).lineSpacing();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QColor::fromRgba(theme::AppTheme::of(this).scheme().onSurface));
        painter.setFont(font());
        const QFontMetrics metrics(font());
        int y = 0;
        layout(width(), [&](const QTextLine& line, bool last) {
            QString shown = text_.mid(line.textStart(), line.textLength());
            // Text left over after the last permitted line means the title is cut. The whole
            // remainder from this line's start is elided, not just the words that wrapped onto it,
            // so the line is filled up to the ellipsis.
            if (last && line.textStart() + line.textLength() < text_.size()) {
                shown = metrics.elidedText(text_.mid(line.textStart()), Qt::ElideRight, width());
            }
            painter.drawText(QRect(0, y, width(), metrics.lineSpacing()),
                             Qt::AlignLeft | Qt::AlignVCenter, shown.trimmed());
            y += metrics.lineSpacing();
        });
    }

private:
    // The width of the title on one line as the text layout measures it; the font metrics'
    // rounded advance can fall short of it, and the title would wrap where it fits.
    int naturalWidth() const {
        QTextLayout text(text_, font());
        text.beginLayout();
        QTextLine line = text.createLine();
        int width = 0;
        if (line.isValid()) {
            // Wide enough that the title does not wrap. The measured width is then rounded up with
            // a pixel to spare: 120.3 becomes 122.
            line.setLineWidth(1.0e6);
            width = static_cast<int>(std::ceil(line.naturalTextWidth())) + 1;
        }
        text.endLayout();
        return width;
    }

    template <class Visit>
    void layout(int width, Visit visit) const {
        QTextLayout text(text_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        text.setTextOption(option);
        text.beginLayout();
        int count = 0;
        for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
            // The width must be set before the visit, since a line's start and length are known
            // only once it has been broken. At least 1 is used, as a widget not yet laid out may
            // have no width.
            line.setLineWidth(std::max(1, width));
            ++count;
            // True just for the line that reaches the limit: with maxLines_ at 0, or a title
            // shorter than the limit, no line is marked and nothing is cut.
            const bool last = maxLines_ > 0 && count == maxLines_;
            visit(line, last);
            if (last) break;
        }
        text.endLayout();
    }

    QString text_;
    int maxLines_;
};

}  // namespace

ScrollableOptionContent::ScrollableOptionContent(QWidget* body, int rightPadding,
                                                 bool bodyOwnsScroll, int initialScrollOffset,
                                                 QWidget* parent)
    : QWidget(parent), pendingOffset_(initialScrollOffset) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A body that is not a scroll area gives null here and is wrapped like any other, even with
    // bodyOwnsScroll set.
    auto* own = bodyOwnsScroll ? qobject_cast<QAbstractScrollArea*>(body) : nullptr;
    if (own != nullptr) {
        area_ = own;
        layout->setContentsMargins(0, 0, rightPadding, 0);
        own->setParent(this);
    } else {
        auto* area = new OptionScrollArea(this);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        auto* padded = new QWidget;
        auto* padding = new QVBoxLayout(padded);
        padding->setContentsMargins(0, 0, rightPadding, 0);
        padding->addWidget(body);
        area->setWidget(padded);
        // Must follow setWidget(), which turns the widget's background filling on; left on, it
        // would cover the sheet's colour.
        padded->setAutoFillBackground(false);
        area->viewport()->setAutoFillBackground(false);
        area_ = area;
    }
    layout->addWidget(area_);
    // The platform's bars stay off, so the body keeps its width; this one stands over the
    // right padding, and shows for as long as the body is taller than the sheet lets it be.
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName(QStringLiteral("option-sheet-scrollbar"));
    bar_->hide();
    QScrollBar* inner = area_->verticalScrollBar();
    // The area sets its bar's range before its page step: a copy made when the range changes
    // has the page step of the last layout, so it is made again once both are set. A new
    // viewport height may also leave the range as it was and change the page step alone.
    connect(inner, &QScrollBar::rangeChanged, this, [this, inner](int, int max) {
        // The starting offset has to wait for the first range with room to scroll, as the bar
        // would clamp it to 0 before the body is laid out. It is used once and limited to the end:
        // 300 with a maximum of 200 starts at 200.
        if (pendingOffset_ > 0 && max > 0) {
            inner->setValue(std::min(pendingOffset_, max));
            pendingOffset_ = 0;
        }
        syncBar();
        scheduleBarSync();
    });
    area_->viewport()->installEventFilter(this);
    // The two bars drive each other. This settles at once, because setValue() emits nothing when
    // the value is unchanged.
    connect(inner, &QScrollBar::valueChanged, bar_, &QScrollBar::setValue);
    connect(bar_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    syncBar();
}

bool ScrollableOptionContent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_->viewport() && event->type() == QEvent::Resize) scheduleBarSync();
    return QWidget::eventFilter(watched, event);
}

void ScrollableOptionContent::scheduleBarSync() {
    // Several changes within one event lead to a single copy.
    if (syncPending_) return;
    syncPending_ = true;
    // Queued with this object as its context, so the call is dropped if the widget is destroyed
    // first.
    QMetaObject::invokeMethod(this, [this] {
        syncPending_ = false;
        syncBar();
    }, Qt::QueuedConnection);
}

void ScrollableOptionContent::syncBar() {
    const QScrollBar* inner = area_->verticalScrollBar();
    const int min = inner->minimum();
    const int max = inner->maximum();
    // The range goes first, since a value set earlier would be clamped to the old one.
    bar_->setRange(min, max);
    bar_->setPageStep(inner->pageStep());
    bar_->setSingleStep(inner->singleStep());
    bar_->setValue(inner->value());
    bar_->setVisible(max > min);
    if (max > min) bar_->raise();
}

void ScrollableOptionContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bar is in no layout, so it is placed by hand along the right edge on each resize.
    const int extent = bar_->sizeHint().width();
    bar_->setGeometry(width() - extent, 0, extent, height());
}

OptionSheetContent::OptionSheetContent(const QString& title, QWidget* body, ModalSheetRoute* route,
                                       const OptionSheetOptions& options)
    : route_(route), options_(options) {
    setObjectName(options_.key);
    column_ = new QVBoxLayout(this);
    column_->setSpacing(0);

    // The title row.
    titleRow_ = new QWidget;
    auto* row = new QHBoxLayout(titleRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Under a pinned header the title is held to two lines; otherwise it wraps as far as it needs.
    row->addWidget(new SheetTitle(title, options_.pinnedHeader ? 2 : 0, this), 1);
    if (options_.showTitleClose) {
        auto* close = new SheetCloseButton(titleRow_);
        close->setObjectName(QStringLiteral("option-sheet-close"));
        connect(close, &QAbstractButton::clicked, this, [this] {
            // The route is held by a QPointer, which turns null if the route is destroyed before
            // the click.
            if (route_ != nullptr) route_->finish();
        });
        row->addWidget(close, 0, Qt::AlignTop);
        titleClose_ = close;
    }
    column_->addWidget(new SheetHeading(titleRow_, this));
    column_->addSpacing(8);

    headerBox_ = new QWidget(this);
    auto* headers = new QVBoxLayout(headerBox_);
    headers->setContentsMargins(0, 0, 0, 0);
    headers->setSpacing(0);
    if (options_.pinnedHeader) headers->addWidget(pinnedHeader_ = options_.pinnedHeader());
    // Made only along with a sidebar, because refresh() shows this header just when the sidebar is
    // shown.
    if (options_.landscapeHeader && options_.landscapeSidebar) {
        headers->addWidget(landscapeHeader_ = options_.landscapeHeader());
    }
    column_->addWidget(headerBox_);

    // The body, with a sidebar in landscape.
    auto* bodyRow = new QHBoxLayout;
    bodyRow->setSpacing(0);
    if (options_.landscapeSidebar) {
        sidebar_ = options_.landscapeSidebar();
        sidebar_->setFixedWidth(options_.landscapeSidebarWidth);
        bodyRow->addWidget(sidebar_);
        // The gap is a widget rather than layout spacing so that it can be hidden together with
        // the sidebar.
        sidebarGap_ = new QWidget(this);
        sidebarGap_->setFixedWidth(options_.landscapeSidebarGap);
        bodyRow->addWidget(sidebarGap_);
    }
    QWidget* scrolling = nullptr;
    if (options_.showScrollbar) {
        scrolling = new ScrollableOptionContent(body, 20, options_.bodyOwnsScroll,
                                                options_.initialScrollOffset, this);
    } else {
        auto* area = new OptionScrollArea(this);
        area->setObjectName(QStringLiteral("option-sheet-scroll"));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The body keeps its own height at the top of the view, as a scroll view lays out its
        // content: a sheet taller than its rows leaves the room below them, never between.
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("option-sheet-body-holder"));
        auto* holding = new QVBoxLayout(holder);
        holding->setContentsMargins(0, 0, 0, 0);
        holding->setSpacing(0);
        holding->addWidget(body, options_.bodyFillsHeight ? 1 : 0);
        if (!options_.bodyFillsHeight) holding->addStretch(1);
        area->setWidget(holder);
        // The options show the sheet's colour.
        holder->setAutoFillBackground(false);
        body->setAutoFillBackground(false);
        area->viewport()->setAutoFillBackground(false);
        scrolling = area;
    }
    bodyRow->addWidget(scrolling, 1);
    column_->addLayout(bodyRow, 1);
    if (!options_.pinnedHeader) column_->addStretch(0);

    // The route's size decides between portrait and landscape, so its resizes are watched rather
    // than this widget's own.
    route->installEventFilter(this);
    refresh();
}

QSize OptionSheetContent::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    // Under a pinned header the column takes its maximum height.
    if (options_.pinnedHeader) hint.setHeight(maximumHeight());
    // These limits are the ones refresh() last set, so the hint follows the window's shape.
    return hint.expandedTo(minimumSize()).boundedTo(maximumSize());
}

void OptionSheetContent::refresh() {
    if (route_ == nullptr) return;
    const bool landscape = route_->width() > route_->height();
    const double windowHeight = route_->height();
    const double reserve = landscape ? 14 : 28;
    // A portrait window 800 high allows 0.9 * 800 - 28 = 692, and a landscape one 400 high allows
    // 0.9 * 400 - 14 = 346. In a very low window the reserve outweighs the share, and the limit
    // stops at 0.
    const double maximum = std::max(0.0, std::min(windowHeight, 0.9 * windowHeight - reserve));
    const double minimum =
        std::max(0.0, std::min(maximum, windowHeight * (landscape ? 0.76 : 0.64) - reserve));
    setMinimumHeight(static_cast<int>(std::lround(minimum)));
    setMaximumHeight(static_cast<int>(std::lround(maximum)));

    // With a scroll bar the column's margin shrinks to 8 so the bar can stand nearer the edge. The
    // title and headers get 12 more below, which puts their right end at 20 either way.
    const int right = options_.showScrollbar ? 8 : 20;
    column_->setContentsMargins(landscape ? 14 : 20, 0, right, 12);
    const int headerRight = options_.showScrollbar ? 12 : 0;
    titleRow_->parentWidget()->setContentsMargins(0, 0, headerRight, 0);
    headerBox_->setContentsMargins(0, 0, headerRight, 0);

    const bool withSidebar = landscape && sidebar_ != nullptr;
    if (sidebar_ != nullptr) sidebar_->setVisible(withSidebar);
    if (sidebarGap_ != nullptr) sidebarGap_->setVisible(withSidebar);
    // The two headers take turns: the sidebar's arrangement hides the pinned one even when there
    // is no landscape header to replace it.
    if (pinnedHeader_ != nullptr) pinnedHeader_->setVisible(!withSidebar);
    if (landscapeHeader_ != nullptr) landscapeHeader_->setVisible(withSidebar);
    if (titleClose_ != nullptr) {
        // Without landscapeTitleCloseOnly the button shows in both shapes; with it, just in
        // landscape.
        titleClose_->setVisible(!options_.landscapeTitleCloseOnly || landscape);
    }
    // Tells the parent that the size hint may have changed, so that it lays this content out
    // again.
    updateGeometry();
}

bool OptionSheetContent::eventFilter(QObject* watched, QEvent* event) {
    // A filter runs before the watched object handles the event, so the new height limits are in
    // place when the route's own resizeEvent() lays out the sheet. The event is then passed on for
    // that to happen.
    if (watched == route_ && event->type() == QEvent::Resize) refresh();
    return QWidget::eventFilter(watched, event);
}

namespace detail {

QFuture<QVariant> pushOptionSheet(QWidget* context, const QString& title,
                                  const std::function<QWidget*(ModalSheetRoute*)>& body,
                                  const OptionSheetOptions& options) {
    AdaptiveSheetOptions adaptive;
    adaptive.showLandscapeClose = options.showLandscapeClose;
    adaptive.expandInLandscape = false;
    adaptive.portraitHandleHeight = 28;
    adaptive.backgroundColor = QColor::fromRgba(theme::AppTheme::of(context).scheme().surface);
    // The builder captures this function's arguments by reference, so it may be run only before
    // this call returns.
    return pushAdaptiveSheet(
        context,
        [&](ModalSheetRoute* route) -> QWidget* {
            // The body is built first and receives the route, which lets its options close the
            // sheet they stand in.
            return new OptionSheetContent(title, body(route), route, options);
        },
        adaptive);
}

}  // namespace detail
}  // namespace reelvane::widgets
