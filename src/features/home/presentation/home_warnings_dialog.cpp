#include "features/home/presentation/home_warnings_dialog.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/config/json_preference_store.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/folder_opener.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/notices/app_snack_bar.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/notices/plain_text_copy.h"
#include "core/widgets/routes/route_stack.h"

namespace reelvane::home {

QString sideFileFolder() {
    return QFileInfo(config::JsonPreferenceStore::defaultFilePath()).absolutePath();
}

namespace {

/// The dialog's width in a wide window: a place of a file kept aside reads in a line or two.
constexpr int kDialogWidth = 720;

/// A warning's whole text as plain text that wraps at spaces and, where a run has none (a
/// file's place), anywhere, so that the place reads whole inside the dialog's width and is
/// selected and copied as it is written. As tall as the text is at its width.
class WarningText : public QTextBrowser {
public:
    WarningText(const QString& text, QWidget* context) {
        setObjectName(QStringLiteral("home-warning-text"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setOpenLinks(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setTabChangesFocus(true);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document()->setDocumentMargin(0);
        setFont(theme::AppTheme::of(context).text().bodyMedium.font());
        QPalette ink = palette();
        ink.setColor(QPalette::Text,
                     QColor::fromRgba(theme::AppTheme::of(context).scheme().onSurface));
        setPalette(ink);
        setPlainText(text);
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(1);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        std::unique_ptr<QTextDocument> measured(document()->clone());
        measured->setDefaultFont(font());
        measured->setTextWidth(std::max(1, width));
        return static_cast<int>(std::ceil(measured->size().height()));
    }
    QSize sizeHint() const override {
        // Until a layout has placed it, at the width the dialog gives its text: a widget's
        // default width would wrap it into many lines and make the dialog as tall.
        const int at = testAttribute(Qt::WA_Resized) && width() > 1 ? width() : kDialogWidth - 48;
        return {at, heightForWidth(at)};
    }
    QSize minimumSizeHint() const override { return {1, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextBrowser::resizeEvent(event);
        // A new width wraps the text anew: the dialog lays it out again at its new height.
        if (event->size().width() != event->oldSize().width()) updateGeometry();
    }
};

/// One warning: its text, which names the place of a file it kept aside once, and the ways to
/// copy that place and to open its folder.
QWidget* warningItem(const QString& warning, const QString& folder, QWidget* context) {
    auto* item = new QWidget;
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(
        new WarningText(l10n::AppLocalizations::current().runtimeMessage(warning), context));
    const std::optional<QString> file = state::sideFileNamedIn(warning, folder);
    if (!file) return item;
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* copy = new QPushButton(l10n::tr(u"复制位置"));
    copy->setObjectName(QStringLiteral("home-warning-copy-place"));
    copy->setAccessibleDescription(*file);
    theme::AppStyle::setButtonVariant(copy, theme::ButtonVariant::text);
    QObject::connect(copy, &QPushButton::clicked, copy, [copy, place = *file] {
        QGuiApplication::clipboard()->setText(place);
        if (widgets::NoticeHost* notices = widgets::NoticeHost::of(copy)) {
            widgets::AppSnackBar notice;
            notice.text = l10n::tr(u"位置已复制");
            notices->show(std::move(notice));
        }
    });
    row->addWidget(copy);
    if (platform::canOpenFolders()) {
        auto* open = new QPushButton(l10n::tr(u"打开所在文件夹"));
        open->setObjectName(QStringLiteral("home-warning-open-folder"));
        theme::AppStyle::setButtonVariant(open, theme::ButtonVariant::text);
        const QString where = QFileInfo(*file).absolutePath();
        QObject::connect(open, &QPushButton::clicked, open, [open, where] {
            if (platform::openFolder(where)) return;
            if (widgets::NoticeHost* notices = widgets::NoticeHost::of(open)) {
                notices->show(widgets::failureNotice(
                    l10n::tr(u"无法打开文件夹：") + where, QStringLiteral("open-folder")));
            }
        });
        row->addWidget(open);
    }
    row->addStretch(1);
    column->addLayout(row);
    return item;
}

}  // namespace

QFuture<QVariant> showWarningsDialog(QWidget* context, state::AppState& state) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) return QtFuture::makeReadyFuture(QVariant());
    QStringList warnings = state.health().pendingWarnings();
    if (warnings.isEmpty()) warnings = state.health().warnings();
    const QString folder = sideFileFolder();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    for (const QString& warning : state::bySeverity(warnings))
        column->addWidget(warningItem(warning, folder, context));
    // Room to spare stays under the last warning, not inside the texts.
    column->addStretch(1);
    auto* route = new widgets::DialogRoute(l10n::tr(u"提示"), widgets::scrollableDialogContent(content));
    route->setObjectName(QStringLiteral("home-warnings-dialog"));
    route->setMaxCardWidth(kDialogWidth);
    route->setPreferredCardWidth(kDialogWidth);
    route->addAction(l10n::tr(u"关闭"), theme::ButtonVariant::text, [route] { route->finish(); })
        ->setObjectName(QStringLiteral("home-warnings-close"));
    route
        ->addAction(l10n::tr(u"知道了"), theme::ButtonVariant::filled,
                    [route, &state] {
                        state.dismissWarnings();
                        route->finish(true);
                    })
        ->setObjectName(QStringLiteral("home-warnings-dismiss"));
    return stack->push(route);
}

}  // namespace reelvane::home
