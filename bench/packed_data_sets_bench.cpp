// Decoding a catalogue-sized data set once, and answering look-ups from it.
#include <benchmark/benchmark.h>

#include <QByteArray>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "features/library/data/catalogue/packed_data_set.h"
#include "features/library/data/catalogue/thesession_recording.h"
#include "features/library/data/catalogue/thesession_sets.h"
// The same packing the catalogue build uses, shared with the data-set tests.
#include "../tests/features/library/gzip_json.h"

namespace {

using reelvane::library::PackedDataSet;
using reelvane::library::TheSessionCatalogSet;
using reelvane::library::TheSessionRecording;

using reelvane::library::testing::gzip;

/// 20,000 sets of three tunes over 15,000 tunes, each tune in about four sets.
const QByteArray& setsFile() {
    // Built once, on the first call, and shared by both benchmarks that read it, so neither
    // generation nor packing is repeated.
    static const QByteArray bytes = [] {
        nlohmann::json tunes = nlohmann::json::object();
        nlohmann::json sets = nlohmann::json::object();
        for (int set = 1; set <= 20000; ++set) {
            nlohmann::json entries = nlohmann::json::array();
            for (int k = 0; k < 3; ++k) {
                // Set 1 gets tunes 8, 5007 and 10006. The offsets 0, 4999 and 9998 keep a set's
                // three tunes distinct, and since 7 shares no factor with 15,000, every tune from
                // 1 to 15,000 turns up.
                const std::string tune = std::to_string(1 + (set * 7 + k * 4999) % 15000);
                entries.push_back({tune, std::to_string(set * 3 + k), "Tune " + tune});
                // The reverse index from tune to its sets; a tune's first push turns the null
                // member into an array.
                tunes[tune].push_back(std::to_string(set));
            }
            sets[std::to_string(set)] = entries;
        }
        return gzip(nlohmann::json{{"tunes", tunes}, {"sets", sets}}.dump());
    }();
    return bytes;
}

/// 5,000 albums of twelve tracks over 15,000 tunes.
const nlohmann::json& recordings() {
    static const nlohmann::json data = [] {
        nlohmann::json albums = nlohmann::json::object();
        nlohmann::json tunes = nlohmann::json::object();
        for (int album = 1; album <= 5000; ++album) {
            const std::string id = std::to_string(album);
            // Names repeat because of the modulus: albums 1 and 978 are both "Album 1", so five or
            // six albums share each name.
            albums[id] = {"Album " + std::to_string(album % 977), "Band", 1990 + album % 30};
            for (int track = 1; track <= 12; ++track) {
                // Album 1 puts tune 1231 on track 1 and tune 14618 on track 12. No tune occurs
                // twice on an album, so each track list holds one number.
                const std::string tune = std::to_string(1 + (album * 13 + track * 1217) % 15000);
                tunes[tune][id].push_back(std::to_string(track));
            }
        }
        return nlohmann::json{{"albums", albums}, {"tunes", tunes}};
    }();
    return data;
}

void BM_DecodeSetsDataSet(benchmark::State& state) {
    // Fetched before the loop, so the timing covers decoding alone and not the building of the
    // file.
    const QByteArray& bytes = setsFile();
    for (auto _ : state) benchmark::DoNotOptimize(PackedDataSet::decode(bytes));
    state.counters["gzip_kB"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_DecodeSetsDataSet)->Unit(benchmark::kMillisecond);

void BM_CatalogSetLookup(benchmark::State& state) {
    // Decoded once outside the loop; only the look-up is timed.
    const nlohmann::json data = PackedDataSet::decode(setsFile());
    // All three are tune ids the generator produces; set 10718, for one, opens with tune 27.
    const std::vector<QString> ids = {"27", "1234", "9001"};
    for (auto _ : state) benchmark::DoNotOptimize(TheSessionCatalogSet::lookup(data, ids));
}
BENCHMARK(BM_CatalogSetLookup)->Unit(benchmark::kMicrosecond);

void BM_RecordingLookup(benchmark::State& state) {
    // Already parsed JSON, so no decoding comes into this benchmark.
    const nlohmann::json& data = recordings();
    const std::vector<QString> ids = {"27", "1234", "9001", "14000"};
    for (auto _ : state) benchmark::DoNotOptimize(TheSessionRecording::lookup(data, ids));
}
BENCHMARK(BM_RecordingLookup)->Unit(benchmark::kMicrosecond);

}  // namespace
