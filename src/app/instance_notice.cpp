#include "app/instance_notice.h"

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <exception>

#include "app/desktop_resource_bundle.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"

namespace reelvane::app {

void showInstanceNotAnswering() {
    try {
        l10n::TextTables::install(l10n::TextTables::load(rootBundle()));
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale::system()));
    } catch (const std::exception& error) {
        // The texts stay in their source language.
        qWarning("ReelVane texts for the start notice failed: %s", error.what());
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("ReelVane"),
                    l10n::tr(u"ReelVane 已经打开，但没有响应。"));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(
        l10n::tr(u"为保护你的资料，这次启动不会再打开一个 ReelVane。请稍候再试，或先关闭已打开的 ReelVane。"));
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(l10n::tr(u"确定"));
    box.exec();
}

}  // namespace reelvane::app
