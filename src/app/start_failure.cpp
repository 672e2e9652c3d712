#include "app/start_failure.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "app/instance_notice.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/app_folders.h"

namespace reelvane::app {

StartFailureNotice startFailureNotice(const std::exception& error) {
    StartFailureNotice notice;
    notice.text = l10n::tr(u"ReelVane 无法启动。");
    if (const auto* folder = dynamic_cast<const platform::DatabasesFolderError*>(&error)) {
        notice.informativeText = l10n::tr(
            u"ReelVane 把你的资料保存在这个文件夹里，但无法创建它：\n{folder}\n\n那里可能有一个同名的文件，或是一个指向不存在位置的链接，也可能你没有在那里写入的权限。请把它移走或修正权限，然后再启动 ReelVane。");
        notice.informativeText.replace(QStringLiteral("{folder}"), folder->folder());
        return notice;
    }
    // A failure the program has no words of its own for: its own text, as the log has it.
    notice.informativeText = l10n::tr(u"启动时出现了问题，ReelVane 已经停止：\n{reason}");
    notice.informativeText.replace(QStringLiteral("{reason}"), QString::fromUtf8(error.what()));
    return notice;
}

void showStartFailure(const std::exception& error) {
    installNoticeTexts();
    const StartFailureNotice notice = startFailureNotice(error);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("ReelVane"), notice.text);
    box.setObjectName(QStringLiteral("start-failure-notice"));
    box.setInformativeText(notice.informativeText);
    // A folder's name is the user's own text: every line is shown as it is, never as markup.
    box.setTextFormat(Qt::PlainText);
    for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(l10n::tr(u"确定"));
    box.exec();
}

bool windowsReachAPerson() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace reelvane::app
