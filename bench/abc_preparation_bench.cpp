// Cost of the text preparation every tune compilation runs: header rewriting, body
// preparation, repeat expansion, bar grid, part structure and the normalised hash.
#include "features/library/data/abc/abc_bar_timeline.h"
#include "features/library/data/abc/abc_part_structure.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/data/playback_map.h"
#include "features/library/domain/normalized_abc_hash.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace {

using namespace reelvane::library;

// A reel of the usual shape: chords, decorations, two repeated parts with endings.
const QString kReel = QStringLiteral(
    "X:1\nT:Bench Reel\nR:reel\nM:4/4\nL:1/8\nK:D\n"
    "|:\"D\"~A3B AFDF|\"G\"G2BG \"D\"FAdf|\"A\"e2ce {g}agfe|1\"D\"dfec d2dB:|2\"D\"dfec d2de||\n"
    "|:\"D\"f2df afdf|\"G\"g2bg \"D\"fedB|\"A\"A2ce !trill!a2ga|1\"D\"bgaf d2de:|2\"D\"bgaf "
    "d4|]\n");

// All records of the tune collections, when they are present beside the checkout.
std::vector<QString> collectionTunes() {
    std::vector<QString> tunes;
    // Subdirectories are searched too. A missing directory gives no files, so the result is empty
    // and the caller skips its run.
    QDirIterator files(QStringLiteral(REELVANE_TUNE_SOURCES_DIR), {QStringLiteral("*.abc")},
                       QDir::Files, QDirIterator::Subdirectories);
    // The match has no width, so the split falls before each line that starts with X: and the
    // header stays with its record. A file of a comment line, X:1 and X:2 gives three pieces, and
    // the comment piece is dropped below.
    static const QRegularExpression recordStart(QStringLiteral("(?m)^(?=X:)"));
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that cannot be opened is passed over, and the others still count.
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QString& record : QString::fromUtf8(file.readAll()).split(recordStart)) {
            if (record.startsWith(QLatin1String("X:"))) tunes.push_back(record);
        }
    }
    return tunes;
}

QString playedBody(const QString& abc) {
    // The order is fixed: the body is cut out first, then prepared, and the repeats are expanded
    // on the prepared text.
    return AbcBarTimeline::expandRepeats(
        AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(abc)));
}

void BM_ReplaceHeaders(benchmark::State& state) {
    for (auto _ : state) {
        // Takes the whole tune with its headers, unlike the body steps below, which start from
        // what body() returns.
        benchmark::DoNotOptimize(
            AbcTextPreparation::replaceHeaders(kReel, "D", "4/4", "Reel", "Bench Reel"));
    }
}
BENCHMARK(BM_ReplaceHeaders);

void BM_PreparePlaybackBody(benchmark::State& state) {
    // Cut out before the loop, so the time covers the preparation alone.
    const QString body = AbcTextPreparation::body(kReel);
    for (auto _ : state) benchmark::DoNotOptimize(AbcTextPreparation::preparePlaybackBody(body));
}
BENCHMARK(BM_PreparePlaybackBody);

void BM_ExpandRepeats(benchmark::State& state) {
    // Both earlier steps run once here, which leaves only the expansion in the timed loop.
    const QString prepared =
        AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(kReel));
    for (auto _ : state) benchmark::DoNotOptimize(AbcBarTimeline::expandRepeats(prepared));
}
BENCHMARK(BM_ExpandRepeats);

void BM_BuildBarGrid(benchmark::State& state) {
    // A short opening span of 0.5 comes first, then 64 bars of 4: the boundaries run 0, 0.5, 4.5,
    // 8.5 and so on to 256.5, which makes 66 values around 65 spans.
    std::vector<double> boundaries{0, 0.5};
    for (int bar = 1; bar <= 64; ++bar) boundaries.push_back(0.5 + 4.0 * bar);
    for (auto _ : state) benchmark::DoNotOptimize(AbcBarTimeline::build(boundaries, 4));
}
BENCHMARK(BM_BuildBarGrid);

void BM_PartStructure(benchmark::State& state) {
    // 64 bars of eight quavers in four sections of 16 bars.
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    for (int i = 0; i < 512; ++i) {
        // Integer division groups the quavers: i = 200 starts at quarter 100.0 in measure 25 of
        // section 1, and the last, i = 511, starts at 255.5 in measure 63 of section 3. Both
        // counts begin at 0.
        events.push_back({{EventKey::startQuarter, 0.5 * i},
                          {EventKey::durationQuarter, 0.5},
                          {EventKey::meter, "4/4"},
                          {EventKey::writtenSection, i / 128},
                          {EventKey::measureNumber, i / 8}});
    }
    for (auto _ : state) benchmark::DoNotOptimize(AbcPartStructure::fromEvents(events));
}
BENCHMARK(BM_PartStructure);

void BM_NormalizedAbcHash(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(normalizedAbcHash(kReel));
}
BENCHMARK(BM_NormalizedAbcHash);

// Body preparation and repeat expansion of every tune of the collections, once per pass.
void BM_PrepareCollections(benchmark::State& state) {
    // The files are read and split once before the loop, so disk access is not timed.
    const std::vector<QString> tunes = collectionTunes();
    if (tunes.empty()) {
        state.SkipWithError("tune collections not found");
        return;
    }
    for (auto _ : state) {
        for (const QString& tune : tunes) benchmark::DoNotOptimize(playedBody(tune));
    }
    state.counters["tunes"] = static_cast<double>(tunes.size());
    // One pass counts every tune as an item, so the reported rate is tunes per second. The cast
    // keeps the product signed, like the iteration count.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tunes.size()));
}
BENCHMARK(BM_PrepareCollections)->Unit(benchmark::kMillisecond);

}  // namespace
