#include "features/home/presentation/home_warnings_dialog.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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

/// `text` with break opportunities inside paths and long names, so that a path wraps inside
/// the list instead of running past it.
QString breakablePaths(QString text) {
    static const QString separators = QStringLiteral("/._-");
    QString out;
    out.reserve(text.size() * 5 / 4);
    // A run with no place to break (a long hash in a file name) gets one every 8 characters.
    int run = 0;
    for (const QChar c : text) {
        out.append(c);
        run = c.isSpace() ? 0 : run + 1;
        if (separators.contains(c) || run == 8) {
            out.append(QChar(0x200B));
            run = 0;
        }
    }
    return out;
}

/// One warning: its text, and the place of the file it kept aside with the way to its folder.
QWidget* warningItem(const QString& warning, const QString& folder, QWidget* context) {
    auto* item = new QWidget;
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* text = widgets::dialogBodyText(
        breakablePaths(l10n::AppLocalizations::current().runtimeMessage(warning)),
        QStringLiteral("home-warning-text"), context);
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    widgets::copyWithoutBreakMarks(text);
    column->addWidget(text);
    const std::optional<QString> file = state::sideFileNamedIn(warning, folder);
    if (!file) return item;
    const theme::AppTheme& look = theme::AppTheme::of(context);
    auto* path = new QLabel(*file);
    path->setObjectName(QStringLiteral("home-warning-file"));
    path->setTextFormat(Qt::PlainText);
    path->setWordWrap(true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    widgets::copyWithoutBreakMarks(path);
    path->setFont(look.text().bodySmall.font());
    QPalette ink = path->palette();
    ink.setColor(QPalette::WindowText, QColor::fromRgba(look.text().bodySmall.color));
    path->setPalette(ink);
    // A path has no spaces to break at: it breaks anywhere rather than widen the dialog.
    path->setText(breakablePaths(*file));
    path->setAccessibleName(*file);
    column->addWidget(path);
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
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(open);
        row->addStretch(1);
        column->addLayout(row);
    }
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
    for (const QString& warning : warnings) column->addWidget(warningItem(warning, folder, context));
    auto* route = new widgets::DialogRoute(l10n::tr(u"提示"), widgets::scrollableDialogContent(content));
    route->setObjectName(QStringLiteral("home-warnings-dialog"));
    route->setMaxCardWidth(640);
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
