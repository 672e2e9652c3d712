/*
 * Measures the widget tree of a window that has already been laid out and returns one line of text
 * for each broken rule, so an empty list means that the rule holds. The checks find their widgets
 * by type, skip those not shown, and compare rectangles that the helpers bring into the window's
 * coordinates. They share no state and can run in any order. Only the check for controls moved by
 * banners changes the window: it hides each shown banner for a moment, lays the page out again,
 * and puts the banner back before it goes on.
 */
#include "layout_rules.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "core/widgets/landscape_navigation_tab.h"
#include "core/widgets/notices/playback_failure_banner.h"
#include "core/widgets/routes/route.h"

namespace reelvane::gallery {
namespace {

// `window` must be an ancestor of `widget`, or the widget itself, as `mapTo` requires. The result
// is the full rectangle, not cut by the parents in between, so it can reach past the window.
QRect placedIn(const QWidget* widget, const QWidget* window) {
    return {widget->mapTo(window, QPoint(0, 0)), widget->size()};
}

QString named(const QWidget* widget) {
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()),
                                            widget->objectName());
}

QString rectText(const QRect& rect) {
    return QStringLiteral("(%1, %2) %3×%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// `isVisibleTo` asks whether the widget would be visible if `window` were, so the rules also work
// on a window that is not on screen. A widget without width or height draws nothing and counts as
// not shown.
bool shown(const QWidget* widget, const QWidget* window) {
    return widget->isVisibleTo(window) && widget->width() > 0 && widget->height() > 0;
}

/// The scroll area whose viewport `widget` is, if any.
const QAbstractScrollArea* viewportOf(const QWidget* widget) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area != nullptr && area->viewport() == widget ? area : nullptr;
}

/// Whether `widget` scrolls what it holds: a scroll area's viewport, or a container with a
/// shown scroll bar of its own that moves its content (a sheet taller than the window).
bool scrollsItsContent(const QWidget* widget, const QWidget* window) {
    if (viewportOf(widget) != nullptr) return true;
    for (const QObject* child : widget->children()) {
        const auto* bar = qobject_cast<const QScrollBar*>(child);
        // A bar whose maximum equals its minimum has nothing to scroll, so its container is
        // treated as a fixed one.
        if (bar != nullptr && shown(bar, window) && bar->maximum() > bar->minimum()) return true;
    }
    return false;
}

// The walk starts at the widget itself, so a route counts as inside a route.
bool insideRoute(const QWidget* widget) {
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        if (qobject_cast<const widgets::Route*>(at) != nullptr) return true;
    }
    return false;
}

/// The topmost thing a user reads in `body`: an item view's first row, a label with text or a
/// button; in window coordinates, cut to what the viewports around it show.
std::optional<QRect> firstContentRow(const QWidget* body, const QWidget* window) {
    std::optional<QRect> first;
    const QRect bodyRect = placedIn(body, window);
    // Keeps the highest rectangle seen so far, after cutting it to what is in view. A row at y
    // 90–119 in a viewport that starts at y 100 counts as 100–119; one cut away entirely is
    // dropped. On a tie the earlier candidate stays.
    const auto consider = [&](QRect rect, const QWidget* inside) {
        // Cut by every viewport between the row and the body: a row scrolled away is not shown.
        for (const QWidget* at = inside; at != nullptr && at != body; at = at->parentWidget()) {
            if (viewportOf(at) != nullptr) rect &= placedIn(at, window);
        }
        rect &= bodyRect;
        if (rect.isEmpty()) return;
        if (!first || rect.top() < first->top()) first = rect;
    };
    QList<const QWidget*> candidates = body->findChildren<const QWidget*>();
    // `findChildren` returns descendants only, yet the body may itself be the item view or label
    // that holds the first row.
    candidates.prepend(body);
    for (const QWidget* widget : candidates) {
        if (!shown(widget, window)) continue;
        if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
            if (view->model() == nullptr || view->model()->rowCount(view->rootIndex()) == 0)
                continue;
            // Only the first row is looked at: if it is scrolled out of view, this view adds no
            // candidate of its own.
            const QModelIndex index = view->model()->index(0, 0, view->rootIndex());
            const QRect row = view->visualRect(index);
            if (row.isEmpty()) continue;
            // `visualRect` is in the viewport's coordinates, not the view's, so the viewport does
            // the mapping.
            consider(QRect(view->viewport()->mapTo(window, row.topLeft()), row.size()),
                     view->viewport());
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            // A label with neither text nor picture is only a spacer to the reader and must not
            // pass for the first row.
            if (label->text().trimmed().isEmpty() && label->pixmap().isNull()) continue;
            consider(placedIn(label, window), label);
        } else if (qobject_cast<const QAbstractButton*>(widget) != nullptr) {
            consider(placedIn(widget, window), widget);
        }
    }
    return first;
}

}  // namespace

QStringList hiddenOverflows(const QWidget* window) {
    QStringList problems;
    const QList<QScrollBar*> bars = window->findChildren<QScrollBar*>();
    for (const QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        if (!shown(area, window) || !shown(area->viewport(), window)) continue;
        const QRect near = placedIn(area, window).adjusted(-24, -24, 24, 24);
        for (Qt::Orientation direction : {Qt::Vertical, Qt::Horizontal}) {
            const QScrollBar* own = direction == Qt::Vertical ? area->verticalScrollBar()
                                                              : area->horizontalScrollBar();
            // Each direction is judged by its own bar's range, which exists even when the bar is
            // hidden; an empty range means that everything fits.
            if (own == nullptr || own->maximum() <= own->minimum()) continue;
            if (shown(own, window)) continue;
            bool standIn = false;
            for (const QScrollBar* bar : bars) {
                // An equal range is the sign that a bar mirrors the hidden one; direction and
                // nearness keep a similar bar elsewhere in the window from excusing this area.
                standIn = standIn || (bar != own && bar->orientation() == direction &&
                                      shown(bar, window) && bar->minimum() == own->minimum() &&
                                      bar->maximum() == own->maximum() &&
                                      near.intersects(placedIn(bar, window)));
            }
            if (standIn) continue;
            problems.append(
                QStringLiteral("%1 at %2 holds more than it shows (%3 by %4 px) without a "
                               "visible scroll bar")
                    .arg(named(area), rectText(placedIn(area, window)),
                         direction == Qt::Vertical ? QStringLiteral("down")
                                                   : QStringLiteral("across"))
                    .arg(own->maximum() - own->minimum()));
        }
    }
    return problems;
}

QStringList unreachableButtons(const QWidget* window) {
    QStringList problems;
    // A scrolling container cut short is reported once, with the first of its buttons.
    QList<const QWidget*> reportedViewports;
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!shown(button, window) || !button->isEnabled()) continue;
        // What must lie in view: the button, or the viewport it scrolls into.
        QRect placed = placedIn(button, window);
        const QWidget* viewport = nullptr;
        const QWidget* cutBy = nullptr;
        // Walks outward from the button. The window is left out of the loop because its own
        // rectangle is tested afterwards.
        for (const QWidget* at = button->parentWidget(); at != nullptr && at != window;
             at = at->parentWidget()) {
            const QRect atRect = placedIn(at, window);
            // Asked before the containment test, since content outside a scrolling container can
            // be scrolled in. From here on the container must be in view instead of the button: a
            // button at y 900 in a viewport at y 100–500 passes in a window 640 high.
            if (scrollsItsContent(at, window)) {
                placed = atRect;
                viewport = at;
                continue;
            }
            // Qt clips a child to its parent, so whatever reaches past a container that does not
            // scroll is cut for good.
            if (!atRect.contains(placed)) {
                cutBy = at;
                break;
            }
        }
        if (cutBy == nullptr && window->rect().contains(placed)) continue;
        if (viewport != nullptr) {
            // The key is the outermost scrolling container met on the walk. Buttons outside any
            // such container are reported one by one.
            if (reportedViewports.contains(viewport)) continue;
            reportedViewports.append(viewport);
        }
        // A button with only an icon has no text, so its accessible name identifies it in the
        // report.
        const QString text = button->text().isEmpty() ? button->accessibleName() : button->text();
        problems.append(QStringLiteral("%1 (\"%2\") at %3 cannot be reached: cut by %4 in the "
                                       "%5×%6 window")
                            .arg(named(button), text, rectText(placedIn(button, window)),
                                 cutBy != nullptr ? named(cutBy) + QStringLiteral(" at ") +
                                                        rectText(placedIn(cutBy, window))
                                                  : QStringLiteral("the window's edge"))
                            .arg(window->width())
                            .arg(window->height()));
    }
    return problems;
}

QStringList misleadingScrollThumbs(const QWidget* window) {
    QStringList problems;
    const QList<QAbstractScrollArea*> areas = window->findChildren<QAbstractScrollArea*>();
    for (const QScrollBar* bar : window->findChildren<QScrollBar*>()) {
        if (!shown(bar, window) || bar->maximum() <= bar->minimum()) continue;
        const bool vertical = bar->orientation() == Qt::Vertical;
        const auto ownOf = [vertical](const QAbstractScrollArea* area) {
            return vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
        };
        // The area the bar scrolls: its own, else the nearest shown one whose bar it mirrors.
        const QAbstractScrollArea* area = nullptr;
        // A bar that belongs to an area is matched by identity first; the comparison of ranges is
        // only for bars that stand in for another.
        for (const QAbstractScrollArea* candidate : areas) {
            if (ownOf(candidate) == bar) area = candidate;
        }
        if (area == nullptr) {
            const QRect at = placedIn(bar, window);
            int nearest = std::numeric_limits<int>::max();
            for (const QAbstractScrollArea* candidate : areas) {
                const QScrollBar* own = ownOf(candidate);
                if (!shown(candidate, window) || own == nullptr ||
                    own->minimum() != bar->minimum() || own->maximum() != bar->maximum())
                    continue;
                const QRect near = placedIn(candidate, window).adjusted(-24, -24, 24, 24);
                if (!near.intersects(at)) continue;
                // Several areas near the bar can have the same range, so the one whose centre is
                // closest wins, measured as the horizontal plus the vertical distance.
                const int distance = (placedIn(candidate, window).center() - at.center()).manhattanLength();
                if (distance < nearest) {
                    nearest = distance;
                    area = candidate;
                }
            }
        }
        if (area == nullptr) continue;
        // The share of the content in view, from the area's own measures.
        double share = 0;
        const auto* scroll = qobject_cast<const QScrollArea*>(area);
        if (scroll != nullptr && scroll->widget() != nullptr) {
            // The held widget gives the content's true size, so this share does not depend on the
            // bar's page step, which could itself be wrong. A viewport of 300 px over 1200 px of
            // content gives 25 %.
            const int content = vertical ? scroll->widget()->height() : scroll->widget()->width();
            const int view = vertical ? area->viewport()->height() : area->viewport()->width();
            share = content > 0 ? static_cast<double>(view) / content : 1.0;
        } else {
            const QScrollBar* own = ownOf(area);
            const int range = own->maximum() - own->minimum();
            // Other areas, such as item views, may scroll in units that are not pixels, so the
            // share comes from the bar: a range of 600 with a page step of 200 gives 200 / 800, or
            // 25 %. The lower bound of 1 avoids a division by zero.
            share = static_cast<double>(own->pageStep()) / std::max(1, range + own->pageStep());
        }
        // Content smaller than its viewport would give more than the whole.
        share = std::min(1.0, share);
        // The thumb as the style draws it.
        QStyleOptionSlider option;
        // Filled by hand because `QScrollBar::initStyleOption` is protected. The fields must match
        // the bar's, as the style computes the thumb from them.
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = bar->orientation();
        // `initFrom` does not know the orientation, and styles may read it from this flag.
        if (!vertical) option.state |= QStyle::State_Horizontal;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        QStyle* style = bar->style();
        const QRect groove = style->subControlRect(QStyle::CC_ScrollBar, &option,
                                                   QStyle::SC_ScrollBarGroove, bar);
        const QRect thumb = style->subControlRect(QStyle::CC_ScrollBar, &option,
                                                  QStyle::SC_ScrollBarSlider, bar);
        const int grooveLength = vertical ? groove.height() : groove.width();
        const int thumbLength = vertical ? thumb.height() : thumb.width();
        if (grooveLength <= 0) continue;
        const double drawn = static_cast<double>(thumbLength) / grooveLength;
        // The tolerance is a share of the groove: with 25 % in view, a thumb of 29 % passes and
        // one of 31 % does not.
        if (std::abs(drawn - share) <= 0.05) continue;
        // Very long content would need a thumb shorter than the style allows. With 2 % in view, a
        // 400 px groove asks for 8 px; if the least is 20 px, a thumb of up to 21 px is accepted,
        // and a longer one is still reported.
        const int least = style->pixelMetric(QStyle::PM_ScrollBarSliderMin, &option, bar);
        if (share * grooveLength < least && thumbLength <= least + 1) continue;
        problems.append(QStringLiteral("%1 at %2 draws a thumb of %3 % (%4 of %5 px) for %6 with "
                                       "%7 % of its content in view")
                            .arg(named(bar), rectText(placedIn(bar, window)))
                            .arg(qRound(drawn * 100))
                            .arg(thumbLength)
                            .arg(grooveLength)
                            .arg(named(area))
                            .arg(qRound(share * 100)));
    }
    return problems;
}

QStringList railMisalignments(const QWidget* window) {
    QStringList problems;
    for (const auto* tab : window->findChildren<widgets::LandscapeNavigationTab*>()) {
        if (!shown(tab, window) || !tab->selected() || tab->label() == nullptr) continue;
        if (!insideRoute(tab)) continue;  // the home shell's own rail is no sheet's
        // Relies on the nesting of the widgets: the tab's parent is the rail, and the rail's
        // parent also holds the body.
        const QWidget* rail = tab->parentWidget();
        const QWidget* row = rail != nullptr ? rail->parentWidget() : nullptr;
        if (row == nullptr) continue;
        const QRect railRect = placedIn(rail, window);
        // The body: the largest shown sibling to the right of the rail, beside it.
        const QWidget* body = nullptr;
        for (const QObject* child : row->children()) {
            const auto* sibling = qobject_cast<const QWidget*>(child);
            if (sibling == nullptr || sibling == rail || !shown(sibling, window)) continue;
            const QRect at = placedIn(sibling, window);
            // Drops siblings that begin left of the rail's right edge or lie wholly above or below
            // it, such as a header over both.
            if (at.left() < railRect.right() || at.bottom() < railRect.top() ||
                at.top() > railRect.bottom())
                continue;
            // By area, so a thin divider beside the rail does not win over the body.
            if (body == nullptr || at.width() * at.height() > body->width() * body->height())
                body = sibling;
        }
        if (body == nullptr) continue;
        const std::optional<QRect> first = firstContentRow(body, window);
        if (!first) continue;
        const QRect label = placedIn(tab->label(), window);
        // The two spans need only share one line. With the label at y 40–59, a first row at 52–83
        // passes and one at 60–91 is reported.
        if (first->top() <= label.bottom() && first->bottom() >= label.top()) continue;
        problems.append(QStringLiteral("The first row of %1 spans y %2–%3 beside the selected "
                                       "label %4 at y %5–%6")
                            .arg(named(body))
                            .arg(first->top())
                            .arg(first->bottom())
                            .arg(named(tab))
                            .arg(label.top())
                            .arg(label.bottom()));
    }
    return problems;
}

namespace {

/// Lays out again whatever a shown or hidden widget asked to, to the last nested layout.
void settleLayouts() {
    // A null receiver stands for every object of this thread, and only layout requests are
    // delivered, so other queued work stays queued. One layout can ask for another, hence the
    // repeated rounds.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

/// Where every shown button of `window` stands, but those inside `except`.
std::map<const QAbstractButton*, QRect> buttonPlaces(const QWidget* window, const QWidget* except) {
    std::map<const QAbstractButton*, QRect> places;
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // The banner's own buttons vanish with it and would say nothing about the page, so they
        // are left out.
        if (!shown(button, window) || except->isAncestorOf(button)) continue;
        places.emplace(button, placedIn(button, window));
    }
    return places;
}

}  // namespace

QStringList controlsMovedByBanners(QWidget* window) {
    QStringList problems;
    for (widgets::PlaybackFailureBanner* banner :
         window->findChildren<widgets::PlaybackFailureBanner*>()) {
        if (!shown(banner, window)) continue;
        const std::map<const QAbstractButton*, QRect> with = buttonPlaces(window, banner);
        // Hiding only posts a layout request. Without settling, the second measurement would find
        // the buttons in their old places.
        banner->hide();
        settleLayouts();
        const std::map<const QAbstractButton*, QRect> without = buttonPlaces(window, banner);
        // Shown and settled again before anything is compared, so the next banner and later checks
        // see the page as it was.
        banner->show();
        settleLayouts();
        for (const auto& [button, place] : with) {
            const auto before = without.find(button);
            // A button that is shown only with the banner has no place to compare. One at y 100
            // without the banner and y 148 with it is reported.
            if (before == without.end() || before->second == place) continue;
            problems.append(QStringLiteral("%1 stands at %2 without %3 and at %4 with it")
                                .arg(named(button), rectText(before->second), named(banner),
                                     rectText(place)));
        }
    }
    return problems;
}

QStringList bannersAtTheWindowEdge(const QWidget* window) {
    QStringList problems;
    // In a 1000×640 window the inner rectangle spans x 4–995 and y 4–635: a banner that starts at
    // x 4 passes, one at x 3 is reported.
    const QRect inner = window->rect().marginsRemoved(
        QMargins(kBannerClearance, kBannerClearance, kBannerClearance, kBannerClearance));
    for (const widgets::PlaybackFailureBanner* banner :
         window->findChildren<widgets::PlaybackFailureBanner*>()) {
        if (!shown(banner, window)) continue;
        const QRect place = placedIn(banner, window);
        if (inner.contains(place)) continue;
        problems.append(QStringLiteral("%1 at %2 comes within %3 px of the %4×%5 window's edge")
                            .arg(named(banner), rectText(place))
                            .arg(kBannerClearance)
                            .arg(window->width())
                            .arg(window->height()));
    }
    return problems;
}

}  // namespace reelvane::gallery
