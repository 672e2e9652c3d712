// Every tune of this build's catalogue in its single-tune score PDF, read from the display lists
// as a musician reads the page: every accidental (key signatures', notes' and grace notes') stands
// on the line or space of its note, its shape's middle (a sharp's or natural's between its
// crossbars, a flat's bowl) on that step, and a key signature's signs on the steps of its key's
// order; every note head reads, from its line or space, the key signature in force, the signs
// before it in its bar and its tie, as the pitch the tune compiles for it. And ensemble scores
// of a few sets whose last tune ends on a short bar, with a bodhrán: every bar of every part, the
// ending's included, adds up to the meter drawn over it, and every dotted value shows its dot.
// REELVANE_PDF_READING_FAULTS=1 prints every fault; REELVANE_NOTATION_ONLY=<title> checks the
// tunes of one title.
#include "features/export/domain/ensemble_score_engraving.h"
#include "features/export/domain/ensemble_score_layout.h"
#include "features/export/domain/ensemble_score_notes.h"
#include "features/export/presentation/ensemble_score_pdf/ensemble_score_pdf.h"
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "features/library/data/playback_map.h"
#include "features/score/data/score_source.h"
#include "features/score/domain/score_document.h"
#include "features/score/services/score_document_loader.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"
#include "reelvane_test_paths.h"
#include "support/pdf_staff_reading.h"
#include "support/written_bar_values.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace reelvane::exports::catalogue_pdf_reading_tests {
namespace {

using reelvane::testing::ReadStaff;

exports::PdfTextMetrics fixedMetrics() {
    return {[](const QString& text, PdfFontRole, double size) { return 0.5 * size * static_cast<double>(text.size()); },
            [](PdfFontRole, double size) { return 1.2 * size; }};
}

struct CatalogueScore {
    library::Tune tune;
    QString file;
};

std::vector<CatalogueScore> catalogueScores() {
    const QString database =
        QStringLiteral(REELVANE_BUILT_CATALOGUE_DIR) + QStringLiteral("/reelvane_library.db");
    if (!QFile::exists(database)) return {};
    std::vector<CatalogueScore> scores;
    const QString only = qEnvironmentVariable("REELVANE_NOTATION_ONLY");
    for (const library::Tune& tune : library::TuneCatalogDatabase::readTunes(database)) {
        if (!only.isEmpty() && tune.title() != only) continue;
        const std::optional<QString> key = score::precompiledScoreKey(tune.assetPath());
        if (!key) continue;
        const QString file = QStringLiteral(REELVANE_BUILT_CATALOGUE_DIR) + QStringLiteral("/../") +
                             key->mid(QStringLiteral("assets/").size());
        if (QFile::exists(file)) scores.push_back({tune, file});
    }
    return scores;
}

score::ScoreSource catalogueMap(const CatalogueScore& score) {
    QFile file(score.file);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    nlohmann::ordered_json map = library::PackedJsonAsset::decode(file.readAll());
    library::PlaybackMap::unifyGuitarMaps(map);
    return std::make_shared<const nlohmann::ordered_json>(std::move(map));
}

set_builder::TradSet setOf(const std::vector<library::Tune>& tunes, int repeats) {
    set_builder::TradSet::Fields fields;
    fields.storedName = tunes.front().title();
    for (const library::Tune& tune : tunes)
        fields.entries.emplace_back(set_builder::SetEntry::Fields{
            .tune = tune, .repeats = repeats, .numberedBasis = QStringLiteral("auto")});
    return set_builder::TradSet(fields);
}

/// The systems of a laid-out score: each one's staff layer.
std::vector<const PdfLayer*> staffLayers(const EnsembleScoreDocument& pdf) {
    std::vector<const PdfLayer*> layers;
    for (const PdfPage& page : pdf.pages) {
        for (const PdfPlacedBlock& placed : page.blocks) {
            for (const PdfLayer& layer : placed.block.layers)
                if (layer.yUp) layers.push_back(&layer);
        }
    }
    return layers;
}

/// The first fault of each rule a tune breaks.
struct TuneFaults {
    std::optional<QString> onStep;
    std::optional<QString> pitch;
};

constexpr std::array<int, 7> kSharpOrder = {3, 0, 4, 1, 5, 2, 6};
constexpr std::array<int, 7> kFlatOrder = {6, 2, 5, 1, 4, 0, 3};

/// Accidental glyphs on their step: every sign's shape on a line or space; a note's sign on its
/// head's; a system's opening key signature in its key's order.
std::optional<QString> signFault(const ReadStaff& staff, int reference, std::size_t system) {
    std::size_t keySigns = 0;
    for (const reelvane::testing::ReadSign& sign : staff.signs) {
        const QString where = QStringLiteral("system %1, sign at x %2").arg(system + 1).arg(sign.left, 0, 'f', 1);
        if (staff.offStep(sign.anchor) > 0.5)
            return where + QStringLiteral(" stands %1 points off its line or space").arg(staff.offStep(sign.anchor), 0, 'f', 1);
        // A sign a step off its note's head is the note's sign misplaced; one further off is no
        // sign of that note (a change of key of a single sign standing before it).
        if (sign.beforeHead && sign.headY && std::abs(staff.stepAt(sign.anchor) - staff.stepAt(*sign.headY)) == 1)
            return where + QStringLiteral(" reads %1 steps from its note").arg(staff.stepAt(sign.anchor) - staff.stepAt(*sign.headY));
        if (sign.openingKey && sign.kind != reelvane::testing::SignKind::natural && keySigns < 7) {
            const int step = (((reference + staff.stepAt(sign.anchor)) % 7) + 7) % 7;
            const int expected = (sign.kind == reelvane::testing::SignKind::sharp ? kSharpOrder : kFlatOrder)[keySigns];
            if (step != expected)
                return where + QStringLiteral(": key signature sign %1 on step %2, not %3").arg(keySigns + 1).arg(step).arg(expected);
            ++keySigns;
        }
    }
    return std::nullopt;
}

/// The pitches the single-tune PDF stands for, in reading order: each drawn note's, from the
/// lowest of a chord, as the engraver takes them from the compiled notes.
std::vector<int> compiledPitches(const EnsembleScoreInputs& inputs) {
    std::vector<int> pitches;
    const score::ScoreDocument& document = *inputs.document;
    for (const score::ScoreSection& section : document.sections()) {
        for (const PdfMeasure& measure : detail::measures(document, section)) {
            for (const PdfPart& part : inputs.notes.parts) {
                for (const NotationAttack& attack :
                     staffMeasure(inputs.notes.notes, part, measure, detail::meterIn(measure, section), 0).attacks) {
                    if (attack.rest) continue;
                    for (const int pitch : attack.pitches) pitches.push_back(pitch);
                }
            }
        }
    }
    return pitches;
}

QString pitchName(int midi) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return QString::fromLatin1(names[((midi % 12) + 12) % 12]) + QString::number(midi / 12 - 1);
}

TuneFaults faultsOf(const CatalogueScore& score) {
    TuneFaults faults;
    const score::ScoreSource map = catalogueMap(score);
    if (!map) return faults;
    const set_builder::TradSet set = setOf({score.tune}, 1);
    const EnsembleScoreInputs inputs = ensembleScoreInputs(set, {map}, std::nullopt);
    if (!inputs.document) return faults;
    const EnsembleScoreDocument pdf = layoutEnsembleScore(inputs.input(), fixedMetrics());
    const std::vector<int> compiled = compiledPitches(inputs);
    constexpr int kTreble = 34;
    reelvane::testing::HeldPitches held;
    std::size_t next = 0;
    const std::vector<const PdfLayer*> layers = staffLayers(pdf);
    for (std::size_t s = 0; s < layers.size(); ++s) {
        const ReadStaff staff = reelvane::testing::readStaff(layers[s]->list);
        if (!faults.onStep) faults.onStep = signFault(staff, kTreble, s);
        for (const reelvane::testing::ReadNote& note : reelvane::testing::readPitches(staff, kTreble, &held)) {
            if (faults.pitch) break;
            if (next >= compiled.size()) {
                faults.pitch = QStringLiteral("system %1: more heads than notes").arg(s + 1);
                break;
            }
            if (note.pitch != compiled[next])
                faults.pitch = QStringLiteral("system %1, head %2 at x %3 reads %4, the tune has %5")
                                   .arg(s + 1)
                                   .arg(next + 1)
                                   .arg(note.centre.x(), 0, 'f', 1)
                                   .arg(pitchName(note.pitch), pitchName(compiled[next]));
            ++next;
        }
    }
    if (!faults.pitch && next != compiled.size())
        faults.pitch = QStringLiteral("%1 heads drawn for %2 notes").arg(next).arg(compiled.size());
    return faults;
}

unsigned poolSize() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int usable = sched_getaffinity(0, sizeof(cores), &cores) == 0
                           ? CPU_COUNT(&cores)
                           : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(static_cast<unsigned>(std::max(usable, 1)), 1u, 8u);
}

TEST(CataloguePdfReading, EverySignStandsOnItsStepAndEveryNoteReadsAsCompiled) {
    const std::vector<CatalogueScore> scores = catalogueScores();
    if (scores.empty()) GTEST_SKIP() << "this build has no catalogue";
    QElapsedTimer clock;
    clock.start();
    std::vector<TuneFaults> found(scores.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    const unsigned threads = poolSize();
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < scores.size(); i = next++) {
                try {
                    found[i] = faultsOf(scores[i]);
                } catch (const std::exception& error) {
                    found[i].pitch = QStringLiteral("unreadable: ") + QString::fromUtf8(error.what());
                }
            }
        });
    }
    for (std::thread& thread : pool) thread.join();

    int onStep = 0;
    int pitch = 0;
    const bool all = qEnvironmentVariableIsSet("REELVANE_PDF_READING_FAULTS");
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const QString tune = scores[i].tune.title() + QStringLiteral(" (") + scores[i].tune.assetPath() + u')';
        if (found[i].onStep) {
            if (all || ++onStep <= 5) {
                ADD_FAILURE() << "accidental off its step in " << tune.toStdString() << ": " << found[i].onStep->toStdString();
            }
            else ++onStep;
        }
        if (found[i].pitch) {
            if (all || ++pitch <= 5) {
                ADD_FAILURE() << "pitch as read in " << tune.toStdString() << ": " << found[i].pitch->toStdString();
            }
            else ++pitch;
        }
    }
    onStep = static_cast<int>(std::count_if(found.begin(), found.end(), [](const TuneFaults& f) { return f.onStep.has_value(); }));
    pitch = static_cast<int>(std::count_if(found.begin(), found.end(), [](const TuneFaults& f) { return f.pitch.has_value(); }));
    std::printf("[pdf reading] accidental-on-step: %d of %zu tunes; pitch-as-read: %d of %zu tunes; %.1f s on %u threads\n",
                onStep, scores.size(), pitch, scores.size(), static_cast<double>(clock.elapsed()) / 1000.0, threads);
}

/// Whether a tune's score ends on a bar shorter than its meter.
bool endsShort(const score::ScoreDocument& document) {
    if (document.sections().empty()) return false;
    const score::ScoreSection& section = document.sections().back();
    const std::vector<PdfMeasure> measures = detail::measures(document, section);
    if (measures.size() < 2) return false;
    const PdfMeasure& last = measures.back();
    return last.duration < detail::meterQuarters(detail::meterIn(last, section)) - 0.01;
}

TEST(CataloguePdfReading, EveryBarOfASetEndingOnAShortBarAddsUpToItsMeterAndShowsItsDots) {
    const std::vector<CatalogueScore> scores = catalogueScores();
    if (scores.empty()) GTEST_SKIP() << "this build has no catalogue";
    // Per rhythm, a tune before one that ends on a short bar: a few sets of two.
    std::vector<std::pair<const CatalogueScore*, const CatalogueScore*>> planned;
    for (const QString& rhythm : {QStringLiteral("Reel"), QStringLiteral("Jig"), QStringLiteral("Hornpipe"),
                                 QStringLiteral("Polka")}) {
        const CatalogueScore* first = nullptr;
        for (const CatalogueScore& score : scores) {
            if (score.tune.rhythm() != rhythm) continue;
            if (!first) {
                first = &score;
                continue;
            }
            const score::ScoreSource map = catalogueMap(score);
            if (!map) continue;
            const EnsembleScoreInputs alone = ensembleScoreInputs(setOf({score.tune}, 1), {map}, std::nullopt);
            if (alone.document && endsShort(*alone.document)) {
                planned.emplace_back(first, &score);
                break;
            }
        }
    }
    ASSERT_GE(planned.size(), 2u);

    int sets = 0;
    int dotted = 0;
    for (const auto& [first, last] : planned) {
        const set_builder::TradSet set = setOf({first->tune, last->tune}, 2);
        SCOPED_TRACE((first->tune.title() + QStringLiteral(" then ") + last->tune.title()).toStdString());
        const std::vector<score::ScoreSource> sources{catalogueMap(*first), catalogueMap(*last)};
        const arrangement::PcArrangement take = arrangement::PcArrangement::fromSetSources(sources, set, 11);
        const EnsembleScoreInputs inputs = ensembleScoreInputs(set, sources, take);
        ASSERT_TRUE(inputs.document);
        const score::ScoreDocument& document = *inputs.document;
        const EnsembleScoreInput input = inputs.input();
        ++sets;

        // Every measure drawn, in order, with the meter drawn over it; then each system's.
        struct Drawn {
            PdfMeasure measure;
            QString meter;
            bool ending = false;
        };
        std::vector<Drawn> drawn;
        for (const score::ScoreSection& section : document.sections())
            for (const PdfMeasure& measure : detail::measures(document, section))
                drawn.push_back({measure, detail::meterIn(measure, section)});
        const std::vector<PdfMeasure> ending = detail::endingMeasures(input);
        EXPECT_FALSE(ending.empty()) << "the set has an ending";
        for (const PdfMeasure& measure : ending)
            drawn.push_back({measure, detail::meterIn(measure, document.sections().back()), true});

        for (const Drawn& bar : drawn) {
            for (const PdfPart& part : inputs.notes.parts) {
                const StaffMeasure staff = staffMeasure(inputs.notes.notes, part, bar.measure, bar.meter, 0);
                for (const std::string& fault : reelvane::testing::barFaults(staff.attacks, bar.measure.start, bar.measure.duration))
                    ADD_FAILURE() << part.name.toStdString() << (bar.ending ? " ending" : "") << " bar "
                                  << bar.measure.number << ": " << fault;
                if (bar.ending && !staff.attacks.empty()) {
                    EXPECT_NEAR(bar.measure.duration, detail::meterQuarters(bar.meter), 1e-6)
                        << part.name.toStdString() << " ending bar " << bar.measure.number << " under " << bar.meter.toStdString();
                }
            }
        }

        // The dots the staves draw: one after each head (a cross's too) and rest of a dotted value.
        const EnsembleScoreDocument pdf = layoutEnsembleScore(input, fixedMetrics());
        std::size_t at = 0;
        for (const PdfLayer* layer : staffLayers(pdf)) {
            const std::vector<PdfDisplayList> staves = reelvane::testing::staffLists(layer->list);
            ASSERT_EQ(staves.size(), inputs.notes.parts.size());
            const std::size_t count = reelvane::testing::readStaff(staves.front()).bars.size() - 1;
            for (std::size_t p = 0; p < staves.size(); ++p) {
                const PdfPart& part = inputs.notes.parts[p];
                std::size_t expected = 0;
                for (std::size_t k = at; k < at + count && k < drawn.size(); ++k) {
                    for (const NotationAttack& attack :
                         staffMeasure(inputs.notes.notes, part, drawn[k].measure, drawn[k].meter, 0).attacks) {
                        if (!detail::attackValue(attack).dotted) continue;
                        const bool heads = !attack.rest && (part.clef == QStringLiteral("treble") || part.clef == QStringLiteral("bass"));
                        expected += heads ? attack.pitches.size() : 1;
                        if (!attack.rest && !heads) ++dotted;
                    }
                }
                EXPECT_EQ(reelvane::testing::readStaff(staves[p]).dots.size(), expected)
                    << part.name.toStdString() << ", the system from bar " << drawn[std::min(at, drawn.size() - 1)].measure.number;
            }
            at += count;
        }
        EXPECT_EQ(at, drawn.size()) << "every measure drawn once";
    }
    std::printf("[pdf reading] %d sets, %d dotted crosses\n", sets, dotted);
}

}  // namespace
}  // namespace reelvane::exports::catalogue_pdf_reading_tests
