/*
 * Wraps a sheet's content in controls that suit the shape of its route, and pushes the result as a
 * modal sheet. refresh() is the centre: it decides the shape, shows the matching control, applies
 * the height rule and then calls place() for the geometry. insets() feeds both the size hints and
 * the placement, so the room asked for and the room used agree. Event filters on the route and the
 * content bring in resizes and layout requests.
 */
#include "core/widgets/routes/adaptive_sheet.h"

#include "core/widgets/menus/menu_scopes.h"
#include "core/widgets/routes/sheet_heading.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace reelvane::widgets {
namespace {

constexpr int kCloseMargin = 14;
constexpr int kLandscapeTop = 14;
constexpr int kLandscapeLeft = 10;
constexpr int kHandleWidth = 36;
constexpr int kHandleHeight = 4;

/// The bar of the portrait handle.
class HandleBar : public QWidget {
public:
    explicit HandleBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("portrait-sheet-handle"));
        setFixedSize(kHandleWidth, kHandleHeight);
        // The bar lets presses through to the strip under it, so it behaves like the rest of the
        // strip.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(theme::AppTheme::of(this).scheme().onSurfaceVariant));
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
    }
};

}  // namespace

AdaptiveSheetFrame::AdaptiveSheetFrame(QWidget* content, ModalSheetRoute* route,
                                       AdaptiveSheetOptions options)
    : content_(content), route_(route), options_(std::move(options)) {
    setObjectName(QStringLiteral("adaptive-sheet-surface"));
    content_->setParent(this);
    content_->installEventFilter(this);
    inset_ = SheetCloseInset::attach(content_);

    // The strip passes presses on, so a press on it drags the sheet.
    strip_ = new QWidget(this);
    strip_->setObjectName(QStringLiteral("portrait-sheet-handle-strip"));
    handle_ = new HandleBar(strip_);
    if (options_.showLandscapeClose) {
        close_ = new SheetCloseButton(this);
        close_->setObjectName(options_.closeKey);
        connect(close_, &QAbstractButton::clicked, this, [this] {
            if (route_ != nullptr) route_->finish();
        });
    }
    scope_ = AppSheetMenuScope::attach(this, route, options_.enableDrag);
    route->installEventFilter(this);
    // Runs last because it uses the inset, the strip, the scope and the optional close button
    // created above.
    refresh();
}

QMargins AdaptiveSheetFrame::insets() const {
    return landscape_ ? QMargins(kLandscapeLeft, kLandscapeTop, 0, 0)
                      : QMargins(0, options_.portraitHandleHeight, 0, 0);
}

// The content's hint, held within its own size limits, plus the insets. A hint of 400 by 300
// becomes 410 by 314 in landscape, and 400 by 348 in portrait with the default strip of 48.
QSize AdaptiveSheetFrame::sizeHint() const {
    const QMargins m = insets();
    QSize hint = content_->sizeHint().expandedTo(content_->minimumSize());
    hint = hint.boundedTo(content_->maximumSize());
    return hint.grownBy(m);
}

QSize AdaptiveSheetFrame::minimumSizeHint() const {
    return content_->minimumSizeHint().expandedTo(content_->minimumSize()).grownBy(insets());
}

bool AdaptiveSheetFrame::hasHeightForWidth() const { return content_->hasHeightForWidth(); }

int AdaptiveSheetFrame::heightForWidth(int width) const {
    const QMargins m = insets();
    // The side inset comes off before the content is asked. In landscape a width of 410 asks the
    // content about 400, and an answer of 300 within its limits gives 314.
    const int inner = content_->heightForWidth(width - m.left() - m.right());
    const int bounded = std::clamp(inner, content_->minimumHeight(), content_->maximumHeight());
    return bounded + m.top() + m.bottom();
}

// Must run again whenever the route's size changes, since both the shape and a fractional height
// derive from it. After the route is gone it does nothing.
void AdaptiveSheetFrame::refresh() {
    if (route_ == nullptr) return;
    // A square route counts as portrait.
    const bool landscape = route_->width() > route_->height();
    const bool changed = landscape != landscape_;
    landscape_ = landscape;
    const bool closeShown = landscape_ && close_ != nullptr;
    inset_->setCloseButton(closeShown);
    if (close_ != nullptr) close_->setVisible(closeShown);
    strip_->setVisible(!landscape_);
    // The scope follows the control now in use; in landscape without a close button that is null.
    scope_->update(landscape_ ? static_cast<QWidget*>(close_) : strip_, landscape_);

    // The height rule.
    const std::optional<double> fraction =
        options_.heightFractionRule ? std::optional(options_.heightFractionRule(landscape_))
                                    : options_.heightFraction;
    if (fraction) {
        // A fraction of 0.97 on a route 800 high gives 776. The lower bound keeps a negative
        // result away from the fixed height.
        const int height = std::max(0, static_cast<int>(std::lround(*fraction * route_->height())));
        setFixedHeight(height);
        route_->setFillsHeight(false);
    } else {
        // Without a fraction the height limits are open, and the sheet takes its content's height
        // unless it is to fill the landscape window.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        route_->setFillsHeight(landscape_ && options_.expandInLandscape);
    }
    // The insets depend on the shape, so the size hints change with it even when the content has
    // not asked for a new layout.
    if (changed) updateGeometry();
    place();
}

void AdaptiveSheetFrame::place() {
    const QMargins m = insets();
    content_->setGeometry(rect().marginsRemoved(m));
    strip_->setGeometry(0, 0, width(), options_.portraitHandleHeight);
    // Centres the bar in the strip: at a width of 400 and the default height of 48 it sits at
    // (182, 22).
    handle_->move((strip_->width() - kHandleWidth) / 2,
                  (options_.portraitHandleHeight - kHandleHeight) / 2);
    if (close_ != nullptr) {
        close_->move(width() - kCloseMargin - SheetCloseButton::extent, kCloseMargin);
        // The landscape content begins at the same 14 pixels from the top as the button, so the
        // button has to be stacked above it.
        close_->raise();
    }
    strip_->raise();
}

void AdaptiveSheetFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool AdaptiveSheetFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == route_ && event->type() == QEvent::Resize) {
        refresh();
    } else if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        // The content is placed by hand and not by a layout, so its request for a new size has to
        // be passed on as a change of the frame's own hint.
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

namespace detail {

QFuture<QVariant> pushAdaptiveSheet(QWidget* context,
                                    const std::function<QWidget*(ModalSheetRoute*)>& make,
                                    const AdaptiveSheetOptions& options) {
    RouteStack* stack = RouteStack::of(context);
    // Checked before the route is created, so a failure here leaves nothing behind.
    if (stack == nullptr) throw StateError("No route stack encloses the sheet's page");
    SheetOptions sheet;
    sheet.backgroundColor = options.backgroundColor;
    sheet.enableDrag = options.enableDrag;
    sheet.isDismissible = options.isDismissible;
    auto* route = new ModalSheetRoute(sheet);
    const theme::AppTheme pageTheme = theme::AppTheme::of(context);
    // A page with a theme differing from the current one hands it to the route. This comes before
    // make(), so the content can already find it while it is being built.
    if (!(pageTheme == theme::AppTheme::current())) theme::ThemeScope::set(route, pageTheme);
    // The route takes the window's size first, so the content is built for its shape.
    route->setGeometry(stack->overlay()->rect());
    QWidget* content = make(route);
    if (options.showDragHandle) {
        route->setContent(new AdaptiveSheetFrame(content, route, options));
    } else {
        route->setContent(content);
    }
    return stack->push(route);
}

}  // namespace detail
}  // namespace reelvane::widgets
