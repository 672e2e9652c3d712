// The ensemble score's document: measures, systems with their labels, the ending, pages and
// footers, laid out with a fixed-width text measure.
#include "features/export/domain/ensemble_score_layout.h"

#include "features/export/domain/ensemble_score_engraving.h"
#include "features/score/domain/score_document.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <variant>
#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace reelvane::exports {
namespace {

// The sign lies outside the basic plane, so one UCS-4 code point becomes two UTF-16 units in the
// QString. Its size() is therefore 2, and the fixed measure below counts it as two characters
// wide.
const QString kWholeRest = QString::fromUcs4(U"\U0001D13B", 1);

// Widths depend only on the UTF-16 length and the size, whatever the role, so tests can work out
// positions by hand: a digit at size 11 is 0.5 × 11 = 5.5 wide, and one at size 8 is 4 wide. No
// font is needed, and the results are the same on any machine.
PdfTextMetrics fixedMetrics() {
    return {[](const QString& text, PdfFontRole, double size) { return 0.5 * size * text.size(); },
            [](PdfFontRole, double size) { return 1.2 * size; }};
}

/// A reel of `count` 4/4 measures, one half note D5 and a rest in each; parts A and B.
struct Reel {
    // Layout inputs take plain pointers to this document and to the set, so a Reel has to stay
    // alive as long as the EnsembleScoreInput built from it is in use.
    std::shared_ptr<const score::ScoreDocument> document;
    set_builder::TradSet set;
};

// Sections are laid end to end on one time line: `at` moves on by 4 × count quarters after each
// entry. With reel(2, 3) the sections start at 0, 8 and 16 and own the events 0-4, 4-8 and 8-12,
// the end index being one past the last event.
Reel reel(int count, int entries = 1, bool transposed = false) {
    std::vector<score::ScoreEvent> events;
    std::vector<score::ScoreSection> sections;
    std::vector<score::ScoreChord> chords;
    double at = 0.0;
    set_builder::TradSet::Fields fields;
    fields.storedName = QStringLiteral("Reels");
    for (int e = 0; e < entries; ++e) {
        score::ScoreSection section;
        section.title = QStringLiteral("Reel %1").arg(e + 1);
        section.rhythm = QStringLiteral("reel");
        section.meter = QStringLiteral("4/4");
        section.key = QStringLiteral("D");
        section.entryIndex = e;
        section.entryCount = entries;
        section.startQuarter = at;
        section.durationQuarter = 4.0 * count;
        section.firstEventIndex = static_cast<int>(events.size());
        section.transposed = transposed;
        // Part A covers four 4/4 measures, 16 quarters, and B takes the rest of the section. With
        // count 9 B runs from 16 to 36, so its label belongs to measure 5; with count 4 it starts
        // exactly where the section ends and has no measure to stand on.
        section.partSpans = {library::AbcPartSpan(at, at + 16, 0, "A"),
                             library::AbcPartSpan(at + 16, at + 4.0 * count, 1, "B")};
        for (int m = 0; m < count; ++m) {
            score::ScoreEvent note;
            note.startQuarter = at + 4.0 * m;
            note.durationQuarter = 2.0;
            note.pitches = {score::ScorePitch{74, "D", 5, 0, ""}};
            note.measureStartQuarter = at + 4.0 * m;
            note.measureDurationQuarter = 4.0;
            events.push_back(note);
            // The rest is copied from the note so that it keeps the same measure start and length.
            // Only its start, its pitches and its rest flag change, which puts it on the third
            // beat for the remaining two quarters.
            score::ScoreEvent rest = note;
            rest.startQuarter += 2.0;
            rest.pitches.clear();
            rest.isRest = true;
            events.push_back(rest);
        }
        section.endEventIndex = static_cast<int>(events.size());
        // The first chord lasts just 0.05 of a quarter, so the second one begins almost on top of
        // it. That forces the layout to find a second row for G, while A7, two quarters in, has
        // room again. Only the first measure of a section has chords.
        chords.push_back({at, at + 0.05, "D", e});
        chords.push_back({at + 0.05, at + 2, "G", e});
        chords.push_back({at + 2, at + 4, "A7", e});
        sections.push_back(section);
        at += 4.0 * count;
        set_builder::SetEntry::Fields entry;
        // The first entry is played three times and the later ones twice, so that a set of several
        // entries does not have the same count throughout.
        entry.repeats = e == 0 ? 3 : 2;
        fields.entries.emplace_back(entry);
    }
    return {std::make_shared<const score::ScoreDocument>(events, sections, chords, at,
                                                         score::ScoreDocument::TempoMapBuilder{}),
            set_builder::TradSet(fields)};
}

// Layers are flattened in drawing order and the positions are returned untouched, in the
// coordinates of the layer each text came from. A caller comparing them with shapes from the
// staves layer has to convert the shapes' coordinates first.
std::vector<PdfText> textsOf(const PdfBlock& block) {
    std::vector<PdfText> texts;
    for (const PdfLayer& layer : block.layers) {
        for (const PdfText& text : layer.list.all<PdfText>()) texts.push_back(text);
    }
    return texts;
}

// The pointers lead into the document's own pages, so the document must outlive the result and its
// pages must not change meanwhile. The order is that of the pages, and of the blocks within each
// page.
std::vector<const PdfBlock*> allBlocks(const EnsembleScoreDocument& document) {
    std::vector<const PdfBlock*> blocks;
    for (const PdfPage& page : document.pages) {
        for (const PdfPlacedBlock& placed : page.blocks) blocks.push_back(&placed.block);
    }
    return blocks;
}

/// Systems are the blocks that clip.
std::vector<const PdfBlock*> systemsOf(const EnsembleScoreDocument& document) {
    std::vector<const PdfBlock*> systems;
    for (const PdfBlock* block : allBlocks(document)) {
        if (block->clip) systems.push_back(block);
    }
    return systems;
}

/// A jig in D: a one-quarter pickup, then `count` 6/8 measures, a quarter note A5 on each
/// measure's start.
std::shared_ptr<const score::ScoreDocument> jigWithPickup(int count) {
    // Measure k of the full ones starts at 1 + 3 × (k − 1), after the one-quarter pickup; with
    // count 8 the section is 1 + 24 = 25 quarters long. Nothing is written for the last two
    // quarters of a 6/8 measure. The section has neither part spans nor chords, which lets a test
    // see what the layout does without them.
    std::vector<score::ScoreEvent> events;
    score::ScoreSection section;
    section.title = QStringLiteral("Jig");
    section.rhythm = QStringLiteral("jig");
    section.meter = QStringLiteral("6/8");
    section.key = QStringLiteral("D");
    section.entryCount = 1;
    section.durationQuarter = 1.0 + 3.0 * count;
    const auto add = [&events](double start, double measureStart, double measureLength) {
        score::ScoreEvent note;
        note.startQuarter = start;
        note.durationQuarter = 1.0;
        note.pitches = {score::ScorePitch{81, "A", 5, 0, ""}};
        note.measureStartQuarter = measureStart;
        note.measureDurationQuarter = measureLength;
        events.push_back(note);
    };
    // The pickup is a measure of its own, one quarter long, so its note fills it. Its shorter
    // length is what sets it apart from the measures added next.
    add(0.0, 0.0, 1.0);
    for (int m = 0; m < count; ++m) add(1.0 + 3.0 * m, 1.0 + 3.0 * m, 3.0);
    section.endEventIndex = static_cast<int>(events.size());
    return std::make_shared<const score::ScoreDocument>(
        events, std::vector<score::ScoreSection>{section}, std::vector<score::ScoreChord>{},
        section.durationQuarter, score::ScoreDocument::TempoMapBuilder{});
}

/// The y-up heights of the staff lines of a system's staves layer (lines from the left edge),
/// top first.
std::vector<double> staffLineHeights(const PdfBlock& system) {
    std::vector<double> heights;
    for (const PdfLine& line : system.layers.front().list.all<PdfLine>()) {
        // The exact comparison with the shared constant keeps just the horizontal lines that begin
        // where a staff opens and end right of x = 0; a horizontal stroke that starts elsewhere is
        // passed over.
        if (line.from.x() == staff::kOpeningLeft && line.from.y() == line.to.y() &&
            line.to.x() > 0.0)
            heights.push_back(line.from.y());
    }
    // Since y points up here, descending order means top first. With five lines to a staff, index
    // 0 is the top line of the first staff and index 5 the top line of the second.
    std::sort(heights.begin(), heights.end(), std::greater<>());
    return heights;
}

// The whole string has to match, not a part of it: looking for "4" finds a time signature digit or
// a measure number, but not a header containing "4/4".
bool hasText(const PdfBlock& block, const QString& text) {
    const std::vector<PdfText> texts = textsOf(block);
    return std::any_of(texts.begin(), texts.end(), [&text](const PdfText& t) { return t.text == text; });
}

TEST(EnsembleScoreLayoutTest, MetersAndTonicChords) {
    // A meter's length in quarters is its upper number × 4 / its lower number: 6 × 4 / 8 = 3 and 9
    // × 4 / 8 = 4.5. A leading "M:" and spaces are accepted, and "C" counts as four quarters. A
    // lower number of zero gives the same four quarters instead of a division by zero.
    EXPECT_DOUBLE_EQ(detail::meterQuarters("6/8"), 3.0);
    EXPECT_DOUBLE_EQ(detail::meterQuarters("M: 9 / 8"), 4.5);
    EXPECT_DOUBLE_EQ(detail::meterQuarters("C"), 4.0);
    EXPECT_DOUBLE_EQ(detail::meterQuarters("3/0"), 4.0) << "no measure has no length";
    // The label keeps the tonic and tells only minor from the rest: "m", "min" and "aeo" all end
    // in a plain "m", while "dor" leaves the bare letter. Surrounding spaces go, a small first
    // letter becomes a capital, and "HP" comes back as it is.
    const std::map<QString, QString> tonics = {{"D", "D"},   {"Em", "Em"},   {"Ador", "A"},
                                               {"Bb", "Bb"}, {"f#m", "F#m"}, {"HP", "HP"},
                                               {" Gmin ", "Gm"}, {"Aaeo", "Am"}};
    for (const auto& [key, label] : tonics)
        EXPECT_EQ(detail::tonicChordLabel(key), label) << key.toStdString();
}

// Nine measures at four to a system leave one over. The last system is not stretched to the full
// width, which the rightmost end of its staff lines shows, and the first is checked for its size
// and for the order of the signs at its opening.
TEST(EnsembleScoreLayoutTest, NineMeasuresMakeSystemsOfFourFourAndOne) {
    const Reel nine = reel(9);
    EnsembleScoreInput input{&nine.set, nine.document.get(),
                             detail::melodyNotes(*nine.document), std::nullopt};
    const EnsembleScoreDocument laid = layoutEnsembleScore(input, fixedMetrics());
    const std::vector<const PdfBlock*> systems = systemsOf(laid);
    ASSERT_EQ(systems.size(), 3u);
    // The staff lines of the last system end after one measure's width.
    const PdfLayer& staves = systems[2]->layers.front();
    ASSERT_TRUE(staves.yUp);
    double right = 0.0;
    for (const PdfLine& line : staves.list.all<PdfLine>()) {
        if (line.from.y() == line.to.y()) right = std::max(right, line.to.x());
    }
    EXPECT_DOUBLE_EQ(right, staff::kMeasureWidth);
    EXPECT_DOUBLE_EQ(systems[0]->width, staff::kWidth + page::kGutter);
    EXPECT_DOUBLE_EQ(systems[0]->height, 76.0 + 40.0);

    // The time signature only where measure 1 starts; the part labels at 1 and 5.
    EXPECT_TRUE(hasText(*systems[0], "4"));
    // Clef, key signature (two sharps, the last reaching 16.5 points into the staff), time
    // signature, each in its own room, and the first note after them.
    const std::vector<PdfEllipse> heads = systems[0]->layers.front().list.all<PdfEllipse>();
    // Heads lie in the staves layer and digits in block coordinates, so 84 is added to a head's x
    // before the two are compared. The first head drawn is taken as the first note, and 3.8 is
    // half a head's width.
    ASSERT_FALSE(heads.empty());
    int digits = 0;
    for (const PdfText& text : textsOf(*systems[0])) {
        // Bold text is what marks the time signature's digits here. 4/4 has two of them, one above
        // the other, and each must start right of 84 + 16.5 + 2 = 102.5 and end, 5.5 further on,
        // before the first head.
        if (text.role != PdfFontRole::textBold) continue;
        ++digits;
        EXPECT_GT(text.topLeft.x(), 84.0 + 16.5 + 2.0) << "after the key signature";
        EXPECT_LT(text.topLeft.x() + 0.5 * 11.0, 84.0 + heads.front().centre.x() - 3.8)
            << "before the first note";
    }
    EXPECT_EQ(digits, 2);
    for (const PdfText& text : textsOf(*systems[1])) EXPECT_NE(text.role, PdfFontRole::textBold);
    // The last layer holds one rectangle for each part label's box. A starts at quarter 0 in the
    // first system and B at 16, measure 5, in the second; the lone ninth measure starts no part
    // and so has no box.
    EXPECT_EQ(systems[0]->layers.back().list.all<PdfRect>().size(), 1u);
    EXPECT_TRUE(hasText(*systems[1], "B"));
    EXPECT_TRUE(systems[2]->layers.back().list.all<PdfRect>().empty());
    EXPECT_EQ(laid.title, QStringLiteral("Reels \u2014 ensemble score"));
}

// One system is built directly from its measures, without pages around it, so exact positions can
// be checked: label box, measure numbers, chord rows, and the rests of a part that has no notes.
TEST(EnsembleScoreLayoutTest, TheFirstMeasureCarriesItsLabelBoxNumberAndChordRows) {
    const Reel one = reel(4);
    const std::vector<PdfMeasure> measures = detail::measures(*one.document, one.document->sections()[0]);
    ASSERT_EQ(measures.size(), 4u);
    // The values are length, number and start: the fourth measure is 4 quarters long and begins at
    // 3 × 4 = 12.
    EXPECT_EQ(measures[3], (PdfMeasure{4.0, 4, 12.0}));
    const std::map<double, QString> labels =
        detail::partLabels(one.document->sections()[0], measures);
    EXPECT_EQ(labels, (std::map<double, QString>{{0.0, "A"}}))
        << "the span B starts at 16, after the last measure";

    // A part picks its notes by channel. The tune's notes are on channel 0; nothing is on channel
    // 2, so the fiddle's staff stays silent and has to be filled with rests.
    const PdfPart melody{"Melody", "treble", {0}, false};
    const PdfPart silent{"Fiddle", "treble", {2}, true};
    const PdfBlock block = detail::system(measures, detail::melodyNotes(*one.document).notes,
                                          {{0.0, "A"}}, {melody, silent}, staff::kWidth,
                                          *one.document, one.document->sections()[0],
                                          fixedMetrics());
    const std::vector<PdfRect> boxes = block.layers.back().list.all<PdfRect>();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rect, QRectF(84.0 + 2.0, 0.0, 14.0, 14.0));
    std::map<QString, QPointF> at;
    // emplace keeps the first text of each spelling, so a repeated string such as "4", both a
    // digit of the time signature and a measure number, has one entry only. The strings checked
    // below are chosen with that in mind. A missing one would read as the point (0, 0) and fail
    // its comparison.
    for (const PdfText& text : textsOf(block)) at.emplace(text.text, text.topLeft);
    EXPECT_EQ(at["1"], QPointF(84.0 + 21.0, 0.0)) << "the number moves right of the box";
    EXPECT_EQ(at["2"], QPointF(84.0 + staff::kMeasureWidth + 6.0, 0.0));
    // Chords: D at the inset (10 + 6.5 × 2 sharps) in row 0, G too close to it in row 1, A7
    // back in row 0.
    EXPECT_DOUBLE_EQ(at["D"].x(), 84.0 + 23.0 + timeSignatureRoom("4/4"));
    EXPECT_DOUBLE_EQ(at["D"].y(), 16.0);
    EXPECT_DOUBLE_EQ(at["G"].y(), 27.0);
    EXPECT_DOUBLE_EQ(at["A7"].y(), 16.0);

    // Only the silent part shows whole-measure rests: one in each measure.
    int rests = 0;
    for (const PdfText& text : textsOf(block)) {
        if (text.text != kWholeRest) continue;
        ++rests;
        // The second staff's row begins 76 below the first one's, so a y between 76 + 34 and 76 +
        // 50 can only belong to the fiddle. The tune's own measures hold a note each and never
        // count as rested whole.
        EXPECT_GT(text.topLeft.y(), 76.0 + 34.0) << "hangs from the fiddle's staff";
        EXPECT_LT(text.topLeft.y(), 76.0 + 50.0);
        EXPECT_EQ(text.role, PdfFontRole::music);
    }
    EXPECT_EQ(rests, 4);
    EXPECT_TRUE(hasText(block, QString::fromUcs4(U"\U0001D11E", 1)));

    // A silent part rests in a half-beat pickup for the pickup's length, an eighth rest, after
    // the opening signs; not for a whole bar.
    std::vector<PdfMeasure> withPickup = measures;
    withPickup[0].duration = 0.5;
    withPickup[0].number = 0;
    const PdfBlock picked = detail::system(withPickup, {}, {{0.0, "A"}}, {melody, silent},
                                           staff::kWidth, *one.document,
                                           one.document->sections()[0], fixedMetrics());
    const QString eighthRest = QString::fromUcs4(U"\U0001D13E", 1);
    std::vector<PdfText> pickupRests;
    int wholeRests = 0;
    for (const PdfText& text : textsOf(picked)) {
        if (text.text == eighthRest) pickupRests.push_back(text);
        if (text.text == kWholeRest) ++wholeRests;
    }
    ASSERT_EQ(pickupRests.size(), 2u) << "one in each part's pickup";
    // The first chord's inset, 23 plus the time signature's room, serves as the reference. The
    // rest may begin up to 8 points left of it, which still leaves it right of the opening signs.
    EXPECT_GT(pickupRests[0].topLeft.x(), 84.0 + 23.0 + timeSignatureRoom("4/4") - 8.0);
    EXPECT_EQ(wholeRests, 2 * 3) << "the three full bars of both parts";
}

// Heads and half rests are each sorted by x and then paired by index, so the k-th rest belongs to
// the k-th measure. Each rest must lie between its own note and the next measure's note.
TEST(EnsembleScoreLayoutTest, ATunesRestInsideAMeasureIsDrawnAfterItsNote) {
    // Each measure of the reel is a half note and a written half rest.
    const Reel one = reel(4);
    const std::vector<PdfMeasure> measures = detail::measures(*one.document, one.document->sections()[0]);
    const PdfPart melody{"Melody", "treble", {0}, false};
    const PdfBlock block = detail::system(measures, detail::melodyNotes(*one.document).notes,
                                          {{0.0, "A"}}, {melody}, staff::kWidth, *one.document,
                                          one.document->sections()[0], fixedMetrics());
    std::vector<double> heads;
    for (const PdfEllipse& head : block.layers.front().list.all<PdfEllipse>()) {
        // A radius above 3 tells note heads from smaller ellipses in the same layer. Adding 84
        // brings the head's x into the block's coordinates, where the rests are.
        if (head.radiusX > 3.0) heads.push_back(84.0 + head.centre.x());
    }
    std::sort(heads.begin(), heads.end());
    ASSERT_EQ(heads.size(), 4u);
    std::vector<PdfText> halfRests;
    for (const PdfText& text : textsOf(block)) {
        if (text.text == QString::fromUcs4(U"\U0001D13C", 1)) halfRests.push_back(text);
        EXPECT_NE(text.text, kWholeRest) << "no measure is rested whole";
    }
    ASSERT_EQ(halfRests.size(), 4u);
    std::sort(halfRests.begin(), halfRests.end(),
              [](const PdfText& a, const PdfText& b) { return a.topLeft.x() < b.topLeft.x(); });
    for (std::size_t k = 0; k < 4; ++k) {
        // The check uses the rectangle the sign really inks, not the text's box, whose top left
        // corner says little about where the visible shape lies. The top staff line is at 50 and
        // the middle one 2 × 8 lower, so a half rest's lower edge belongs at 66.
        const QRectF ink = detail::restInk(halfRests[k]);
        EXPECT_GT(ink.left(), heads[k] + 3.8) << "after the note, clear of its head";
        if (k + 1 < 4) {
            EXPECT_LT(ink.right(), heads[k + 1]);
        }
        EXPECT_NEAR(ink.bottom(), 50.0 + 16.0, 1.0) << "sits on the middle line";
    }
}

/// The signs of a staff's display list by kind: a sharp is four 0.7 strokes, a natural four
/// 0.8 strokes, a flat a 0.8 stroke and a curve; each with the x of its first stroke.
struct Signs {
    std::vector<double> sharps;
    std::vector<double> naturals;
    std::vector<double> flats;
};
// Signs are recognised from the strokes alone, which works as long as a sign's strokes follow one
// another in the list. After the first stroke the index jumps over the others, so a sharp adds one
// entry and not four. Lines of other widths are ignored, and entries stay in drawing order, which
// callers rely on when they index them.
Signs signsOf(const PdfDisplayList& list) {
    Signs signs;
    const std::vector<PdfPrimitive>& items = list.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto* line = std::get_if<PdfLine>(&items[i]);
        if (!line) continue;
        if (std::abs(line->width - 0.7) < 1e-9) {
            signs.sharps.push_back(line->from.x());
            i += 3;
        } else if (std::abs(line->width - 0.8) < 1e-9) {
            // Flats and naturals both begin with a 0.8 stroke, so the next item decides: a curve
            // means a flat. The size check comes first because the stroke may be the last item.
            // The skip below is then one item for a flat and three for a natural, with the loop's
            // own step added.
            const bool flat = i + 1 < items.size() && std::holds_alternative<PdfCurve>(items[i + 1]);
            (flat ? signs.flats : signs.naturals).push_back(line->from.x());
            i += flat ? 1 : 3;
        }
    }
    return signs;
}

TEST(EnsembleScoreLayoutTest, KeyChangesAreShownWhereTheyHappenAndWarnedOfAtASystemsEnd) {
    // Eight 4/4 measures of half notes D5 in D; A from the second measure's third beat, F from
    // the fifth measure, which opens the second system.
    std::vector<score::ScoreEvent> events;
    for (int m = 0; m < 8; ++m) {
        for (int h = 0; h < 2; ++h) {
            score::ScoreEvent note;
            note.startQuarter = 4.0 * m + 2.0 * h;
            note.durationQuarter = 2.0;
            note.pitches = {score::ScorePitch{74, "D", 5, 0, ""}};
            note.measureStartQuarter = 4.0 * m;
            note.measureDurationQuarter = 4.0;
            // Changes fall at quarter 6, in the middle of measure 2, and at 16, the very start of
            // measure 5. The flag is set only on the note where the new key begins, while the key
            // itself is repeated on each note.
            note.key = note.startQuarter < 6.0 ? "D" : note.startQuarter < 16.0 ? "A" : "F";
            note.keyChanged = note.startQuarter == 6.0 || note.startQuarter == 16.0;
            events.push_back(note);
        }
    }
    score::ScoreSection section;
    section.title = QStringLiteral("Reel");
    section.meter = QStringLiteral("4/4");
    section.key = QStringLiteral("D");
    section.entryCount = 1;
    section.durationQuarter = 32.0;
    section.endEventIndex = static_cast<int>(events.size());
    const auto document = std::make_shared<const score::ScoreDocument>(
        events, std::vector{section}, std::vector<score::ScoreChord>{}, 32.0,
        score::ScoreDocument::TempoMapBuilder{});
    set_builder::TradSet::Fields fields;
    fields.storedName = QStringLiteral("Reels");
    fields.entries.emplace_back(set_builder::SetEntry::Fields{});
    const set_builder::TradSet set(fields);

    const std::vector<MeasureKey> keys =
        detail::measureKeys(*document, section, detail::measures(*document, section));
    ASSERT_EQ(keys.size(), 8u);
    // The first number is the signature in force as the measure begins, sharps counted up and
    // flats down, followed by the change with its time and new signature. Measure 2 begins with
    // D's two sharps and gets three at quarter 6. Measure 5 still counts as beginning with three,
    // although its change to one flat falls on its first beat.
    EXPECT_EQ(keys[1], (MeasureKey{2, MeasureKey::Change{6.0, 3}}));
    EXPECT_EQ(keys[2], (MeasureKey{3, std::nullopt}));
    EXPECT_EQ(keys[4], (MeasureKey{3, MeasureKey::Change{16.0, -1}}));

    EnsembleScoreInput input{&set, document.get(), detail::melodyNotes(*document), std::nullopt};
    const EnsembleScoreDocument laid = layoutEnsembleScore(input, fixedMetrics());
    const std::vector<const PdfBlock*> systems = systemsOf(laid);
    ASSERT_EQ(systems.size(), 2u);
    const PdfDisplayList& first = systems[0]->layers.front().list;
    std::vector<double> heads;
    for (const PdfEllipse& head : first.all<PdfEllipse>()) heads.push_back(head.centre.x());
    std::sort(heads.begin(), heads.end());
    ASSERT_EQ(heads.size(), 8u);
    double lastBar = 0.0;
    for (const PdfLine& line : first.all<PdfLine>()) {
        // A bar line spans the 32 points of the staff, so asking for a vertical longer than 31
        // separates it from shorter strokes. The largest x is the bar line that closes the
        // system's last measure.
        if (line.from.x() == line.to.x() && std::abs(line.from.y() - line.to.y()) > 31.0)
            lastBar = std::max(lastBar, line.from.x());
    }
    const Signs opening = signsOf(first);
    // The order of drawing gives the indices their meaning: sharps 0 and 1 are the opening
    // signature, 2 to 4 the change. The system has two heads per measure, so heads[2] is the note
    // at quarter 4 and heads[3] the one at 6, and the new sharps must fit between them.
    ASSERT_EQ(opening.sharps.size(), 2u + 3u) << "D's signature, then A's at the change";
    EXPECT_LT(opening.sharps[1], heads[0]);
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_GT(opening.sharps[i], heads[2]) << "after the second measure's first note";
        EXPECT_LT(opening.sharps[i], heads[3] - 3.8) << "before the note the change starts on";
    }
    ASSERT_EQ(opening.naturals.size(), 3u) << "the warning cancels A's three sharps";
    ASSERT_EQ(opening.flats.size(), 1u) << "and shows F's flat";
    EXPECT_GT(opening.naturals.front(), lastBar) << "after the last bar line";
    // The last bar line does not stand at the right end of the staff here: room is kept after it,
    // and the three naturals and the flat must all end up in that room.
    EXPECT_LT(opening.flats.front(), staff::kWidth);

    const Signs second = signsOf(systems[1]->layers.front().list);
    EXPECT_EQ(second.flats.size(), 1u) << "the next system opens in F";
    EXPECT_TRUE(second.sharps.empty());
    EXPECT_TRUE(second.naturals.empty()) << "no change is shown again at its start";
}

// The notes carry only their starts and ends, nothing that names a triplet, so the layout has to
// recognise it from three notes of a third of a quarter each. Two ordinary eighths follow to show
// that they get no number.
TEST(EnsembleScoreLayoutTest, ATripletIsMarkedWithAThreeBeyondItsBeamInTheMiddle) {
    const Reel one = reel(4);
    const std::vector<PdfMeasure> measures = detail::measures(*one.document, one.document->sections()[0]);
    const auto melodyNote = [](double start, double end, int pitch) {
        return PdfNote{.channel = 0, .end = end, .guitarB = false, .pitch = pitch, .program = 0,
                       .start = start};
    };
    std::vector<PdfNote> notes = {melodyNote(0.0, 1.0 / 3.0, 67), melodyNote(1.0 / 3.0, 2.0 / 3.0, 69),
                                  melodyNote(2.0 / 3.0, 1.0, 71), melodyNote(1.0, 1.5, 79),
                                  melodyNote(1.5, 2.0, 81), melodyNote(2.0, 4.0, 79)};
    for (int m = 1; m < 4; ++m) notes.push_back(melodyNote(4.0 * m, 4.0 * m + 4.0, 74));
    const PdfPart melody{"Melody", "treble", {0}, false};
    const PdfBlock block = detail::system(measures, notes, {}, {melody}, staff::kWidth,
                                          *one.document, one.document->sections()[0], fixedMetrics());
    std::vector<PdfText> threes;
    for (const PdfText& text : textsOf(block)) {
        // Measure numbers stand at y = 0, so asking for y above 0 leaves out the number of measure
        // 3.
        if (text.text == "3" && text.topLeft.y() > 0.0) threes.push_back(text);
    }
    ASSERT_EQ(threes.size(), 1u) << "the triplet, not the eighths after it (nor bar 3's number)";
    const PdfLayer& staves = block.layers.front();
    std::vector<QPointF> heads;
    for (const PdfEllipse& head : staves.list.all<PdfEllipse>()) {
        // The staves layer has y pointing up; subtracting from its height gives the downward y
        // that the texts use, so a smaller value means higher on the page.
        if (head.radiusX > 3.0)
            heads.push_back({84.0 + head.centre.x(), staves.height - head.centre.y()});
    }
    std::sort(heads.begin(), heads.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
    ASSERT_GE(heads.size(), 3u);
    // At size 8 the digit is 4 wide, so its middle is 2 right of its left edge. It is compared
    // with the point halfway between the first and the third head, with 4 points of play.
    const double middle = threes[0].topLeft.x() + 0.5 * 8.0 / 2.0;
    EXPECT_NEAR(middle, (heads[0].x() + heads[2].x()) / 2.0, 4.0) << "over the middle note";
    double beamTop = 1e9;
    for (const PdfLine& beam : staves.list.all<PdfLine>()) {
        if (std::abs(beam.width - 3.2) < 1e-9)
            beamTop = std::min({beamTop, staves.height - beam.from.y(), staves.height - beam.to.y()});
    }
    // The triplet's notes lie low on the staff: their stems and beam go up, the 3 above them.
    EXPECT_LT(threes[0].topLeft.y() + 8.0, beamTop) << "clear of the beam";
}

// The ending is given as its end and then its start, in quarters. 16 to 16.25 is exactly a quarter
// of a beat, which is not yet enough, so no blocks come out. 16 to 22 lasts six quarters, a full
// 4/4 bar and a half one, which become measures 5 and 6.
TEST(EnsembleScoreLayoutTest, TheEndingFollowsOnlyWhenItLastsOverAQuarterOfABeat) {
    const Reel one = reel(4);
    EnsembleScoreInput input{&one.set, one.document.get(), detail::melodyNotes(*one.document),
                             EnsembleScoreEnding{16.25, 16.0}};
    EXPECT_TRUE(detail::endingBlocks(input, fixedMetrics()).empty());

    input.ending = EnsembleScoreEnding{22.0, 16.0};
    const std::vector<PdfBlock> ending = detail::endingBlocks(input, fixedMetrics());
    // The heading comes first and one system with the measures after it, so index 0 and index 1
    // below depend on that order.
    ASSERT_EQ(ending.size(), 2u);
    EXPECT_TRUE(hasText(ending[0], "Ending"));
    EXPECT_TRUE(hasText(ending[1], "5")) << "the numbers go on from the last section";
    EXPECT_TRUE(hasText(ending[1], "6"));
    EXPECT_TRUE(hasText(ending[1], "D")) << "the tonic chord";
    EXPECT_TRUE(ending[1].layers.back().list.all<PdfRect>().empty()) << "no part labels";
}

// The ending is cut by the section's meter, not by the length of its last bar, and a remainder
// becomes a shorter bar with a meter of its own. In 6/8 an ending of 4.5 quarters gives a bar of 3
// and one of 1.5, marked 3/8. With 5.2 quarters in 4/4 the 1.2 left over grows to a bar of 2,
// marked 2/4.
TEST(EnsembleScoreLayoutTest, TheEndingGoesOnInWholeBarsOfTheMeterAfterAShortLastBar) {
    struct Case {
        const char* meter;
        double lastBar;
        double length;
        std::vector<double> durations;
        // An empty string stands for the section's own meter; only a bar of another length names
        // one.
        std::vector<QString> meters;
    };
    const std::vector<Case> cases = {
        {"4/4", 3.0, 8.0, {4.0, 4.0}, {"", ""}},
        {"2/2", 3.0, 8.0, {4.0, 4.0}, {"", ""}},
        {"4/4", 3.0, 6.0, {4.0, 2.0}, {"", "2/4"}},
        {"6/8", 2.5, 4.5, {3.0, 1.5}, {"", "3/8"}},
        {"4/4", 4.0, 5.2, {4.0, 2.0}, {"", "2/4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.meter) + " after a bar of " + std::to_string(c.lastBar));
        // Two whole bars, then the short one.
        const double bar = detail::meterQuarters(QString::fromLatin1(c.meter));
        std::vector<score::ScoreEvent> events;
        double at = 0.0;
        // Three bars are written, so the ending's numbers go on from 4. For the first case the
        // bars start at 0, 4 and 8 and the section ends at 11, not 12.
        for (const double length : {bar, bar, c.lastBar}) {
            score::ScoreEvent note;
            note.startQuarter = at;
            note.durationQuarter = length;
            note.pitches = {score::ScorePitch{74, "D", 5, 0, ""}};
            note.measureStartQuarter = at;
            note.measureDurationQuarter = length;
            events.push_back(note);
            at += length;
        }
        score::ScoreSection section;
        section.title = QStringLiteral("Tune");
        section.meter = QString::fromLatin1(c.meter);
        section.key = QStringLiteral("D");
        section.entryCount = 1;
        section.durationQuarter = at;
        section.endEventIndex = static_cast<int>(events.size());
        const score::ScoreDocument document(events, {section}, {}, at, score::ScoreDocument::TempoMapBuilder{});
        // Only the set of this reel is used; the document is the one built above. The ending is
        // placed at 50 on purpose, away from the section's end, to show that its length counts and
        // not its start.
        const Reel one = reel(1);
        const EnsembleScoreInput input{&one.set, &document, detail::melodyNotes(document),
                                       EnsembleScoreEnding{50.0 + c.length, 50.0}};
        const std::vector<PdfMeasure> ending = detail::endingMeasures(input);
        ASSERT_EQ(ending.size(), c.durations.size());
        for (std::size_t k = 0; k < ending.size(); ++k) {
            EXPECT_NEAR(ending[k].duration, c.durations[k], 1e-9) << k;
            EXPECT_EQ(ending[k].meter, c.meters[k]) << k;
            EXPECT_EQ(ending[k].number, 4 + static_cast<int>(k)) << k;
            // The first bar starts where the section ends and each later one where the bar before
            // it ends, with no gap or overlap. In the first case that is 11 and then 15.
            EXPECT_NEAR(ending[k].start, at + (k == 0 ? 0.0 : ending[k - 1].start + ending[k - 1].duration - at), 1e-9);
        }
        // A bar of its own length shows its time signature.
        const std::vector<PdfBlock> blocks = detail::endingBlocks(input, fixedMetrics());
        ASSERT_EQ(blocks.size(), 2u);
        int digits = 0;
        for (const PdfText& text : textsOf(blocks[1])) digits += text.role == PdfFontRole::textBold ? 1 : 0;
        // The ending does not repeat the section's time signature, so bold digits appear only when
        // the last bar has a meter of its own, two for its two numbers.
        EXPECT_EQ(digits, c.meters.back().isEmpty() ? 0 : 2);
    }
}

// A transposed section needs three runs because a run has a single colour: the text before the
// key, the tonic in its own colour, and the text after it. Without transposition it all fits in
// one run. The count of performances is passed in by the caller.
TEST(EnsembleScoreLayoutTest, HeadersCountEntriesAndColourATransposedTonic) {
    const Reel three = reel(2, 3, true);
    const score::ScoreSection& second = three.document->sections()[1];
    const std::vector<PdfTextRun> runs = detail::headerRuns(second, 2);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, QStringLiteral("2/3  Reel 2  \u00B7  reel  \u00B7  4/4  \u00B7  "));
    EXPECT_EQ(runs[1].text, QStringLiteral("D"));
    EXPECT_EQ(runs[1].color, kTransposedTonic);
    EXPECT_EQ(runs[2].text, QStringLiteral("  \u00B7  Performance 2x"));

    score::ScoreSection plain = second;
    plain.transposed = false;
    plain.key = QStringLiteral("F#m");
    const std::vector<PdfTextRun> one = detail::headerRuns(plain, 3);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].text.endsWith(QStringLiteral("F#m  \u00B7  Performance 3x")));
}

// Sixteen measures make four systems for each of the five tunes, enough to fill more than one
// page. On every page the blocks are checked against the upper and lower margins, which shows that
// none runs over the edge.
TEST(EnsembleScoreLayoutTest, BlocksNeverSplitAndEveryPageHasItsFooter) {
    const Reel long_ = reel(16, 5);
    const EnsembleScoreInput input{&long_.set, long_.document.get(),
                                   detail::melodyNotes(*long_.document), std::nullopt};
    const EnsembleScoreDocument laid = layoutEnsembleScore(input, fixedMetrics());
    ASSERT_GE(laid.pages.size(), 2u);
    const std::size_t count = laid.pages.size();
    for (std::size_t p = 0; p < count; ++p) {
        const PdfPage& page = laid.pages[p];
        const std::vector<PdfText> footer = page.footer.all<PdfText>();
        ASSERT_EQ(footer.size(), 1u);
        EXPECT_EQ(footer[0].text, QStringLiteral("ReelVane \u00B7 %1/%2").arg(p + 1).arg(count));
        // The footer is set flush right, so its left edge plus its width has to meet the right end
        // of the content area. At size 8 each character is 4 wide: a footer of 14 characters
        // starts 56 points before that edge.
        EXPECT_DOUBLE_EQ(footer[0].topLeft.x() + 0.5 * 8.0 * footer[0].text.size(),
                         page::kMargin + page::kContentWidth);
        for (const PdfPlacedBlock& placed : page.blocks) {
            EXPECT_GE(placed.topLeft.y(), page::kMargin);
            // Positions are sums of block heights, so a tiny rounding error is allowed at the
            // lower edge.
            EXPECT_LE(placed.topLeft.y() + placed.block.height, page::kHeight - page::kMargin + 1e-9);
        }
    }
    // Five headers, 5 × 4 systems, the title: in order.
    std::vector<const PdfBlock*> blocks = allBlocks(laid);
    EXPECT_EQ(blocks.size(), 1u + 5u + 20u);
    EXPECT_TRUE(hasText(*blocks[0], "Reels"));
}

// With a pickup the first system takes five measures instead of four, so the nine measures split
// as 5 and 4. Cutting strictly by four would put bar 4 at the head of the second system and leave
// bar 8 alone in a third.
TEST(EnsembleScoreLayoutTest, APickupStandsBeforeBarOneAndSystemsStartPhrases) {
    const auto jig = jigWithPickup(8);
    const score::ScoreSection& section = jig->sections()[0];
    const std::vector<PdfMeasure> measures = detail::measures(*jig, section);
    ASSERT_EQ(measures.size(), 9u);
    EXPECT_EQ(measures[0].number, 0) << "the pickup comes before bar 1";
    EXPECT_EQ(measures[1].number, 1);
    // The section has no part spans, yet its start still gets the label A. It stands at the
    // pickup, at quarter 0, and not at bar 1.
    EXPECT_EQ(detail::partLabels(section, measures), (std::map<double, QString>{{0.0, "A"}}));
    set_builder::TradSet::Fields fields;
    fields.storedName = QStringLiteral("Jig");
    fields.entries.emplace_back(set_builder::SetEntry::Fields{});
    const set_builder::TradSet set(fields);
    const EnsembleScoreInput input{&set, jig.get(), detail::melodyNotes(*jig), std::nullopt};
    const EnsembleScoreDocument laid = layoutEnsembleScore(input, fixedMetrics());
    const std::vector<const PdfBlock*> systems = systemsOf(laid);
    // The pickup and bars 1-4, then bars 5-8: no system starts in the middle of a phrase.
    ASSERT_EQ(systems.size(), 2u);

    // The expected widths come from measureSpans with the first system's five measures and the
    // room for the time signature, so the bar lines are compared with the same division of the
    // staff that the drawing should follow.
    const std::vector<MeasureSpan> spans =
        measureSpans({measures.begin(), measures.begin() + 5}, section.meter, section.key,
                     staff::kWidth, timeSignatureRoom(section.meter));
    std::vector<double> bars;
    double right = 0.0;
    for (const PdfLine& line : systems[0]->layers.front().list.all<PdfLine>()) {
        // Bar lines are picked by their exact thickness, their full 32 points of height and a
        // start on the top staff line, so stems and other verticals drop out. Five measures give
        // six lines: one at the opening and one at the end of each measure. They are used in
        // drawing order.
        if (line.from.x() == line.to.x() && line.width == 0.6 && line.from.y() - line.to.y() == 32.0 &&
            line.from.y() == staffLineHeights(*systems[0]).front()) {
            bars.push_back(line.from.x());
        }
        if (line.from.y() == line.to.y()) right = std::max(right, line.to.x());
    }
    EXPECT_NEAR(right, staff::kWidth, 1e-9) << "the five measures fit the staff area";
    ASSERT_EQ(bars.size(), 6u);
    EXPECT_DOUBLE_EQ(bars[1], spans[0].width);
    EXPECT_LT(bars[1], 0.8 * (bars[2] - bars[1]))
        << "a third of a 6/8 measure, with the key and time signatures' room";
    // Numbers from bar 1 on; none on the pickup.
    std::map<QString, QPointF> at;
    for (const PdfText& text : textsOf(*systems[0])) at.emplace(text.text, text.topLeft);
    EXPECT_FALSE(at.contains("0"));
    EXPECT_FALSE(at.contains("5"));
    // The pickup takes index 0 of the spans, so bar n is found at spans[n]. Its number stands 6
    // points right of the measure's left edge.
    EXPECT_DOUBLE_EQ(at["2"].x(), 84.0 + spans[2].left + 6.0);
    EXPECT_DOUBLE_EQ(at["4"].x(), 84.0 + spans[4].left + 6.0);
    EXPECT_TRUE(hasText(*systems[1], "5"));
    // The pickup's note head in its own measure, after the key signature.
    const std::vector<PdfEllipse> heads = systems[0]->layers.front().list.all<PdfEllipse>();
    ASSERT_FALSE(heads.empty());
    EXPECT_LT(heads[0].centre.x(), bars[1]);
}

// The same two staves are laid out twice, first without notes for the usual height and then with
// low accordion notes above high drum hits. Only the second may grow, and the gap between the two
// drawings is measured from their strokes.
TEST(EnsembleScoreLayoutTest, LowNotesPushTheNextStaffDownUntilNothingTouches) {
    const Reel one = reel(2);
    const score::ScoreSection& section = one.document->sections()[0];
    const std::vector<PdfMeasure> measures = detail::measures(*one.document, section);
    const PdfPart accordion{"Button Accordion", "treble", {3}, false};
    const PdfPart drum{"Bodhran", "percussion", {9}, false};
    std::vector<PdfNote> notes;
    for (int q = 0; q < 8; ++q) {
        // Accordion: quarter notes down to C3, five ledger lines under the treble staff.
        notes.push_back(PdfNote{.channel = 3, .end = q + 1.0, .guitarB = false,
                                .pitch = q % 2 == 0 ? 48 : 50, .program = 21, .start = double(q)});
        // Bodhrán: high hits with their stems up.
        notes.push_back(PdfNote{.channel = 9, .end = q + 1.0, .guitarB = false, .pitch = 47,
                                .program = 0, .start = double(q)});
    }
    const PdfBlock usual = detail::system(measures, {}, {}, {accordion, drum}, staff::kWidth,
                                          *one.document, section, fixedMetrics());
    EXPECT_DOUBLE_EQ(usual.height, 2 * 76.0 + 40.0) << "empty staves keep the usual room";
    const PdfBlock block = detail::system(measures, notes, {}, {accordion, drum}, staff::kWidth,
                                          *one.document, section, fixedMetrics());

    // Split the staves layer into the two staves' drawings: the accordion's come first.
    const std::vector<MeasureSpan> spans = measureSpans(measures, section.meter, section.key,
                                                        staff::kWidth);
    // A primitive does not say which staff it belongs to. Engraving the accordion alone gives the
    // number of primitives it contributes, and since its staff is drawn first, that many items at
    // the front of the layer are its own.
    const std::size_t accordionCount =
        engraveStaff(section.key, measures, spans, section.meter, notes, accordion).list.size();
    const std::vector<PdfPrimitive>& items = block.layers.front().list.items();
    ASSERT_GT(items.size(), accordionCount);
    PdfDisplayList upper;
    PdfDisplayList lower;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // verticalExtent works on a whole display list, so each primitive is drawn again into a
        // small list of its own and that is appended, unshifted, to the upper or lower half. A
        // primitive of a kind not named below adds nothing.
        PdfDisplayList one_;
        std::visit([&one_](const auto& primitive) {
            using T = std::decay_t<decltype(primitive)>;
            if constexpr (std::is_same_v<T, PdfLine>) one_.line(primitive.from, primitive.to, primitive.width);
            else if constexpr (std::is_same_v<T, PdfCurve>)
                one_.curve(primitive.from, primitive.control1, primitive.control2, primitive.to, primitive.width);
            else if constexpr (std::is_same_v<T, PdfEllipse>)
                one_.ellipse(primitive.centre, primitive.radiusX, primitive.radiusY, primitive.filled, primitive.width);
        }, items[i]);
        (i < accordionCount ? upper : lower).append(one_, QPointF());
    }
    const auto upperReach = upper.verticalExtent();
    const auto lowerReach = lower.verticalExtent();
    ASSERT_TRUE(upperReach && lowerReach);
    // y points up: the accordion's lowest stroke stays clear of the drum's highest.
    EXPECT_GE(upperReach->first - lowerReach->second, staff::kClearance - 1e-9);
    EXPECT_GT(block.height, usual.height);
    EXPECT_GE(lowerReach->first, 0.0) << "nothing falls out of the box at the bottom";
    EXPECT_LE(upperReach->second, block.height);

    // The drum's name and clef moved down with its staff.
    const std::vector<double> lines = staffLineHeights(block);
    ASSERT_EQ(lines.size(), 10u);
    // Index 5 is the drum's top line, turned into a distance from the block's top. Without any
    // push it would be 50 + 76 = 126, so a larger value shows the staff has moved.
    const double drumTop = block.height - lines[5];
    EXPECT_GT(drumTop, 50.0 + 76.0);
    for (const PdfText& text : textsOf(block)) {
        if (text.text == QStringLiteral("Bodhran")) {
            // The name keeps its place relative to its staff: the row begins 50 above the top line
            // and the name 49 below that, so it stands 1 point above the top line wherever the
            // staff ends up.
            EXPECT_DOUBLE_EQ(text.topLeft.y(), drumTop - 50.0 + 49.0);
        }
    }
}

// Every clef stands on its staff's lines, as a printed part opens: the lines and the opening
// line start a little before the clef's left edge and after the part's name.
TEST(EnsembleScoreLayoutTest, EveryClefStandsOnItsStaffsLines) {
    const Reel one = reel(2);
    const score::ScoreSection& section = one.document->sections()[0];
    const std::vector<PdfMeasure> measures = detail::measures(*one.document, section);
    const std::vector<PdfPart> parts = {{"Fiddle", "treble", {1}, false},
                                        {"Piano LH", "bass", {2}, false},
                                        {"Guitar rhythm", "guitar", {3}, false},
                                        {"Bodhran", "percussion", {9}, false}};
    // Systems of one, two, three and four staves are built from the front of the list, so each
    // clef is checked both in the last staff and, but for the percussion, with others below it.
    for (std::size_t count = 1; count <= parts.size(); ++count) {
        const std::vector<PdfPart> staves(parts.begin(), parts.begin() + static_cast<long>(count));
        const PdfBlock block = detail::system(measures, {}, {}, staves, staff::kWidth,
                                              *one.document, section, fixedMetrics());
        // Each staff's lines by height, in the block's y-down coordinates: their common left.
        std::vector<std::pair<double, double>> lineStarts;  // (y, left)
        std::vector<double> openings;
        for (const PdfLayer& layer : block.layers) {
            if (!layer.yUp) continue;
            for (const PdfLine& line : layer.list.all<PdfLine>()) {
                const double left = layer.origin.x() + std::min(line.from.x(), line.to.x());
                // Horizontal strokes longer than 100 are staff lines; ledger lines and beams are
                // far shorter. Verticals longer than 30 count as opening lines only near the
                // gutter, because the bar lines further right are just as tall.
                if (std::abs(line.from.y() - line.to.y()) < 1e-9 &&
                    std::abs(line.from.x() - line.to.x()) > 100.0)
                    lineStarts.emplace_back(layer.height - line.from.y(), left);
                else if (std::abs(line.from.x() - line.to.x()) < 1e-9 &&
                         std::abs(line.to.y() - line.from.y()) > 30.0 && left < page::kGutter + 1.0)
                    openings.push_back(left);
            }
        }
        ASSERT_EQ(lineStarts.size(), 5 * count);
        ASSERT_EQ(openings.size(), count) << "each staff opens with a line where its lines start";
        const double start = lineStarts.front().second;
        for (const auto& [y, left] : lineStarts) EXPECT_DOUBLE_EQ(left, start);
        for (const double left : openings) EXPECT_DOUBLE_EQ(left, start);
        std::size_t clefs = 0;
        for (const PdfText& text : textsOf(block)) {
            // Rests are set in the music role too, so the size of 25 is what singles out the
            // clefs.
            if (text.role == PdfFontRole::music && text.size == 25.0) {
                ++clefs;
                EXPECT_GE(text.topLeft.x(), start + 2.0) << "a clef left of its staff's lines";
                EXPECT_LE(text.topLeft.x(), start + 6.0) << "a clef far into its staff";
            }
            // The parts' names, at the block's left edge.
            if (text.role == PdfFontRole::text && text.topLeft.x() < 1.0) {
                // The name's right edge is its left edge plus its measured width, and at least 2
                // points must stay free before the staff. "Guitar rhythm", with 13 characters, is
                // the longest name and the hardest to fit.
                const double right =
                    text.topLeft.x() + fixedMetrics().width(text.text, text.role, text.size);
                EXPECT_LE(right, start - 2.0) << text.text.toStdString() << " runs into its staff";
            }
        }
        EXPECT_EQ(clefs, count);
    }
}

// The heading is judged together with the block after it. After a block of 700 there is no room
// for 20 + 100, so the heading moves to the second page along with its follower, and the first
// page keeps a single block.
TEST(EnsembleScorePaginationTest, AHeadingNeverEndsAPageAlone) {
    const auto block = [](double height, bool heading) {
        PdfBlock made;
        made.height = height;
        made.keepWithNext = heading;
        return made;
    };
    const std::vector<PdfPage> pages =
        detail::paginate({block(700.0, false), block(20.0, true), block(100.0, false),
                          block(20.0, false)});
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[0].blocks.size(), 1u);
    ASSERT_EQ(pages[1].blocks.size(), 3u);
    EXPECT_TRUE(pages[1].blocks[0].block.keepWithNext);
    EXPECT_DOUBLE_EQ(pages[1].blocks[0].topLeft.y(), page::kMargin);
    // Blocks are stacked without extra space, so the follower starts exactly the heading's 20
    // points below the margin.
    EXPECT_DOUBLE_EQ(pages[1].blocks[1].topLeft.y(), page::kMargin + 20.0);
    // A block taller than the page stands alone on its page.
    EXPECT_EQ(detail::paginate({block(10.0, false), block(900.0, false)}).size(), 2u);
}

}  // namespace
}  // namespace reelvane::exports
