// Random sets: three well-rated tunes of one rhythm with distinct titles and melodies, offered
// by an empty set editor.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <random>

#include "core/state/app_language.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::library {
class Tune;
}

namespace reelvane::state {

class LibraryState;
class SettingsState;

/// The system's first preferred interface language, as the window picks its language from
/// ("C" when the system names none).
QLocale systemInterfaceLocale();

/// The base of a random set's name in `language`: "Random ", "ランダム", "랜덤 ", "隨機" or
/// (otherwise) "随机", followed by the rhythm in lower case. `system` takes the language the
/// interface shows for `systemLocale`: Chinese, Japanese or Korean when it is one of those,
/// else English.
QString randomSetBaseName(AppLanguage language, QStringView rhythm,
                          const QLocale& systemLocale = systemInterfaceLocale());

/// Proposes random sets from the library's eligible tunes: no placeholders, a playback map,
/// and a rating (the user's, else the stars) of at least 4. Nothing is stored or notified.
/// UI thread only.
class RandomSets {
public:
    struct Links {
        LibraryState& library;
        const SettingsState& settings;
    };

    void attach(const Links& links) { links_.emplace(links); }

    /// The rhythms with more than two eligible titles, by lower-cased text; kept until
    /// `invalidateRhythms` (every rating change and every change of the tunes).
    const QStringList& randomSetRhythms();
    void invalidateRhythms() { rhythmsCache_.reset(); }

    /// Three tunes of the rhythm from three title groups, each with a melody of its own, as a
    /// new session for the first tune's rhythm; none when the rhythm has no such three.
    std::optional<set_builder::TradSet> createRandomSet(QStringView rhythm);
    /// The same with the caller's random source (the plain one is seeded afresh each call).
    std::optional<set_builder::TradSet> createRandomSet(QStringView rhythm,
                                                        std::mt19937& source);
    /// How many tunes the last `createRandomSet` compiled.
    int lastCompileCount() const { return lastCompileCount_; }

    /// Equal for versions of one melody, whatever their keys: the intervals from the first
    /// note and the durations of the compiled notes; the ABC body without fields, chord
    /// symbols, comments and blanks when the tune does not compile or has no notes.
    static QString melodyIdentity(const library::Tune& tune);

private:
    bool isEligible(const library::Tune& tune) const;
    const Links& links() const;

    std::optional<Links> links_;
    std::optional<QStringList> rhythmsCache_;
    int lastCompileCount_ = 0;
};

}  // namespace reelvane::state
