/*
 * Shows a modal warning in a start that has no application state to take its language from. The
 * stored language is peeked from the preference file, the text tables and localisation are
 * installed, and only then is the box filled, because tr() is evaluated as each text is set.
 */
#include "app/instance_notice.h"

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <exception>
#include <variant>

#include "app/desktop_resource_bundle.h"
#include "core/config/json_preference_store.h"
#include "core/config/preference_keys.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/state/app_language.h"
#include "features/home/presentation/app_locale.h"

namespace reelvane::app {

QLocale instanceNoticeLocale(const QString& preferencesPath,
                             const std::optional<QLocale>& systemPreferred) {
    const QMap<QString, config::PreferenceValue> stored =
        config::JsonPreferenceStore::peek(preferencesPath);
    std::optional<QString> language;
    const auto found = stored.constFind(QString::fromLatin1(config::keys::language));
    // A value of another kind counts as none, as at the first start.
    if (found != stored.constEnd()) {
        if (const auto* text = std::get_if<QString>(&found.value())) language = *text;
    }
    // With no stored language this still runs, and the system's preferred locale is considered in
    // this last step.
    return home::resolveAppLocale(
        home::requestedLocale(state::appLanguageFromStorage(language)), systemPreferred);
}

void installNoticeTexts() {
    // Nothing derived from std::exception leaves this block, so unreadable texts do not keep the
    // notice from showing.
    try {
        l10n::TextTables::install(l10n::TextTables::load(rootBundle()));
        l10n::AppLocalizations::install(l10n::AppLocalizations(instanceNoticeLocale(
            config::JsonPreferenceStore::defaultFilePath(), home::systemPreferredLocale())));
    } catch (const std::exception& error) {
        // The texts stay in their source language.
        qWarning("ReelVane texts for the start notice failed: %s", error.what());
    }
}

void showInstanceNotAnswering() {
    installNoticeTexts();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("ReelVane"),
                    l10n::tr(u"ReelVane 已经打开，但没有响应。"));
    // Qt would otherwise guess the format from the content; plain text shows markup-like
    // characters in a translation as they are.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(
        l10n::tr(u"为保护你的资料，这次启动不会再打开一个 ReelVane。请稍候再试，或先关闭已打开的 ReelVane。"));
    box.setStandardButtons(QMessageBox::Ok);
    // button() finds the button only after setStandardButtons has made it. The explicit label
    // replaces the one Qt supplies, so it follows the program's language.
    box.button(QMessageBox::Ok)->setText(l10n::tr(u"确定"));
    box.exec();
}

}  // namespace reelvane::app
