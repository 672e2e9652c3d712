// The thin scroll bar of lists and sheets: its thumb alone, without the platform's arrows or
// track. `theme::AppStyle` draws every scroll bar so; a list or sheet only chooses how wide.
#pragma once

#include <QScrollBar>

namespace reelvane::widgets {

/// Gives `bar` the width `width` in pixels; the theme's style draws it as its thumb alone (round
/// ends, the on-surface-variant colour at 55 %), nothing while the whole content fits, and
/// follows a change of theme by itself.
inline void useThinScrollBar(QScrollBar* bar, int width) { bar->setFixedWidth(width); }

}  // namespace reelvane::widgets
