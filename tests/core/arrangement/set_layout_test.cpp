/*
 * Lays out whole sets from compiled fixture tunes and checks the resulting segments, notes, timing
 * maps and closing chord. The helpers form a short pipeline: entry compiles a tune, a test may
 * then edit its JSON, and layOut turns the same entry list into both the sources and the TradSet,
 * so that the two stay in step. Positions and lengths are in quarters. The closing chord is on by
 * default, so tests about joins and plain lengths switch it off through the options.
 */
#include "core/arrangement/set_layout.h"

#include "core/arrangement/abc_fixture.h"
#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/performance/correlated_human_timing.h"
#include "core/performance/ensemble_touch_plan.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace reelvane::arrangement::detail {
namespace {

using Json = nlohmann::ordered_json;
using set_builder::SetEntry;
using set_builder::TradSet;

/// One set entry with its compiled source, which a test may change before laying out.
struct Entry {
    library::Tune tune;
    Json source;
    // Two repeats are the default, so a test that passes no count also covers the join between
    // them.
    int repeats = 2;
    QString id = {};
};

Entry entry(const char* file, int repeats = 2, const char* id = nullptr) {
    // The tune and its compiled source come from the same fixture; editing the source afterwards
    // leaves the tune untouched.
    const library::Tune tune = testing::fixtureTune(QString::fromLatin1(file));
    return {tune, testing::compiledMap(tune), repeats,
            id != nullptr ? QString::fromLatin1(id) : QString()};
}

TradSet setOf(const std::vector<Entry>& entries, int lead, std::vector<int> accompaniment,
              const std::function<void(TradSet::Fields&)>& adjust = {}) {
    TradSet::Fields f;
    for (const Entry& e : entries) {
        SetEntry::Fields ef;
        ef.tune = e.tune;
        ef.repeats = e.repeats;
        // An empty id is not passed on, so that the entry keeps whatever id SetEntry gives it by
        // default.
        if (!e.id.isEmpty()) ef.entryId = e.id;
        f.entries.emplace_back(ef);
    }
    f.leadInstrumentProgram = lead;
    f.accompanimentPrograms = std::move(accompaniment);
    // The adjustment runs last and can override any field set above. The check is needed because
    // calling an empty std::function throws.
    if (adjust) adjust(f);
    return TradSet(f);
}

ScoreSources sourcesOf(const std::vector<Entry>& entries) {
    ScoreSources sources;
    // The JSON is copied into shared storage, so later edits to the Entry do not reach a layout
    // already made. Source i must belong to entry i.
    for (const Entry& e : entries) sources.push_back(std::make_shared<const Json>(e.source));
    return sources;
}

SetLayout layOut(const std::vector<Entry>& entries, int lead, std::vector<int> accompaniment,
                 ArrangementOptions options = {},
                 const std::function<void(TradSet::Fields&)>& adjust = {}) {
    return layOutSet(sourcesOf(entries), setOf(entries, lead, std::move(accompaniment), adjust), 7,
                     options);
}

// Returns a reference into the entry's own JSON, so erasing or changing a part here alters what
// the next layOut call sees. The keys are program numbers as text, such as "78".
Json& strumParts(Entry& e) { return e.source["runtime"]["guitars"]["strum"]["parts"]; }

std::vector<RuntimeNote> endingNotes(const SetLayout& layout, int program) {
    std::vector<RuntimeNote> out;
    for (const RuntimeNote& note : layout.runtimeNotes.at(program)) {
        if (note.ending()) out.push_back(note);
    }
    return out;
}

// Passes when the call throws the given error type. A non-empty message must match the whole text;
// an empty one leaves it unchecked. An exception of another type is not caught here and fails the
// test through GoogleTest.
template <class Error>
void expectFailure(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        // Records the failure without throwing, so the catch below does not swallow it.
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        if (!message.empty()) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

TEST(SetLayoutTest, MalformedInputFailsWithItsError) {
    const Entry reel = entry("plain_reel.abc");
    const std::vector<Entry> three{reel, reel, reel};
    expectFailure<ArgumentError>(
        [&] {
            // Two sources for three entries: the counts have to agree before any entry is laid
            // out.
            layOutSet(sourcesOf({reel, reel}), setOf(three, 78, {}), 7);
        },
        "Every Set entry requires one PC score source.");

    Entry noWhistle = reel;
    // The part is erased from a copy, so the reel stays intact for the cases that follow.
    strumParts(noWhistle).erase("78");
    expectFailure<StateError>([&] { layOut({noWhistle}, 78, {}); },
                              "Runtime PC part 78 is missing for Layout Plain Reel.");

    Entry noPiano = reel;
    // The piano has its own message, separate from the one for a missing lead part.
    strumParts(noPiano).erase("0");
    expectFailure<StateError>([&] { layOut({noPiano}, 78, {0}); },
                              "Runtime PC piano part is missing for Layout Plain Reel.");

    for (const char* key : {"duration", "runtime"}) {
        Entry broken = reel;
        // These cases check the error type alone, as the message is passed empty.
        broken.source.erase(key);
        expectFailure<TypeError>([&] { layOut({broken}, 78, {}); }, {});
    }
    Entry noParts = reel;
    noParts.source["runtime"]["guitars"]["strum"].erase("parts");
    expectFailure<TypeError>([&] { layOut({noParts}, 78, {}); }, {});
}

TEST(SetLayoutTest, EntriesNumberTheirNotesFromTheirStableIdWhereverTheyStand) {
    // The serial base keeps the low 31 bits of this hash and multiplies them by a million:
    // 3223929106 - 2^31 = 1076445458, hence 1076445458000000 on the next line. An entry thus has a
    // million serials before it could run into the following base.
    EXPECT_EQ(hashes::fnv1a32(QStringView(u"tune-1#0")), 3223929106u);
    EXPECT_EQ(serialBase(u"tune-1#0"), 1'076'445'458'000'000);

    const Entry first = entry("plain_reel.abc", 1, "tune-1#0");
    const Entry second = entry("short_end_reel.abc", 1, "tune-2#0");
    // Both orders must give the same bases, since the numbers depend on the id and not on the
    // position in the set.
    for (const auto& order :
         {std::vector<Entry>{first, second}, std::vector<Entry>{second, first}}) {
        const SetLayout layout = layOut(order, 78, {});
        std::map<std::int64_t, std::int64_t> lowestByBase;
        for (const RuntimeNote& note : layout.runtimeNotes.at(78)) {
            // Integer division clears the last six digits, which leaves the base of the entry the
            // note belongs to.
            const std::int64_t base = note.serial() / 1'000'000 * 1'000'000;
            const auto it = lowestByBase.find(base);
            if (it == lowestByBase.end() || note.serial() < it->second) {
                lowestByBase[base] = note.serial();
            }
        }
        // The lowest serial under each base equals the base, so counting starts afresh at zero for
        // each entry.
        EXPECT_EQ(lowestByBase, (std::map<std::int64_t, std::int64_t>{
                                    {serialBase(u"tune-1#0"), serialBase(u"tune-1#0")},
                                    {serialBase(u"tune-2#0"), serialBase(u"tune-2#0")}}));
    }
}

TEST(SetLayoutTest, RepeatsJoinWithoutHolesAndGapsBelongToTheRepeatBefore) {
    // The pickup plays once at the start; the full last bar drops it on the repeat.
    const SetLayout pickup = layOut({entry("pickup_reel.abc")}, 78, {}, {.includeEnding = false});
    ASSERT_EQ(pickup.segments.size(), 2u);
    EXPECT_EQ(pickup.segments[0].startQuarter(), 0.0);
    EXPECT_EQ(pickup.segments[0].sourceStartQuarter(), 0.0);
    // The second segment reads its source from quarter 1.0, past the one-quarter pickup, and still
    // begins where the first one ends.
    EXPECT_EQ(pickup.segments[1].sourceStartQuarter(), 1.0);
    EXPECT_EQ(pickup.segments[1].startQuarter(), pickup.segments[0].endQuarter());

    // A short last bar (31 quarters) is completed by a one-quarter gap before the repeat.
    const SetLayout gap = layOut({entry("short_end_reel.abc"), entry("plain_reel.abc", 1)}, 78, {},
                                 {.includeEnding = false});
    // Two repeats of the short reel and one of the plain reel.
    ASSERT_EQ(gap.segments.size(), 3u);
    EXPECT_EQ(gap.segments[0].endQuarter(), 32.0);
    EXPECT_EQ(gap.segments[1].startQuarter(), 32.0);
    // The second repeat is completed to 32 quarters as well, so the next tune begins at 64 and not
    // at 63.
    EXPECT_EQ(gap.segments[1].endQuarter(), 64.0);
    EXPECT_EQ(gap.segments[2].startQuarter(), 64.0);
    for (std::size_t i = 1; i < gap.segments.size(); ++i) {
        EXPECT_EQ(gap.segments[i].startQuarter(), gap.segments[i - 1].endQuarter());
    }
}

TEST(SetLayoutTest, AnArpeggioSetIsLaidOutAsTheStrumSet) {
    const std::vector<Entry> entries{entry("plain_reel.abc"), entry("pickup_reel.abc")};
    const SetLayout strum = layOut(entries, 78, {24, 0, -1});
    const SetLayout arpeggio = layOut(entries, 78, {24, 0, -1}, {},
                                      [](TradSet::Fields& f) { f.guitarStyle = "arpeggio"; });
    // The layout carries a set changed to the strum style, so later readers should take the style
    // from the layout's set, not from the one passed in.
    EXPECT_EQ(arpeggio.set.guitarStyle(), "strum");
    EXPECT_EQ(arpeggio.runtimeNotes, strum.runtimeNotes);
    EXPECT_EQ(arpeggio.segments, strum.segments);
    EXPECT_EQ(arpeggio.texturePlan.events(), strum.texturePlan.events());
    EXPECT_EQ(arpeggio.durationMilliseconds, strum.durationMilliseconds);
    // Makes sure the equal note lists above really contain guitar notes.
    EXPECT_FALSE(strum.runtimeNotes.at(24).empty());
}

TEST(SetLayoutTest, AFiddleLeadReadsTheWhistlePartThroughTheReelDuplets) {
    Entry reel = entry("plain_reel.abc", 1);
    // Without a fiddle part of its own, the notes for 110 can come from the whistle part alone.
    strumParts(reel).erase("110");
    const SetLayout layout = layOut({reel}, 110, {}, {.includeEnding = false});
    const std::vector<RuntimeNote>& notes = layout.runtimeNotes.at(110);
    const auto duplet = std::find_if(notes.begin(), notes.end(),
                                     [](const RuntimeNote& n) { return n.fromReelDuplet(); });
    ASSERT_NE(duplet, notes.end());
    // Checked before the next line looks at the following note.
    ASSERT_NE(duplet + 1, notes.end());
    // The triplet's middle note is absent: it took a serial and made no note.
    EXPECT_TRUE((duplet + 1)->fromReelDuplet());
    EXPECT_EQ((duplet + 1)->serial(), duplet->serial() + 2);
    EXPECT_DOUBLE_EQ(duplet->duration(), 0.5);
    // One repeat without an ending makes the counts comparable: the triplet's three notes become
    // two, and the rest carry over one for one.
    EXPECT_EQ(notes.size(), strumParts(reel)["78"].size() - 1);
}

TEST(SetLayoutTest, ABodhranStrokeBeforeItsRepeatIsDroppedButKeepsItsSerial) {
    // The pickup bar counted as bar 0, so the drum plays it; the repeat leaves it out.
    Entry reel = entry("pickup_reel.abc");
    // Renumbers the pickup bar in the compiled source before layout.
    reel.source["runtime"]["guitars"]["strum"]["bar_grid"][0]["number"] = 0;
    const SetLayout layout = layOut({reel}, 78, {-1});
    ASSERT_GE(layout.segments.size(), 2u);
    const double secondStart = layout.segments[1].startQuarter();
    const auto countIn = [&](int program, double from, double to) {
        // Counts notes in a half-open range, so a note exactly on the second repeat's start
        // belongs to the second repeat. Ending notes are left out.
        return std::count_if(layout.runtimeNotes.at(program).begin(),
                             layout.runtimeNotes.at(program).end(), [&](const RuntimeNote& n) {
                                 return !n.ending() && n.start() >= from && n.start() < to;
                             });
    };
    const double end = layout.scoreEndBeforeCadence;
    // Whistle, then bodhrán, in each repeat: the counter before the second repeat's drum.
    const std::int64_t counter = serialBase(layout.set.stableEntryId(0)) +
                                 countIn(78, 0.0, secondStart) + countIn(-1, 0.0, secondStart) +
                                 countIn(78, secondStart, end);
    std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
    for (const RuntimeNote& note : layout.runtimeNotes.at(-1)) {
        // Skips the first repeat's strokes, which have lower serials, and the closing stroke.
        if (note.ending() || note.serial() < counter) continue;
        // Allows a thousandth of a quarter of slack before the repeat's start.
        EXPECT_GE(note.start(), secondStart - 0.001);
        lowest = std::min(lowest, note.serial());
    }
    // Strictly greater means that the serial at the counter went to the dropped stroke. If
    // dropping freed its serial, the lowest would equal the counter.
    EXPECT_GT(lowest, counter);
}

TEST(SetLayoutTest, WithoutTheEndingTheLastRepeatTakesTheTerminalGap) {
    const SetLayout layout =
        layOut({entry("short_end_reel.abc")}, 78, {24, -1}, {.includeEnding = false});
    EXPECT_FALSE(layout.endingStart.has_value());
    EXPECT_TRUE(layout.endingChordPitchClasses.empty());
    for (const auto& [program, notes] : layout.runtimeNotes) {
        EXPECT_TRUE(std::none_of(notes.begin(), notes.end(),
                                 [](const RuntimeNote& n) { return n.ending(); }));
    }
    // Two repeats of 31 quarters, each completed by one quarter, give 64. The gap is therefore
    // filled after the last repeat too.
    EXPECT_EQ(layout.segments.back().endQuarter(), 64.0);
    EXPECT_EQ(layout.scoreEndBeforeCadence, 64.0);
}

TEST(SetLayoutTest, TheEndingHoldsTwoBarsAfterTheLastRepeat) {
    const SetLayout layout = layOut({entry("plain_reel.abc")}, 78, {});
    ASSERT_TRUE(layout.endingStart.has_value());
    EXPECT_EQ(*layout.endingStart, 64.0);
    EXPECT_EQ(layout.scoreEndBeforeCadence, 64.0);
    // The last segment and the last tempo span both stretch over the two closing bars: 64 + 8 =
    // 72.
    EXPECT_EQ(layout.segments.back().endQuarter(), 72.0);
    EXPECT_EQ(layout.tempoMap.spans().back().endQuarter(), 72.0);
    // The length in milliseconds is taken from the tempo map at the very end and rounded to the
    // nearest integer.
    EXPECT_EQ(layout.durationMilliseconds, std::llround(layout.tempoMap.millisecondsAt(72.0)));
    EXPECT_FALSE(layout.endingChordPitchClasses.empty());

    // A solo whistle holds one note for the two bars, as the lead at 90 - 3.
    const std::vector<RuntimeNote> whistle = endingNotes(layout, 78);
    ASSERT_EQ(whistle.size(), 1u);
    // A whistle has an attack offset of 0 ms, so its note starts exactly on the ending.
    EXPECT_EQ(whistle[0].start(), 64.0);
    EXPECT_EQ(whistle[0].duration(), 8.0);
    EXPECT_EQ(whistle[0].kind(), "n");
    EXPECT_EQ(whistle[0].velocity(), 87);
    EXPECT_EQ(whistle[0].pitches().size(), 1u);
}

TEST(SetLayoutTest, WithoutAMelodicPitchThereIsNoEnding) {
    Entry silent = entry("plain_reel.abc");
    for (const char* key : {"78", "0"}) {
        // The notes keep their timing and lose their pitches, so the layout still has its full 64
        // quarters but nothing to build a chord from.
        for (Json& note : strumParts(silent)[key]) note["p"] = Json::array();
    }
    const SetLayout layout = layOut({silent}, 78, {});
    EXPECT_FALSE(layout.endingStart.has_value());
    EXPECT_TRUE(endingNotes(layout, 78).empty());
    EXPECT_EQ(layout.segments.back().endQuarter(), 64.0);
    EXPECT_EQ(layout.durationMilliseconds, std::llround(layout.tempoMap.millisecondsAt(64.0)));
}

TEST(SetLayoutTest, TheEnsembleClosesWithRolledGuitarPianoHandsAndOneDrumStroke) {
    const SetLayout layout = layOut({entry("plain_reel.abc")}, 78, {24, 0, -1});
    const double start = *layout.endingStart;

    const std::vector<RuntimeNote> drum = endingNotes(layout, -1);
    ASSERT_EQ(drum.size(), 1u);
    EXPECT_EQ(drum[0].pitches(), std::vector<int>{36});
    EXPECT_EQ(drum[0].kind(), "u");
    // The drum stroke has its own short length instead of holding for the two bars.
    EXPECT_DOUBLE_EQ(drum[0].duration(), 0.26);
    // The drum's attack of -3 ms at 500 ms a quarter gives -0.006.
    EXPECT_DOUBLE_EQ(drum[0].start(), start - 0.006);

    const std::vector<RuntimeNote> piano = endingNotes(layout, 0);
    // The left hand comes first, then the right, which is sent to program 100.
    ASSERT_EQ(piano.size(), 2u);
    EXPECT_FALSE(piano[0].pianoRightHand());
    EXPECT_TRUE(piano[1].pianoRightHand());
    EXPECT_EQ(piano[1].outputProgram(), 100);

    // Strings 10 ms apart at the tune's 150 quarters a minute.
    const std::vector<RuntimeNote> guitar = endingNotes(layout, 24);
    ASSERT_GE(guitar.size(), 3u);
    for (std::size_t k = 1; k < guitar.size(); ++k) {
        // That is 0.025 quarters between neighbouring strings.
        EXPECT_NEAR(guitar[k].start() - guitar[k - 1].start(), 10.0 * 150.0 / 60000.0, 1e-9);
        // The strings start at different times but share one anchor, which ties them together as a
        // single chord.
        EXPECT_EQ(guitar[k].attackAnchor(), guitar[0].attackAnchor());
        EXPECT_GE(guitar[k].duration(), 0.04);
        EXPECT_EQ(guitar[k].pitches().size(), 1u);
    }
}

TEST(SetLayoutTest, AMarchDrumStrokeRingsLonger) {
    const SetLayout layout = layOut({entry("short_march.abc")}, 78, {-1});
    const std::vector<RuntimeNote> drum = endingNotes(layout, -1);
    ASSERT_EQ(drum.size(), 1u);
    // The stroke lasts 0.36 quarters here, against 0.26 in the reel above.
    EXPECT_DOUBLE_EQ(drum[0].duration(), 0.36);
}

TEST(SetLayoutTest, BoundaryKeysAndCorrelatedTiming) {
    const Entry reel = entry("plain_reel.abc");
    const SetLayout whistle = layOut({reel}, 78, {});
    // Keys are quarters times 100,000, so 3,200,000 is the join of the two repeats at quarter 32.
    // The set's start and the ending at 64 are not listed.
    EXPECT_EQ(whistle.boundaryKeys, (std::set<std::int64_t>{3'200'000}));
    EXPECT_EQ(whistle.correlatedTiming, nullptr);
    EXPECT_EQ(whistle.touchPlan, nullptr);

    // The fiddle adds the part changes; the set asks for the correlated feel.
    const SetLayout fiddle =
        layOut({reel}, 78, {110}, {}, [](TradSet::Fields& f) { f.correlatedHumanTiming = true; });
    // The added keys are quarters 16 and 48, the middle of each 32-quarter repeat.
    EXPECT_EQ(fiddle.boundaryKeys, (std::set<std::int64_t>{1'600'000, 3'200'000, 4'800'000}));
    EXPECT_NE(fiddle.correlatedTiming, nullptr);
    EXPECT_NE(fiddle.touchPlan, nullptr);
}

TEST(SetLayoutTest, GuitarChordsAreFiledOnlyUnderCapture) {
    const Entry reel = entry("plain_reel.abc");
    const SetLayout plain = layOut({reel}, 78, {24});
    EXPECT_FALSE(plain.guitarChordCapture);
    EXPECT_TRUE(plain.guitarChordRecords.empty());

    const SetLayout captured = layOut({reel}, 78, {24}, {.captureGuitarABReference = true});
    EXPECT_TRUE(captured.guitarChordCapture);
    ASSERT_FALSE(captured.guitarChordRecords.empty());
    // The map key must repeat the record's own start, so a lookup by position finds the right
    // chord.
    for (const auto& [start, record] : captured.guitarChordRecords) {
        EXPECT_EQ(start, record.scoreStart());
    }
    // The last key lies beyond quarter 32, so chords of the second repeat are recorded as well as
    // those of the first.
    EXPECT_GT(captured.guitarChordRecords.rbegin()->first, 32.0);
}

TEST(SetLayoutTest, AnEmptySetLaysOutNothing) {
    const SetLayout layout = layOutSet({}, setOf({}, 78, {24}), 7);
    EXPECT_TRUE(layout.segments.empty());
    // The lead's list exists even without entries, so at() succeeds and returns an empty list.
    EXPECT_TRUE(layout.runtimeNotes.at(78).empty());
    EXPECT_FALSE(layout.endingStart.has_value());
    EXPECT_EQ(layout.durationMilliseconds, 0);
}

TEST(SetLayoutTest, AHornpipeSwingsItsEighths) {
    const SetLayout layout =
        layOut({entry("plain_hornpipe.abc", 1)}, 78, {}, {.includeEnding = false});
    // Melody and percussion have separate timing maps, and both must swing.
    EXPECT_FALSE(layout.timingMap.isIdentity());
    EXPECT_FALSE(layout.percussionTimingMap.isIdentity());
    // The second eighth of the first beat is performed two thirds into the beat.
    const std::vector<RuntimeNote>& notes = layout.runtimeNotes.at(78);
    ASSERT_GE(notes.size(), 2u);
    EXPECT_DOUBLE_EQ(notes[0].start(), 0.0);
    // Written at 0.5, the note moves to about 0.667. The comparison needs a tolerance because two
    // thirds has no exact binary form.
    EXPECT_NEAR(notes[1].start(), 2.0 / 3.0, 1e-9);
}

}  // namespace
}  // namespace reelvane::arrangement::detail
