// The ending of an ensemble score after a set whose last tune ends on a short bar, arranged as
// the export arranges it (guitar, fiddle, accordion and bodhrán): the ending goes on in whole bars
// of the tune's meter, and every bar of every part adds up to the meter drawn over it.
#include "features/export/domain/ensemble_score_engraving.h"
#include "features/export/domain/ensemble_score_layout.h"
#include "features/export/domain/ensemble_score_notes.h"
#include "features/export/presentation/ensemble_score_pdf/ensemble_score_pdf.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/score/domain/score_document.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/written_bar_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelvane::exports::ensemble_ending_tests {
namespace {

using Source = arrangement::PcArrangement::HarmonySource;

/// A tune compiled from ABC as a reader imports it.
std::pair<library::Tune, Source> compiledTune(const QString& abc, const QString& name, const QString& rhythm,
                                              const QString& meter) {
    // The path is built from the name, so the two tunes of a set get distinct ones:
    // user-abc/Opening.abc and user-abc/Closing.abc.
    const QString path = QStringLiteral("user-abc/") + name + QStringLiteral(".abc");
    library::CompiledUserAbc compiled = library::UserAbcImport::compile(
        {.assetPath = path, .source = abc, .title = name, .rhythm = rhythm, .meter = meter, .key = QStringLiteral("G")});
    // The tune is taken out first because the next line moves from the compiled object to get its
    // playback; nothing may read it after that.
    const library::Tune tune = compiled.tune();
    return {tune, std::make_shared<const nlohmann::ordered_json>(std::move(compiled).takePlayback())};
}

// Each case first proves that its tune really ends short, then checks the ending twice over: the
// measures by themselves, for start, length and number, and then what each part writes inside
// them.
TEST(EnsembleScoreEndingTest, AfterATuneEndingOnAShortBarEveryEndingBarAddsUpToItsMeter) {
    struct Case {
        const char* name;
        const char* rhythm;
        const char* meter;
        const char* body;
    };
    // Lengths count in eighths, as the header's L:1/8 sets. The reels' last bar, G2B2 G2, holds
    // 2+2+2 = 6 eighths, 3 quarters where the meter has 4; the jig's, AFD G2, holds 5 eighths, 2.5
    // quarters where it has 3. Every earlier bar is full.
    const std::vector<Case> cases = {
        {"a reel ending on three quarters", "Reel", "4/4",
         "G2BG dGBG|A2cA eAcA|G2BG dGBd|edcA G4|B2dB gBdB|c2ec aece|dBGB cAFA|G2B2 G2|]"},
        {"a reel in cut time ending on three quarters", "Reel", "2/2",
         "G2BG dGBG|A2cA eAcA|G2BG dGBd|edcA G4|B2dB gBdB|c2ec aece|dBGB cAFA|G2B2 G2|]"},
        {"a jig ending on five eighths", "Jig", "6/8",
         "GBd gdB|c2A FGA|GBd gdB|AFD G3|GBd gdB|c2A FGA|GBd gdB|AFD G2|]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString header = QStringLiteral("X:1\nT:Ending\nR:%1\nM:%2\nL:1/8\nK:G\n").arg(QLatin1String(c.rhythm), QLatin1String(c.meter));
        // The set opens with the first four bars repeated, and closes with the whole tune.
        const auto [opening, openingSource] =
            compiledTune(header + QStringLiteral("|:") + QString::fromLatin1(c.body).section(u'|', 0, 3) +
                             QStringLiteral(":|\n"),
                         QStringLiteral("Opening"), QLatin1String(c.rhythm), QLatin1String(c.meter));
        // Only this tune carries the short bar, and it has to stand last in the set, since the
        // ending follows on from it.
        const auto [closing, closingSource] = compiledTune(header + QLatin1String(c.body) + u'\n', QStringLiteral("Closing"),
                                                           QLatin1String(c.rhythm), QLatin1String(c.meter));
        set_builder::TradSet::Fields fields;
        fields.storedName = QStringLiteral("Short End");
        fields.leadInstrumentProgram = -2;
        fields.accompanimentPrograms = {24, 110, 21, -1};
        for (const library::Tune& tune : {opening, closing})
            fields.entries.emplace_back(set_builder::SetEntry::Fields{.tune = tune, .repeats = 2});
        const set_builder::TradSet set(fields);
        // Sources stand in the order of the set's entries, opening first.
        const std::vector<Source> sources{openingSource, closingSource};
        const arrangement::PcArrangement take = arrangement::PcArrangement::fromSetSources(sources, set, 5);
        const EnsembleScoreInputs inputs = ensembleScoreInputs(set, sources, take);
        ASSERT_TRUE(inputs.document);
        const score::ScoreSection& last = inputs.document->sections().back();
        const std::vector<PdfMeasure> tune = detail::measures(*inputs.document, last);
        // Without this the case could pass on a tune whose last bar had been filled up, and the
        // short ending would go untested.
        ASSERT_LT(tune.back().duration, detail::meterQuarters(last.meter) - 0.1) << "the tune ends on a short bar";

        const std::vector<PdfMeasure> ending = detail::endingMeasures(inputs.input());
        // An empty ending has no front to read, and the loop below would pass without checking a
        // bar.
        ASSERT_FALSE(ending.empty());
        // The ending starts where the short bar stops: in a reel, a start put off to the full
        // bar's end would be one quarter late.
        EXPECT_NEAR(ending.front().start, inputs.document->totalQuarters(), 1e-9);
        for (std::size_t k = 0; k < ending.size(); ++k) {
            const PdfMeasure& measure = ending[k];
            const QString meter = detail::meterIn(measure, last);
            EXPECT_NEAR(measure.duration, detail::meterQuarters(meter), 1e-9)
                << "ending bar " << k + 1 << " under " << meter.toStdString();
            // The final ending bar is exempt: it need only fill the meter drawn over it, which may
            // differ from the tune's.
            if (k + 1 < ending.size()) {
                EXPECT_NEAR(measure.duration, detail::meterQuarters(last.meter), 1e-9) << "a whole bar";
            }
            // Numbering runs on from the tune's short bar, which counts as a bar: k = 0 gets the
            // number right after it.
            EXPECT_EQ(measure.number, tune.back().number + static_cast<int>(k) + 1);
            for (const PdfPart& part : inputs.notes.parts) {
                const StaffMeasure drawn = staffMeasure(inputs.notes.notes, part, measure, meter, 0);
                // The measure's duration was compared with its meter above, so a part that fills
                // the measure fills the meter too.
                for (const std::string& fault : reelvane::testing::barFaults(drawn.attacks, measure.start, measure.duration))
                    ADD_FAILURE() << part.name.toStdString() << ", ending bar " << k + 1 << ": " << fault;
                // No run of ever shorter rests: a rest is no shorter than a sixteenth.
                for (const NotationAttack& attack : drawn.attacks)
                    if (attack.rest) {
                        // Durations are in quarters, so a sixteenth is 0.25 and a rest of 0.125
                        // fails; the 1e-9 only absorbs rounding.
                        EXPECT_GE(attack.duration, 0.25 - 1e-9) << part.name.toStdString() << ", ending bar " << k + 1;
                    }
            }
        }
    }
}

}  // namespace
}  // namespace reelvane::exports::ensemble_ending_tests
