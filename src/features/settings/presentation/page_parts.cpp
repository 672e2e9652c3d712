/*
 * Small builders and helpers that the settings pages are put together from. The builders return
 * new widgets without a parent, so the caller must place them in a layout or another widget that
 * takes ownership. The scrolling look is kept apart from the scroll area so that a text browser
 * can wear it as well. Closing a page works by walking up from a widget to the route around it,
 * which is also what the back button does.
 */
#include "features/settings/presentation/page_parts.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>

#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/app_icon_view.h"
#include "core/widgets/controls/thin_scroll_bar.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "features/settings/presentation/settings_rows.h"

namespace reelvane::settings::detail {

QLabel* longText(const QString& text, const QString& key) {
    auto* label = new QLabel(text);
    // An empty key leaves the label without an object name.
    if (!key.isEmpty()) label->setObjectName(key);
    label->setWordWrap(true);
    // Plain text keeps angle brackets in the text visible instead of having them read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(theme::AppTheme::current().text().bodyMedium.font());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The column's width decides where lines break; a long unbreakable run (a digest, an
    // address) must not widen the page past its sheet.
    label->setMinimumWidth(1);
    return label;
}

QWidget* wrappingHeading(const QString& text) {
    QWidget* heading = settingsPageHeading(text);
    // The title is found by its object name; if the heading has no label of that name, it is
    // returned as it came, without wrapping.
    if (auto* title = heading->findChild<QLabel*>(QStringLiteral("settings-page-title"))) {
        title->setWordWrap(true);
        title->setMinimumWidth(1);
    }
    return heading;
}

// A QLabel wraps only where words end, so this uses a text browser, which can break inside a run.
// It has to be made to look and size itself like a label: no frame, no scroll bars, no margin and
// a height taken from its document.
QWidget* breakingText(const QString& text, const QString& key) {
    auto* shown = new QTextBrowser;
    if (!key.isEmpty()) shown->setObjectName(key);
    shown->setFrameShape(QFrame::NoFrame);
    shown->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    shown->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    shown->viewport()->setAutoFillBackground(false);
    shown->setOpenLinks(false);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab moves on to the next control instead of being handled by the text.
    shown->setTabChangesFocus(true);
    shown->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    shown->document()->setDocumentMargin(0);
    shown->setFont(theme::AppTheme::current().text().bodyMedium.font());
    shown->setPlainText(text);
    // As tall as the text is at the width the column gives, never asking for more width.
    shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    shown->setMinimumWidth(1);
    // A new width wraps the text anew, the document reports its new size, and the widget takes
    // that height. Rounding up keeps the last line whole: 40.2 becomes 41.
    QObject::connect(shown->document()->documentLayout(),
                     &QAbstractTextDocumentLayout::documentSizeChanged, shown,
                     [shown](const QSizeF& size) {
                         shown->setFixedHeight(static_cast<int>(std::ceil(size.height())));
                     });
    return shown;
}

void pageScrolling(QAbstractScrollArea* area, const QString& key) {
    area->setObjectName(key);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    // The settings sheet's own thin bar, not the platform's arrows.
    widgets::useThinScrollBar(area->verticalScrollBar(), 4);
}

QScrollArea* pageScrollArea(QWidget* content, const QString& key) {
    auto* scroll = new QScrollArea;
    pageScrolling(scroll, key);
    // The content follows the viewport's width, so wrapped texts break there; no horizontal bar
    // exists to reach anything wider.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    // Must come after setWidget, which turns the content's background filling on.
    content->setAutoFillBackground(false);
    return scroll;
}

QWidget* rowGlyph(theme::AppIcon icon) { return widgets::rowIcon(icon); }

QWidget* rowChevron() { return widgets::rowChevron(); }

QPushButton* backButton(QWidget* page, const QString& key) {
    auto* back = new QPushButton(l10n::tr(u"返回"));
    back->setObjectName(key);
    theme::AppStyle::setButtonVariant(back, theme::ButtonVariant::outlined);
    // The route is looked up on the click, so the button can be made before the page is in its
    // sheet. With the page as context, the connection ends when the page is destroyed.
    QObject::connect(back, &QPushButton::clicked, page, [page] { closeEnclosingRoute(page); });
    return back;
}

void closeEnclosingRoute(QWidget* widget) {
    // The search starts at the widget itself and stops at the first route, so of nested routes
    // only the innermost closes.
    for (QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        if (auto* route = qobject_cast<widgets::Route*>(at)) {
            route->finish();
            return;
        }
    }
}

void showNotice(QWidget* context, const QString& text, bool isLong) {
    widgets::NoticeHost* host = widgets::NoticeHost::of(context);
    // Without a notice area the text is dropped silently.
    if (host == nullptr) return;
    widgets::AppSnackBar notice;
    notice.text = text;
    notice.duration =
        isLong ? widgets::NoticeDuration::fiveSeconds : widgets::NoticeDuration::threeSeconds;
    host->show(std::move(notice));
}

}  // namespace reelvane::settings::detail
