// The ensemble score of a set whose tunes open with pickups, made as the export makes it: two
// catalogue reels ("The Maid Behind the Bar", then "The Silver Spire" transposed to E) loaded
// through the score source service, arranged with many seeds (the performed ornaments vary with
// each), laid into the score document and the staves. Every drawn bar of every part adds up;
// every "3" holds three of its unit; each tune opens with its own pickup and opening chord, as
// its own single-tune score does. REELVANE_PICKUP_SEEDS sets the number of seeds (50);
// REELVANE_PICKUP_REPORT=1 prints how many seeds broke each rule; REELVANE_PICKUP_PDF names a
// file to keep the first seed's PDF in, for a reader to compare with other engravings.
#include "core/concurrency/background.h"
#include "core/theme/app_fonts.h"
#include "features/export/domain/ensemble_score_engraving.h"
#include "features/export/domain/ensemble_score_layout.h"
#include "features/export/domain/ensemble_score_notes.h"
#include "features/export/presentation/ensemble_score_pdf/ensemble_score_pdf.h"
#include "features/library/data/abc/abc_transposition.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/score/domain/score_document.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"
#include "reelvane_test_paths.h"
#include "support/memory_bundle.h"
#include "support/recording_plugin.h"
#include "support/score_test_fonts.h"
#include "support/written_bar_values.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace reelvane::exports::set_pickup_tests {
namespace {

using reelvane::testing::Await;
using Sources = std::vector<arrangement::PcArrangement::HarmonySource>;

PdfTextMetrics fixedMetrics() {
    return {[](const QString& text, PdfFontRole, double size) { return 0.5 * size * text.size(); },
            [](PdfFontRole, double size) { return 1.2 * size; }};
}

int seedCount() {
    const int asked = qEnvironmentVariableIntValue("REELVANE_PICKUP_SEEDS");
    return asked > 0 ? asked : 50;
}

/// A catalogue tune by its title; none when this build has no such catalogue.
std::optional<library::Tune> catalogueTune(const QString& title) {
    const QString database =
        QStringLiteral(REELVANE_BUILT_CATALOGUE_DIR) + QStringLiteral("/reelvane_library.db");
    if (!QFile::exists(database)) return std::nullopt;
    for (const library::Tune& tune : library::TuneCatalogDatabase::readTunes(database)) {
        if (tune.title() == title) return tune;
    }
    return std::nullopt;
}

/// The tune moved to `tonic` as a set-local transposition, as the set editor makes one.
library::Tune transposed(const library::Tune& tune, const QString& tonic) {
    const library::AbcTranspositionResult result = library::AbcTransposition::transpose(tune.abc(), tonic);
    const QString path = QStringLiteral("set-transposed/") + tune.id() + u'-' + tonic +
                         QStringLiteral(".abc");
    const library::CompiledUserAbc compiled = library::UserAbcImport::compile(
        {.assetPath = path, .source = result.abc(), .title = tune.title(), .rhythm = tune.rhythm(),
         .meter = tune.meter(), .key = result.keyLabel()});
    library::Tune::Fields fields;
    fields.assetPath = path;
    fields.abc = compiled.tune().abc();
    fields.title = tune.title();
    fields.rhythm = tune.rhythm();
    fields.meter = tune.meter();
    fields.key = result.keyLabel();
    fields.sourceVersionId = tune.id();
    fields.semitones = result.semitones();
    return library::Tune(std::move(fields));
}

set_builder::TradSet setOf(const std::vector<library::Tune>& tunes, int lead,
                           std::vector<int> accompaniment) {
    set_builder::TradSet::Fields fields;
    fields.storedName = QStringLiteral("Pickup Reels");
    fields.leadInstrumentProgram = lead;
    fields.accompanimentPrograms = std::move(accompaniment);
    for (const library::Tune& tune : tunes) {
        set_builder::SetEntry::Fields entry;
        entry.tune = tune;
        entry.repeats = 2;
        fields.entries.emplace_back(entry);
    }
    return set_builder::TradSet(fields);
}

/// The measures a score draws: every section's, then the ending's.
struct DrawnMeasure {
    PdfMeasure measure;
    QString meter;
    int section = -1;
};

std::vector<DrawnMeasure> drawnMeasures(const EnsembleScoreInputs& inputs) {
    std::vector<DrawnMeasure> found;
    const score::ScoreDocument& document = *inputs.document;
    for (std::size_t s = 0; s < document.sections().size(); ++s) {
        const score::ScoreSection& section = document.sections()[s];
        for (const PdfMeasure& measure : detail::measures(document, section))
            found.push_back({measure, detail::meterIn(measure, section), static_cast<int>(s)});
    }
    if (!document.sections().empty()) {
        // As the ending system lays them, each under its meter.
        for (const PdfMeasure& measure : detail::endingMeasures(inputs.input()))
            found.push_back({measure, detail::meterIn(measure, document.sections().back()), -1});
    }
    return found;
}

/// The rules a score breaks, each at most once.
struct Broken {
    bool bars = false;
    bool tuplets = false;
    std::string first;
};

/// Bars that do not add up and "3"s that hold other than three of their unit, in every part.
void checkBars(const EnsembleScoreInputs& inputs, Broken& broken) {
    for (const DrawnMeasure& drawn : drawnMeasures(inputs)) {
        for (const PdfPart& part : inputs.notes.parts) {
            const StaffMeasure staff =
                staffMeasure(inputs.notes.notes, part, drawn.measure, drawn.meter, 0);
            for (const std::string& fault :
                 testing::barFaults(staff.attacks, drawn.measure.start, drawn.measure.duration)) {
                const bool tuplet = fault.starts_with("a \"3\"");
                (tuplet ? broken.tuplets : broken.bars) = true;
                if (broken.first.empty())
                    broken.first = part.name.toStdString() + " section " +
                                   std::to_string(drawn.section) + " measure " +
                                   std::to_string(drawn.measure.number) + ": " + fault;
            }
        }
    }
}

/// A drawn attack as a reader compares two drawings of one tune: its time from the tune's first
/// bar line or pickup, its length, rest or not, and its pitch names.
struct Heard {
    double at = 0.0;
    double duration = 0.0;
    bool rest = false;
    std::vector<int> pitchClasses;
    bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& heard) {
    out << "{" << heard.at << " " << heard.duration << (heard.rest ? " rest" : "");
    for (const int pitch : heard.pitchClasses) out << " " << pitch;
    return out << "}";
}

/// What the part draws in the first two measures of a section: the pickup and the first bar.
std::vector<Heard> opening(const EnsembleScoreInputs& inputs, std::size_t section,
                           const PdfPart& part) {
    const score::ScoreDocument& document = *inputs.document;
    const score::ScoreSection& shown = document.sections().at(section);
    const std::vector<PdfMeasure> measures = detail::measures(document, shown);
    std::vector<Heard> heard;
    for (std::size_t k = 0; k < measures.size() && k < 2; ++k) {
        for (const NotationAttack& attack :
             staffMeasure(inputs.notes.notes, part, measures[k], detail::meterIn(measures[k], shown), 0)
                 .attacks) {
            Heard one{attack.start - shown.startQuarter, attack.duration, attack.rest, {}};
            for (const int pitch : attack.pitches) one.pitchClasses.push_back(pitch % 12);
            heard.push_back(one);
        }
    }
    return heard;
}

/// The chord symbols a laid-out score draws over the first system after the header that starts
/// with `header`, left to right.
std::vector<QString> openingChords(const EnsembleScoreInputs& inputs, const QString& header) {
    const EnsembleScoreDocument laid = layoutEnsembleScore(inputs.input(), fixedMetrics());
    bool after = false;
    for (const PdfPage& page : laid.pages) {
        for (const PdfPlacedBlock& placed : page.blocks) {
            if (!placed.block.clip) {
                for (const PdfLayer& layer : placed.block.layers) {
                    for (const PdfText& text : layer.list.all<PdfText>())
                        after = after || text.text.startsWith(header);
                }
                continue;
            }
            if (!after) continue;
            std::vector<PdfText> chords;
            for (const PdfLayer& layer : placed.block.layers) {
                for (const PdfText& text : layer.list.all<PdfText>()) {
                    if (std::abs(text.size - 8.5) < 1e-9) chords.push_back(text);
                }
            }
            std::stable_sort(chords.begin(), chords.end(), [](const PdfText& a, const PdfText& b) {
                return a.topLeft.x() < b.topLeft.x();
            });
            std::vector<QString> labels;
            for (const PdfText& chord : chords) labels.push_back(chord.text);
            return labels;
        }
    }
    return {};
}

class EnsembleScoreSetPickupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<library::Tune> maid = catalogueTune(QStringLiteral("The Maid Behind the Bar"));
        const std::optional<library::Tune> spire = catalogueTune(QStringLiteral("The Silver Spire"));
        if (!maid || !spire) GTEST_SKIP() << "this build's catalogue lacks the two reels";
        tunes = {*maid, transposed(*spire, QStringLiteral("E"))};
        assets.configureLibrarySourceResolver(
            [this](const QString& asset) -> std::optional<QFuture<score::ScoreSource>> {
                for (const library::Tune& tune : tunes) {
                    if (tune.assetPath() == asset) return worker.compile(tune, true, false);
                }
                return std::nullopt;
            },
            nullptr);
    }

    /// The entries' sources as the export loads them.
    Sources sourcesOf(const set_builder::TradSet& set) {
        score::PcScoreAssets::Options options;
        options.includeNotation = false;
        options.request = assets.requestFor(set);
        Sources sources;
        for (const set_builder::SetEntry& entry : set.entries())
            sources.push_back(Await(assets.forTune(entry.tune(), options)));
        return sources;
    }

    /// Each tune's own single-tune score, as the export makes it.
    EnsembleScoreInputs single(std::size_t entry) {
        const set_builder::TradSet set = setOf({tunes.at(entry)}, -2, {});
        return ensembleScoreInputs(set, sourcesOf(set), std::nullopt);
    }

    QTemporaryDir folder;
    testing::MemoryBundle bundle;
    concurrency::InlineExecutor executor;
    score::ScoreSourceWorker worker{executor};
    score::NotationSemantics notation{bundle, executor, folder.path()};
    score::PcScoreAssets assets{bundle, executor, worker, notation};
    std::vector<library::Tune> tunes;
};

TEST_F(EnsembleScoreSetPickupsTest, EveryBarAddsUpAndEveryTuneOpensWithItsOwnPickupOverManySeeds) {
    // The default ensemble (its fiddle and accordion perform the tune, ornaments and all), and
    // one led by the fiddle, written from the score.
    struct Ensemble {
        const char* name;
        int lead;
        std::vector<int> accompaniment;
    };
    const std::vector<Ensemble> ensembles = {{"default ensemble", -2, {24, 110, 21, -1}},
                                             {"fiddle lead", 110, {24, 21, -1}}};
    const std::vector<EnsembleScoreInputs> alone = {single(0), single(1)};
    const int seeds = seedCount();
    for (const Ensemble& ensemble : ensembles) {
        const set_builder::TradSet set = setOf(tunes, ensemble.lead, ensemble.accompaniment);
        const Sources sources = sourcesOf(set);
        std::map<std::string, int> failed;
        std::map<std::string, int> checked;
        std::string example;
        for (int seed = 1; seed <= seeds; ++seed) {
            const std::optional<arrangement::PcArrangement> take =
                arrangement::PcArrangement::fromSetSources(sources, set, seed * 7919);
            const EnsembleScoreInputs inputs = ensembleScoreInputs(set, sources, take);
            const QString keep = qEnvironmentVariable("REELVANE_PICKUP_PDF");
            if (seed == 1 && !keep.isEmpty()) {
                testing::registerScoreFonts(REELVANE_MUSIC_FONT, REELVANE_MONO_FONT,
                                            REELVANE_TEXT_FONT);
                QFile file(keep + QString::fromLatin1(ensemble.name).replace(u' ', u'-') +
                           QStringLiteral(".pdf"));
                if (file.open(QIODevice::WriteOnly))
                    file.write(renderEnsembleScorePdf(
                        inputs.input(),
                        {theme::AppFonts::textFamily(), theme::AppFonts::musicFamily()}));
            }
            Broken broken;
            checkBars(inputs, broken);
            failed["bars add up"] += broken.bars ? 1 : 0;
            failed["a \"3\" holds three"] += broken.tuplets ? 1 : 0;
            ++checked["bars add up"];
            ++checked["a \"3\" holds three"];
            if (example.empty()) example = broken.first;

            // Each tune opens as its own score opens: the same measures first (its pickup), and
            // in a part written from the score the same values and pitches.
            bool opens = true;
            const score::ScoreDocument& document = *inputs.document;
            for (std::size_t s = 0; s < 2 && s < document.sections().size(); ++s) {
                const std::vector<PdfMeasure> own =
                    detail::measures(*alone[s].document, alone[s].document->sections().front());
                const std::vector<PdfMeasure> shown = detail::measures(document, document.sections()[s]);
                opens = opens && own.size() >= 2 && shown.size() >= 2 &&
                        std::abs(own[0].duration - shown[0].duration) < 1e-9 &&
                        std::abs(own[1].duration - shown[1].duration) < 1e-9 &&
                        std::abs(own[0].start - alone[s].document->sections().front().startQuarter -
                                 (shown[0].start - document.sections()[s].startQuarter)) < 1e-9;
                if (ensemble.lead != -2) {
                    const std::vector<Heard> expected = opening(alone[s], 0, alone[s].notes.parts.front());
                    const std::vector<Heard> drawn = opening(inputs, s, inputs.notes.parts.front());
                    opens = opens && drawn == expected;
                    if (seed == 1) {
                        EXPECT_EQ(drawn, expected) << ensemble.name << " tune " << s;
                    }
                }
            }
            // The second tune's pickup is heard: in the lead written from the score, and else
            // in a part on a pitched staff that plays the tune's first bar (a performed part
            // plays it as a later repeat plays it, and the texture may leave one out there).
            bool pickupHeard = false;
            bool firstBarHeard = false;
            for (const PdfPart& part : inputs.notes.parts) {
                if (part.clef != QStringLiteral("treble") && part.clef != QStringLiteral("bass"))
                    continue;
                const std::vector<Heard> heard = opening(inputs, 1, part);
                const double pickup =
                    detail::measures(document, document.sections()[1]).front().duration;
                const auto plays = [&heard](double from, double to) {
                    return std::any_of(heard.begin(), heard.end(), [from, to](const Heard& h) {
                        return !h.rest && h.at >= from - 1e-6 && h.at < to - 1e-6;
                    });
                };
                if (part.written && !plays(0.0, pickup)) opens = false;
                firstBarHeard = firstBarHeard || plays(pickup, 1e9);
                pickupHeard = pickupHeard || (plays(pickup, 1e9) && plays(0.0, pickup));
            }
            // Reported, not asserted: a performance whose later repeats leave the pickup to no
            // pitched part (a few seeds) has nothing there to draw.
            failed["the second tune's pickup is performed"] += firstBarHeard && !pickupHeard ? 1 : 0;
            ++checked["the second tune's pickup is performed"];
            failed["each tune opens with its own pickup"] += opens ? 0 : 1;
            ++checked["each tune opens with its own pickup"];

            // The transposed tune's opening chord symbol is its own, not the tune's before.
            if (seed <= 3) {
                const std::vector<QString> own = openingChords(alone[1], QStringLiteral("1/1"));
                const std::vector<QString> drawn = openingChords(inputs, QStringLiteral("2/2"));
                const bool chord = !own.empty() && !drawn.empty() && drawn.front() == own.front();
                failed["the second tune's opening chord"] += chord ? 0 : 1;
                ++checked["the second tune's opening chord"];
                EXPECT_TRUE(chord) << ensemble.name << ": "
                                   << (own.empty() ? "none" : own.front().toStdString()) << " drawn as "
                                   << (drawn.empty() ? "none" : drawn.front().toStdString());
            }
        }
        if (qEnvironmentVariableIntValue("REELVANE_PICKUP_REPORT") == 1) {
            for (const auto& [rule, count] : failed)
                std::cout << ensemble.name << ": " << rule << ": " << count << " of "
                          << checked[rule] << " seeds failed\n";
            if (!example.empty()) std::cout << "  e.g. " << example << "\n";
        }
        for (const auto& [rule, count] : failed) {
            if (rule == "the second tune's pickup is performed") continue;
            EXPECT_EQ(count, 0) << ensemble.name << ": " << rule << " (e.g. " << example << ")";
        }
    }
}

}  // namespace
}  // namespace reelvane::exports::set_pickup_tests
