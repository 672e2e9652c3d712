// Pieces the information, manual and licence pages share: selectable long texts, the scrolling
// column, the leading glyph and chevron of a row, the back button and the close of the page's
// own sheet.
#pragma once

#include <QString>

#include "core/theme/app_icons.h"

class QAbstractScrollArea;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace reelvane::settings::detail {

/// A word-wrapped text in the body style, selectable with mouse and keyboard.
QLabel* longText(const QString& text, const QString& key = {});
/// The settings page heading over `text`, wrapping a long title rather than letting it run
/// under the sheet's close button.
QWidget* wrappingHeading(const QString& text);
/// A selectable text in the body style, like `longText`, whose over-long runs (a digest, an
/// address) break anywhere rather than run past the column; its height follows its width.
QWidget* breakingText(const QString& text, const QString& key = {});
/// Gives `area` the pages' scrolling look: no frame, no horizontal scroll bar, and the page's
/// own background showing through; named `key`.
void pageScrolling(QAbstractScrollArea* area, const QString& key);
/// `content` in a scroll area with the pages' scrolling look that sizes it to its width.
QScrollArea* pageScrollArea(QWidget* content, const QString& key);
/// A row's leading icon, 28 wide.
QWidget* rowGlyph(theme::AppIcon icon);
/// A row's closing chevron.
QWidget* rowChevron();
/// The outlined "返回" that closes the sheet `page` is in.
QPushButton* backButton(QWidget* page, const QString& key);
/// Closes the sheet or dialog that holds `widget`; nothing outside one.
void closeEnclosingRoute(QWidget* widget);
/// Shows `text` in the window's notice area for 3 s, or 5 s when `long_`; nothing without one.
void showNotice(QWidget* context, const QString& text, bool isLong = false);

}  // namespace reelvane::settings::detail
