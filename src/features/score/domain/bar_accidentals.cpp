/*
 * Decides which accidental signs a score's pitches show and rewrites the events' ABC text to
 * match. `spellDrawnAccidentals` walks each section's events in order with one `BarAccidentals`,
 * which holds the key's alterations and the signs drawn so far. `spellPitch` compares a pitch with
 * that state and keeps, sets or clears its sign. An event whose pitches changed then goes through
 * `abcTextWithSigns`, which reads the new signs, so it has to run after the spelling. Since
 * earlier notes decide what later ones show, the visiting order is part of the result.
 */
#include "features/score/domain/bar_accidentals.h"

#include "features/score/domain/score_event.h"
#include "features/score/domain/score_pitch.h"
#include "features/score/domain/score_section.h"
#include "features/score/domain/staff_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace reelvane::score {
namespace {

// A letter's position here, C as 0 to B as 6, is also its index in `KeyAlterations`, in the two
// order tables and in diatonic numbers, so the order can't be changed alone.
constexpr QStringView kLetters = u"CDEFGAB";
// Letter indices of a signature's sharps (F C G D A E B) and flats (B E A D G C F).
constexpr std::array<int, 7> kSharpOrder = {3, 0, 4, 1, 5, 2, 6};
constexpr std::array<int, 7> kFlatOrder = {6, 2, 5, 1, 4, 0, 3};

// Looks at the first character only, in either case; -1 means no note letter.
int letterIndex(QStringView step) {
    if (step.isEmpty()) return -1;
    return static_cast<int>(kLetters.indexOf(step.front().toUpper()));
}

/// The ABC accidental prefix that writes an alteration.
QString abcPrefixFor(int alter) {
    switch (alter) {
        case 2:
            return QStringLiteral("^^");
        case 1:
            return QStringLiteral("^");
        case 0:
            return QStringLiteral("=");
        case -1:
            return QStringLiteral("_");
        case -2:
            return QStringLiteral("__");
        default:
            return {};
    }
}

bool isAccidentalChar(QChar c) { return c == u'^' || c == u'_' || c == u'='; }

/// Signs of one pitch (a note's or a grace note's) in the bar: `tied` notes show none.
void spellPitch(ScorePitch& pitch, BarAccidentals& bar, bool tied) {
    const int diatonic = pitchDiatonic(pitch);
    // A tied note leaves the bar's state alone. In C major an F sharp tied over the bar line shows
    // no sign, and a later untied F sharp in that bar still gets its own.
    if (tied || letterIndex(pitch.step) < 0) {
        pitch.accidental.clear();
        return;
    }
    // A sign that already agrees with the pitch stays, even where the bar would read the same
    // without it. A missing or contradicting one is decided afresh below.
    const std::optional<int> written = alterationOfSymbol(pitch.accidental);
    if (written && *written == pitch.alter) {
        bar.remember(diatonic, pitch.alter);
        return;
    }
    const std::optional<int> sign = bar.signFor(diatonic, pitch.alter);
    pitch.accidental = sign ? accidentalSymbolFor(*sign) : QString();
}

/// Whether `pitch` of an event continues a tie from `previous`: same note, tied over.
bool tiedFrom(const ScoreEvent* previous, const ScorePitch& pitch) {
    if (!previous || !previous->tieToNext || previous->isRest) return false;
    return std::any_of(previous->pitches.begin(), previous->pitches.end(),
                       [&pitch](const ScorePitch& other) {
                           // Sound and staff position must both match, since F sharp and G flat
                           // share a MIDI number but are different notes on the staff.
                           return other.midi == pitch.midi &&
                                  pitchDiatonic(other) == pitchDiatonic(pitch);
                       });
}

}  // namespace

KeyAlterations drawnKeyAlterations(QStringView key) {
    KeyAlterations alterations{};
    for (const StaffKeySign& sign : staffKeySignature(key)) {
        const int index = letterIndex(sign.step);
        if (index >= 0) alterations[static_cast<std::size_t>(index)] = sign.symbol == u"♯" ? 1 : -1;
    }
    return alterations;
}

// Positive counts are sharps and negative ones flats, capped at seven: 2 raises F and C, -3 lowers
// B, E and A, and 0 leaves all letters natural.
KeyAlterations keyAlterationsForCount(int count) {
    KeyAlterations alterations{};
    const int shown = std::min(std::abs(count), 7);
    const std::array<int, 7>& order = count > 0 ? kSharpOrder : kFlatOrder;
    for (int i = 0; i < shown; ++i)
        alterations[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])] = count > 0 ? 1 : -1;
    return alterations;
}

// A sign drawn earlier in the bar wins over the key, but just at its own octave, because the
// lookup uses the full diatonic number.
int BarAccidentals::reads(int diatonic) const {
    const auto drawn = drawn_.find(diatonic);
    if (drawn != drawn_.end()) return drawn->second;
    // `%` keeps the sign of a negative number, so the second step brings it back into 0 to 6: -1,
    // the B of octave -1, becomes 6.
    const int letter = ((diatonic % 7) + 7) % 7;
    return key_[static_cast<std::size_t>(letter)];
}

// Changes the state as well as answering, so call it once per pitch shown. With F sharp in the
// key, a first F natural answers 0, a second at the same octave answers none, and a following F
// sharp answers 1.
std::optional<int> BarAccidentals::signFor(int diatonic, int alter) {
    if (reads(diatonic) == alter) return std::nullopt;
    drawn_[diatonic] = alter;
    return alter;
}

QString accidentalSymbolFor(int alter) {
    switch (alter) {
        case 2:
            return QStringLiteral("𝄪");
        case 1:
            return QStringLiteral("♯");
        case 0:
            return QStringLiteral("♮");
        case -1:
            return QStringLiteral("♭");
        case -2:
            return QStringLiteral("𝄫");
        default:
            return {};
    }
}

// None means no recognised sign, which differs from 0, a written natural.
std::optional<int> alterationOfSymbol(QStringView symbol) {
    if (symbol == u"♯" || symbol == u"#") return 1;
    if (symbol == u"♭" || symbol == u"b") return -1;
    if (symbol == u"♮" || symbol == u"n") return 0;
    if (symbol == u"𝄪" || symbol == u"##" || symbol == u"x") return 2;
    if (symbol == u"𝄫" || symbol == u"bb") return -2;
    return std::nullopt;
}

// Gives consecutive staff steps consecutive numbers: C4 is 28, B4 is 34 and C5 is 35. An unknown
// letter counts as C, so `spellPitch` checks the letter itself.
int pitchDiatonic(const ScorePitch& pitch) {
    return 7 * pitch.octave + std::max(letterIndex(pitch.step), 0);
}

void spellDrawnAccidentals(std::vector<ScoreEvent>& events,
                           const std::vector<ScoreSection>& sections) {
    for (const ScoreSection& section : sections) {
        const int end = std::min<int>(section.endEventIndex, static_cast<int>(events.size()));
        // State and `previous` start anew in each section, so neither signs nor ties carry across
        // its border.
        BarAccidentals bar;
        std::optional<double> measureStart;
        QString key;
        const ScoreEvent* previous = nullptr;
        for (int i = std::max(section.firstEventIndex, 0); i < end; ++i) {
            ScoreEvent& event = events[static_cast<std::size_t>(i)];
            const QString eventKey = event.key.value_or(section.key);
            // A bar is recognised by its start quarter, with a small tolerance for rounding; a key
            // change within a bar also starts afresh.
            if (!measureStart || std::abs(*measureStart - event.measureStartQuarter) > 0.001 ||
                eventKey != key) {
                if (!measureStart || eventKey != key)
                    bar.setKey(drawnKeyAlterations(eventKey));
                else
                    bar.clear();
                measureStart = event.measureStartQuarter;
                key = eventKey;
            }
            const std::vector<ScorePitch> before = event.pitches;
            // Signs are settled in reading order, graces before, the note, then graces after, so a
            // sign on a grace note counts for the note that follows.
            for (ScoreGraceNote& grace : event.graceNotes) spellPitch(grace.pitch, bar, false);
            if (!event.isRest) {
                for (ScorePitch& pitch : event.pitches) spellPitch(pitch, bar, tiedFrom(previous, pitch));
            }
            for (ScoreGraceNote& grace : event.graceNotesAfter) spellPitch(grace.pitch, bar, false);
            // Changed grace notes alone don't cause a rewrite, as the text's grace groups are
            // copied unaltered anyway.
            if (event.pitches != before) event.abcText = abcTextWithSigns(event.abcText, event.pitches);
            previous = &event;
        }
    }
}

// Takes the text of one event. Each pitch is used for at most one note, so a doubled note in a
// chord takes its signs from separate entries.
QString abcTextWithSigns(const QString& abcText, const std::vector<ScorePitch>& pitches) {
    std::vector<bool> used(pitches.size(), false);
    QString out;
    out.reserve(abcText.size() + 2);
    const qsizetype n = abcText.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = abcText[i];
        // Chord symbols, annotations, decorations and grace groups are copied as written.
        const auto copyThrough = [&](QChar close) {
            const qsizetype found = abcText.indexOf(close, i + 1);
            // Without a closing character the rest of the text is copied, which also ends the
            // loop.
            const qsizetype stop = found < 0 ? n : found + 1;
            out += abcText.mid(i, stop - i);
            i = stop;
        };
        if (c == u'"') {
            copyThrough(u'"');
            continue;
        }
        if (c == u'!' || c == u'+') {
            copyThrough(c);
            continue;
        }
        if (c == u'{') {
            copyThrough(u'}');
            continue;
        }
        // An inline field such as `[K:G]` is skipped whole, or its letters would be read as notes.
        // A chord such as `[CEG]` has no colon there, so its notes are handled one by one.
        if (c == u'[' && i + 2 < n && abcText[i + 1].isLetter() && abcText[i + 2] == u':') {
            copyThrough(u']');
            continue;
        }
        // A note: its written signs, its letter and its octave marks.
        qsizetype letterAt = i;
        while (letterAt < n && isAccidentalChar(abcText[letterAt])) ++letterAt;
        if (letterAt < n && kLetters.contains(abcText[letterAt].toUpper()) &&
            abcText[letterAt].unicode() < 0x80) {
            const QChar letter = abcText[letterAt];
            // Capitals start at octave 4 and small letters at 5, then each mark shifts by one:
            // `c'` is 6 and `C,` is 3.
            int octave = letter.isLower() ? 5 : 4;
            qsizetype after = letterAt + 1;
            while (after < n && (abcText[after] == u'\'' || abcText[after] == u',')) {
                octave += abcText[after] == u'\'' ? 1 : -1;
                ++after;
            }
            const QString step(letter.toUpper());
            std::optional<std::size_t> match;
            for (std::size_t k = 0; k < pitches.size(); ++k) {
                if (!used[k] && pitches[k].step.compare(step, Qt::CaseInsensitive) == 0 &&
                    pitches[k].octave == octave) {
                    match = k;
                    break;
                }
            }
            if (match) {
                used[*match] = true;
                const std::optional<int> sign = alterationOfSymbol(pitches[*match].accidental);
                // A pitch with no sign drops the written one, so `^F` becomes `F` once its
                // accidental is cleared.
                out += sign ? abcPrefixFor(*sign) : QString();
            } else {
                // A note that matches no remaining pitch keeps its signs as written.
                out += abcText.mid(i, letterAt - i);
            }
            out += abcText.mid(letterAt, after - letterAt);
            i = after;
            continue;
        }
        // Sign characters with no note letter behind them pass through unchanged.
        if (letterAt > i) {
            out += abcText.mid(i, letterAt - i);
            i = letterAt;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace reelvane::score
