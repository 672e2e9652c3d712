/*
 * Checks which notes of a measure are accented for a given rhythm and meter. A helper turns short
 * lists of notes into a document with one section and one measure, and another returns the indices
 * of the accented events, so the expectations are positions in the note list. The last test looks
 * at the result object itself, which the document keeps and hands out again.
 */
#include "features/score/domain/score_accents.h"

#include "core/audio/tempo_map.h"
#include "features/score/domain/score_document.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace reelvane::score::score_accents_tests {
namespace {

struct Note {
    double offset;
    double duration = 0.5;
    bool rest = false;
};

// One section of the rhythm and meter with one measure of `measureLength` holding the notes.
std::shared_ptr<const ScoreDocument> measure(const char* rhythm, const char* meter,
                                             double measureLength, const std::vector<Note>& notes) {
    std::vector<ScoreEvent> events;
    for (const Note& note : notes) {
        ScoreEvent event;
        // Event positions are absolute, so an offset of 2 becomes quarter 12 and has to be
        // measured from the measure start at 10 to land on a pulse.
        event.startQuarter = 10 + note.offset;
        event.durationQuarter = note.duration;
        event.measureStartQuarter = 10;
        event.measureDurationQuarter = measureLength;
        event.isRest = note.rest;
        if (!note.rest) event.pitches.push_back(ScorePitch{67, "G", 4, 0, ""});
        events.push_back(event);
    }
    ScoreSection section;
    section.rhythm = QString::fromLatin1(rhythm);
    section.meter = QString::fromLatin1(meter);
    section.startQuarter = 10;
    section.durationQuarter = measureLength;
    // The count has to be read before the events are moved into the document below.
    section.endEventIndex = static_cast<int>(events.size());
    return std::make_shared<const ScoreDocument>(
        std::move(events), std::vector<ScoreSection>{section}, std::vector<ScoreChord>{},
        10 + measureLength, [](const set_builder::TradSet&) -> audio::TempoMap {
            // Finding accents must not need a tempo map: asking this document for one throws and
            // fails the test.
            throw std::logic_error("no tempo map");
        });
}

std::vector<int> accented(const char* rhythm, const char* meter, double length,
                          const std::vector<Note>& notes) {
    return ScoreAccents::indicesFor(*measure(rhythm, meter, length, notes))->indices();
}

TEST(ScoreAccentsTest, AccentsFallOnTheDancesMainPulses) {
    EXPECT_EQ(accented("Reel", "4/4", 4, {{0}, {1}, {2.005}, {3.5}}), (std::vector<int>{0, 2}));
    // Both notes lie 0.02 from a pulse, outside the tolerance of 0.01 that lets 2.005 count above.
    EXPECT_EQ(accented("reel", "4/4", 4, {{0.02}, {1.98}}), (std::vector<int>{}));
    // The pulses of 6/8 are 1.5 quarters apart, so the fourth eighth at 1.5 is accented and the
    // one at 1 is not.
    EXPECT_EQ(accented("Jig", "6/8", 3, {{0}, {0.5}, {1}, {1.5}, {2}, {2.5}}),
              (std::vector<int>{0, 3}));
    EXPECT_EQ(accented("Slip Jig", "9/8", 4.5, {{0}, {1.5}, {3}, {4}}),
              (std::vector<int>{0, 1, 2}));
}

TEST(ScoreAccentsTest, ShortMeasuresUnreadableMetersAndClaimedPositionsHaveNone) {
    // A measure 0.02 short of the meter's 4 quarters gets no accents at all, while one 0.005 short
    // still counts as full.
    EXPECT_TRUE(accented("Reel", "4/4", 3.98, {{0}, {2}}).empty());
    EXPECT_EQ(accented("Reel", "4/4", 3.995, {{0}, {2}}), (std::vector<int>{0, 1}));
    EXPECT_TRUE(accented("Reel", "C", 4, {{0}, {2}}).empty());
    EXPECT_TRUE(accented("Reel", "C|", 4, {{0}, {2}}).empty());
    EXPECT_TRUE(accented("Reel", "4/4/4", 4, {{0}}).empty());
    // Two notes within 0.01 of one accent: the first takes it. A note of 0.001 quarters or
    // less is not a note here.
    EXPECT_EQ(accented("Reel", "4/4", 4, {{0, 0.001}, {0.005}, {1.995, 0.005}, {2}}),
              (std::vector<int>{1, 2}));
    // A rest on the beat claims nothing; the note after it is off the beat.
    EXPECT_EQ(accented("Reel", "4/4", 4, {{0, 0.5, true}, {0.5}, {2, 0.5, true}, {2.008}}),
              (std::vector<int>{3}));
}

TEST(ScoreAccentsTest, TheResultIsKeptWithTheDocument) {
    const auto document = measure("Reel", "4/4", 4, {{0}, {2}});
    const auto first = ScoreAccents::indicesFor(*document);
    // This compares the returned handles, not the index lists, so the second call has to give back
    // the very same object.
    EXPECT_EQ(ScoreAccents::indicesFor(*document), first);
    EXPECT_TRUE(first->contains(1));
    EXPECT_FALSE(first->contains(2));
}

}  // namespace
}  // namespace reelvane::score::score_accents_tests
