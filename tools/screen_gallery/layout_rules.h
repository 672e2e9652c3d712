// Rules every screen keeps, whatever it shows: what runs past its area says so with a scroll
// bar, what a user must press can be reached, a side rail's selected label stands beside the
// content it selects, and a playback failure banner moves no control and keeps off the
// window's edge.
#pragma once

#include <QSize>
#include <QStringList>

class QWidget;

namespace reelvane::gallery {

/// The smallest window the program allows (the runner's minimum size).
inline constexpr QSize minimumWindowSize{1000, 640};

/// The scroll areas and item views of `window` whose content is larger than their viewport in
/// a direction without a visible scroll bar for it: the area's own, or a bar that stands in for
/// it (same range, over or beside the area). One line each.
QStringList hiddenOverflows(const QWidget* window);

/// The visible, enabled buttons of `window` that a user cannot bring wholly into it: cut by the
/// window's edge or by a container that does not scroll. A button inside a scroll area (or a
/// sheet that scrolls its content with a bar of its own) counts as reachable when that area is
/// (it scrolls into view). One line each.
QStringList unreachableButtons(const QWidget* window);

/// The shown scroll bars whose thumb does not stand for the share of their content in view: the
/// thumb's length over the groove's differs by more than 5 % of the whole from the area's
/// viewport over its content (a bar that stands in for an area's own is measured against that
/// area). A thumb held at the style's least length is not counted. One line each.
QStringList misleadingScrollThumbs(const QWidget* window);

/// For every sheet with a side rail of tabs (a column of `LandscapeNavigationTab`s beside a
/// body): the first content row of the body must be level with the selected tab's label, that
/// is a horizontal line crosses both. One line for each sheet where it is not.
QStringList railMisalignments(const QWidget* window);

/// How far a playback failure banner stands inside the window at least.
inline constexpr int kBannerClearance = 4;

/// For every shown playback failure banner: the shown buttons outside it that stand elsewhere
/// once it is hidden (the page laid out again without it, then with it). A banner that moves a
/// control makes a press at the usual place miss. The banner is shown again. One line each.
QStringList controlsMovedByBanners(QWidget* window);

/// The shown playback failure banners that come within `kBannerClearance` of the window's
/// edge: a banner keeps the page's margins. One line each.
QStringList bannersAtTheWindowEdge(const QWidget* window);

}  // namespace reelvane::gallery
