#include "features/score/domain/bar_accidentals.h"

#include "features/score/domain/score_event.h"
#include "features/score/domain/score_section.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::score::bar_accidentals_tests {
namespace {

ScorePitch pitchOf(const char* step, int octave, int alter, const char* sign = "") {
    static constexpr std::array<int, 7> semitones = {0, 2, 4, 5, 7, 9, 11};
    const int letter = static_cast<int>(QStringLiteral("CDEFGAB").indexOf(QLatin1String(step)));
    return ScorePitch{12 * (octave + 1) + semitones[static_cast<std::size_t>(letter)] + alter,
                      QString::fromLatin1(step), octave, alter, QString::fromUtf8(sign)};
}

ScoreEvent eventOf(double measureStart, std::vector<ScorePitch> pitches, const char* abc,
                   bool tieToNext = false) {
    ScoreEvent event;
    event.measureStartQuarter = measureStart;
    event.pitches = std::move(pitches);
    event.abcText = QString::fromLatin1(abc);
    event.tieToNext = tieToNext;
    return event;
}

// A bar remembers the signs drawn in it over its key signature, and a new bar or key forgets.
TEST(BarAccidentals, ASignHoldsForTheRestOfItsBarOverTheKey) {
    BarAccidentals bar(keyAlterationsForCount(2));  // F and C sharp
    const int f5 = 7 * 5 + 3;
    const int f4 = 7 * 4 + 3;
    EXPECT_EQ(bar.signFor(f5, 1), std::nullopt);
    EXPECT_EQ(bar.signFor(f5, 0), 0);
    EXPECT_EQ(bar.signFor(f5, 0), std::nullopt);
    EXPECT_EQ(bar.reads(f4), 1);  // another octave keeps the key's sharp
    bar.clear();
    EXPECT_EQ(bar.reads(f5), 1);
    bar.setKey(keyAlterationsForCount(-1));
    EXPECT_EQ(bar.reads(7 * 4 + 6), -1);  // B flat
    EXPECT_EQ(drawnKeyAlterations(u"Bb"), keyAlterationsForCount(-2));
    EXPECT_EQ(drawnKeyAlterations(u"Em"), keyAlterationsForCount(1));
}

// Signs set from the pitches over each drawn bar: the sign a head needs, none on a tied head or
// one that reads right, a written sign that agrees kept; the ABC text follows.
TEST(BarAccidentals, EachDrawnBarGetsTheSignsItsHeadsNeed) {
    std::vector<ScoreEvent> events = {
        eventOf(0, {pitchOf("B", 4, 1, "♯")}, "^B2"),
        eventOf(2, {pitchOf("B", 4, 1)}, "\"A\"!trill!B2"),  // a new drawn bar: needs its sharp
        eventOf(2, {pitchOf("B", 4, 0)}, "B,2"),             // B4 is written "B"; "B," does not match
        eventOf(4, {pitchOf("F", 4, 0, "♮")}, "=F2"),        // a natural the key (C) makes anyway
        eventOf(4, {pitchOf("G", 4, 1, "♯")}, "^G2", true),
        eventOf(6, {pitchOf("G", 4, 1, "♯")}, "^G2"),  // tied over: no sign
        eventOf(6, {pitchOf("G", 4, 1)}, "G2"),        // reads natural after the tied head
        eventOf(6, {pitchOf("C", 5, 0), pitchOf("E", 5, -1)}, "[c_e]"),
    };
    ScoreSection section;
    section.key = QStringLiteral("C");
    section.firstEventIndex = 0;
    section.endEventIndex = static_cast<int>(events.size());
    spellDrawnAccidentals(events, {section});
    const std::vector<QString> signs = {"♯", "♯", "♮", "♮", "♯", "", "♯", ""};
    for (std::size_t i = 0; i < signs.size(); ++i)
        EXPECT_EQ(events[i].pitches.front().accidental, signs[i]) << i;
    EXPECT_EQ(events[7].pitches[1].accidental, QStringLiteral("♭"));
    EXPECT_EQ(events[1].abcText, QStringLiteral("\"A\"!trill!^B2"));
    EXPECT_EQ(events[2].abcText, QStringLiteral("B,2"));
    EXPECT_EQ(events[5].abcText, QStringLiteral("G2"));
    EXPECT_EQ(events[6].abcText, QStringLiteral("^G2"));
    EXPECT_EQ(events[7].abcText, QStringLiteral("[c_e]"));
}

}  // namespace
}  // namespace reelvane::score::bar_accidentals_tests
