// The texts a window shows, read from what it paints: labels, buttons, fields, item views and
// their delegates, custom painters, all alike.
#pragma once

#include <QStringList>

class QWidget;

namespace reelvane::gallery {

/// Paints `window` (and every other visible top-level window, such as an open menu) once into a
/// device that keeps only the texts drawn, and answers them in painting order.
QStringList paintedTexts(QWidget* window);

/// The labels, buttons, tabs and dropdowns of `window` (and of every other visible top-level
/// window) whose text does not fit their box: drawn past the widget's edge, cut through by its
/// top or bottom, or elided ("…" drawn where the widget's own text has none). One line each,
/// naming the widget and the text. Texts the screen shortens on purpose are left out (see
/// `intendedShortening`). The texts other widgets paint themselves are checked too: an item
/// view's rows (their delegates' texts) must stay within their row's sides, and a
/// custom-painted widget's texts within its box; text fields, which scroll, are left out.
QStringList unfittedTexts(QWidget* window);

/// Pairs of texts that a user sees on top of each other in `window` (and in every other visible
/// top-level window): their boxes, cut to what the widgets around them show, cross by more than
/// a sliver. Texts hidden under an opaque widget are not seen; a sheet or dialog is a layer of
/// its own over the page, so only texts of the same layer are compared. Music glyphs (the
/// score's font) stack by design and are left out. One line each.
QStringList overlappingTexts(QWidget* window);

/// True when `text` holds a Han character (CJK unified ideographs, their extensions and
/// compatibility forms).
bool containsHan(const QString& text);

/// The Han texts among `texts` that an English screen must not show; the names of the
/// languages, which every language lists in its own script, are allowed.
QStringList hanTexts(const QStringList& texts);

/// The texts among `texts` that stand in for an icon: a sign alone ("⌨", "▶", "›", "+") or a
/// sign before a word ("✓ In the library"). Icons come from the program's icon set.
QStringList iconStandIns(const QStringList& texts);

}  // namespace reelvane::gallery
