// The interface texts in the user's language: every page passes Simplified-Chinese source texts
// through one lookup chain over the translation tables; runtime messages and texts with counts
// and names have operations of their own.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <exception>

#include "core/l10n/text_language.h"

namespace reelvane::library {
class Tune;
}

namespace reelvane::l10n {

/// The text service of one locale. Immutable and cheap to copy; it holds no tables (they are
/// the installed TextTables, shared by every instance). UI thread.
class AppLocalizations {
public:
    explicit AppLocalizations(QLocale locale);

    /// The instance of zh_CN, answered by `current` until one is installed.
    static AppLocalizations fallback();
    /// The installed instance (the fallback before any `install`).
    static AppLocalizations current();
    /// Makes `localizations` current. When its locale differs from the current one, the
    /// application receives QEvent::LanguageChange, which reaches every widget's `changeEvent`
    /// so it can re-apply its texts.
    static void install(const AppLocalizations& localizations);

    const QLocale& locale() const { return locale_; }
    TextLanguage language() const { return language_; }
    /// The language code of the locale ("en", "zh", "ja", …), canonical.
    QString languageCode() const;
    bool isEnglish() const { return language_ == TextLanguage::english; }

    /// The text of `source` in this locale; never empty unless `source` is. The chain: a
    /// manual key's text; a release-note key's column (not for Simplified Chinese); a legal
    /// key's text; the language's own table (Japanese and Korean fall back to English,
    /// Traditional Chinese never does, Simplified Chinese takes its override table or the
    /// source and ends there); else the runtime translation of the source.
    QString text(QStringView source) const;

    /// An error, warning or notice raised below the screens, in this locale's language.
    QString runtimeMessage(const QString& message) const;
    /// The same for an error object, taken by its `what()` text.
    QString runtimeMessage(const std::exception& error) const;

    /// True when `name`, trimmed, is the default name of a new set list in any language
    /// (exact and case-sensitive).
    static bool isUntitledListName(QStringView name);

    // Counts and positions. English uses the singular for exactly 1; no other language
    // inflects. Numbers are plain decimal, never grouped.
    QString tuneCount(int n) const;
    QString setCount(int n) const;
    QString versionCount(int n) const;
    QString totalCount(int n) const;
    /// The status line's count of warnings not yet dismissed.
    QString noticeCount(int n) const;
    QString repeats(int n) const;
    QString performanceRepeats(int n) const;
    /// The current repeat (from 1) of `count`.
    QString repeatProgress(int repeat, int count) const;
    QString performanceRepeatProgress(int repeat, int count) const;
    /// The tune's place in its set (from 1) of `count` tunes.
    QString tuneProgress(int tune, int count) const;
    /// The queue item (from 1) of `items`, and the tune's ordinal across the queue of `tunes`.
    QString playerQueueProgress(int item, int items, int tune, int tunes) const;
    QString addedTuneVersions(int n) const;
    QString confirmImportSetCount(int n) const;

    // Names and details.
    QString singleTuneHeading(QStringView name) const;
    /// The title a screen shows for `tune`: its own title, or for the placeholder of a missing
    /// tune the placeholder's wording in this language around the file name it keeps.
    QString tuneTitle(const library::Tune& tune) const;
    /// What one item of a queue is, in the singular: a set ("Set") or a single tune ("Tune");
    /// the plain "组曲" and "单曲" are the plural tab labels in English.
    QString itemKind(bool isSet) const;
    /// "Random " and the base in lower case, in this locale's language.
    QString randomSetBaseName(QStringView base) const;
    /// The detail goes through `runtimeMessage`.
    QString scoreUnavailable(const QString& detail) const;
    QString scoreUnavailable(const std::exception& error) const;
    QString libraryLoadFailed(const QString& detail) const;
    QString libraryLoadFailed(const std::exception& error) const;

    // Confirmations.
    QString confirmAddTunesToSet(QStringView name) const;
    QString confirmAddSetToPlaylist(QStringView name) const;
    /// Asked when the play list being edited takes the set `name`.
    QString confirmAddSetToThisPlaylist(QStringView name) const;
    QString confirmDeletePlaylist(QStringView name) const;
    QString confirmDeleteProfile(QStringView name) const;
    QString confirmDeleteImportedTune(QStringView name) const;
    QString confirmRemovePlayerItem(QStringView name) const;
    /// `emptied`: set lists the deletion leaves empty; `usedIn`: set lists holding the set.
    /// With `usedIn` 0 the plain question, whatever `emptied` is.
    QString confirmDeleteSet(QStringView name, int emptied, int usedIn) const;
    /// The detail line of a set entry: repeats, the numbered-notation basis ("auto" shows the
    /// translated automatic choice, anything else "1=" and the basis), the translated rhythm
    /// and the key as given.
    QString setEntryDetails(QStringView key, QStringView basis, int repeats,
                            QStringView rhythm) const;

    // Fixed texts.
    QString practiceIntro() const;
    QString addedAndSavedSet() const;
    QString addedToSet() const;
    QString addedToPlaylist() const;
    QString playlistCreated() const;
    QString deleteProfileTitle() const;
    QString profileNameTitle() const;
    QString confirmClearPlayerQueue() const;
    /// Decided by the language code alone: en, ja and ko have their own; every other locale
    /// looks up "版本信息".
    QString tuneVersionInfo() const;

    bool operator==(const AppLocalizations& other) const { return locale_ == other.locale_; }

private:
    QLocale locale_;
    TextLanguage language_;
};

/// `source` in the current language: `AppLocalizations::current().text(source)`. In QObject
/// classes write `l10n::tr`: a bare `tr` is Qt's own lookup and never reaches these tables.
QString tr(QStringView source);

/// Marks a source text kept in a table or a constant and translated later with `tr`; returns
/// it unchanged.
constexpr QStringView trNoop(QStringView source) { return source; }

}  // namespace reelvane::l10n
