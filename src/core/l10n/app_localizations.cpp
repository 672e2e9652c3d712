/*
 * Turns Simplified-Chinese source texts into the text of one locale by trying the translation
 * tables in a fixed order. One shared instance sits behind `installed()`: `install` replaces it,
 * `current` copies it and the free `tr` reads through it. An instance keeps its locale and the
 * language derived from it, while the tables are fetched anew for each lookup. A new locale is
 * stored first and announced afterwards, so texts fetched in response already use it.
 */
#include "core/l10n/app_localizations.h"

#include <QCoreApplication>
#include <QEvent>

#include <array>
#include <utility>

#include "core/l10n/legal_translations.h"
#include "core/l10n/manual_translations.h"
#include "core/l10n/runtime_messages.h"
#include "core/l10n/text_tables.h"

namespace reelvane::l10n {
namespace {

// Returns a mutable reference so that `install` can assign through it. The static is built on the
// first call, so no initialisation order has to be arranged.
AppLocalizations& installed() {
    static AppLocalizations localizations = AppLocalizations::fallback();
    return localizations;
}

/// The language's own tables, step 4 of the chain; none when they have no text.
const QString* languageTableText(const TextRow& row, TextLanguage language) {
    switch (language) {
        case TextLanguage::japanese:
        case TextLanguage::korean:
            if (const QString* own = row.in(language)) return own;
            return row.in(TextLanguage::english);
        // Traditional Chinese gets null here when its column has no text, and `text` then moves on
        // to the runtime translation.
        default:
            return row.in(language);
    }
}

}  // namespace

// `language_` is computed from `locale_`, so `locale_` must stay declared first in the class:
// members initialise in declaration order.
AppLocalizations::AppLocalizations(QLocale locale)
    : locale_(std::move(locale)), language_(textLanguage(locale_)) {}

AppLocalizations AppLocalizations::fallback() {
    return AppLocalizations(
        QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
}

AppLocalizations AppLocalizations::current() { return installed(); }

void AppLocalizations::install(const AppLocalizations& localizations) {
    if (installed() == localizations) return;
    // Assigned before the event goes out, because sendEvent runs the handlers before it returns
    // and those calling `tr` must get the new texts.
    installed() = localizations;
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(application, &change);
    }
}

QString AppLocalizations::languageCode() const {
    return QLocale::languageToCode(locale_.language());
}

QString AppLocalizations::text(QStringView source) const {
    // Held for the whole lookup: the row and text pointers below point into these tables and must
    // not outlive them.
    const std::shared_ptr<const TextTables> tables = TextTables::current();
    if (std::optional<QString> manual = manualTranslation(*tables, locale_, source)) {
        return *manual;
    }
    if (language_ != TextLanguage::simplifiedChinese) {
        if (const TextRow* row = tables->releaseNoteRow(source)) {
            if (const QString* note = row->in(language_)) return *note;
        }
    }
    if (std::optional<QString> legal = legalTranslation(*tables, locale_, source)) return *legal;
    if (const TextRow* row = tables->languageRow(source)) {
        if (const QString* text = languageTableText(*row, language_)) return *text;
    }
    if (language_ == TextLanguage::simplifiedChinese) return source.toString();
    return l10n::runtimeMessage(*tables, language_, source.toString());
}

QString AppLocalizations::runtimeMessage(const QString& message) const {
    return l10n::runtimeMessage(*TextTables::current(), language_, message);
}

QString AppLocalizations::runtimeMessage(const std::exception& error) const {
    return runtimeMessage(errorText(error));
}

bool AppLocalizations::isUntitledListName(QStringView name) {
    static constexpr std::array<QStringView, 10> kUntitled = {u"未命名播单",
                                                              u"未命名播單",
                                                              u"未命名播放列表",
                                                              u"未命名播放清單",
                                                              u"Untitled Playlist",
                                                              u"Untitled Setlist",
                                                              u"名称未設定のプレイリスト",
                                                              u"名称未設定のセットリスト",
                                                              u"이름 없는 플레이리스트",
                                                              u"이름 없는 세트리스트"};
    const QStringView trimmed = name.trimmed();
    for (QStringView untitled : kUntitled) {
        if (trimmed == untitled) return true;
    }
    return false;
}

QString tr(QStringView source) { return installed().text(source); }

}  // namespace reelvane::l10n
