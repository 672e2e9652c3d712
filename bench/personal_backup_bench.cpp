// A large personal backup made from this build's catalogue (500 sets, 50 play lists, 200
// imported scores, 3,000 ratings, 100 queue blocks), decoded and planned as a merge; and the
// refusal of a hostile file with an object of 400,000 members.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/data/personal_backup.h"
#include "core/data/personal_backup_merge.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/catalogue_tunes.h"
#include "support/large_personal_backup.h"

namespace {

using reelvane::data::PersonalBackup;
using reelvane::data::PersonalDataSnapshot;
using reelvane::json::Json;
using reelvane::library::Tune;
using reelvane::bench::large_backup::largeBackup;

void BM_PlanLargeBackup(benchmark::State& bench) {
    // Static, like the text below, because the library enters this function anew for each
    // repetition and while it settles the iteration count; the catalogue is loaded only once.
    static const std::vector<Tune> catalogue = reelvane::bench::builtCatalogueTunes();
    if (catalogue.empty()) {
        bench.SkipWithError("no built catalogue");
        return;
    }
    // Must stay below the empty check, so that the backup is made from a catalogue that has tunes.
    static const std::string text = largeBackup(catalogue);
    PersonalDataSnapshot current;
    // One copy, made before timing starts; every iteration plans against this same snapshot.
    current.tunes = std::make_shared<const std::vector<Tune>>(catalogue);
    int added = 0;
    for (auto _ : bench) {
        // Decoding and planning are timed together, so the result is the cost of both steps.
        const auto plan = reelvane::data::planPersonalBackup(
            PersonalBackup::decode(std::string_view(text)), current);
        // Overwritten on each pass; the counter shows the last plan's figure, and every pass has
        // the same input.
        added = plan.preview.setCounts.added;
        benchmark::DoNotOptimize(plan);
    }
    bench.counters["sets_added"] = added;
    bench.counters["mebibytes"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PlanLargeBackup)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_RefuseWideObject(benchmark::State& bench) {
    std::string text =
        R"({"format":"reelvane-personal-backup","schema_version":1,"data":{"ratings":{)";
    for (int i = 0; i < 400000; ++i) {
        if (i > 0) text += ',';
        // Writes members such as "library-db/0/1.abc::x=1":5. The running number makes every key
        // distinct, so the object really has 400,000 members, about 12.5 MiB of text.
        text += "\"library-db/" + std::to_string(i) + "/1.abc::x=1\":5";
    }
    // Closes ratings, data and the outer object, leaving well-formed JSON.
    text += "}}}";
    for (auto _ : bench) {
        try {
            PersonalBackup::decode(std::string_view(text));
            // Reached only when decoding returns normally; the run is then reported as an error
            // instead of a time. The expected path is the FormatException below, whose throwing
            // and catching are part of the measured time.
            bench.SkipWithError("accepted");
        } catch (const reelvane::FormatException&) {
        }
    }
    bench.counters["mebibytes"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_RefuseWideObject)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
