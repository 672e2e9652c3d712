// Parsing one large JSON object, as a share file or a backup from outside may hold: the
// ordered parse (document order kept) has to stay linear in the members of one object.
#include <benchmark/benchmark.h>

#include <string>

#include "core/foundation/json.h"

namespace {

// {"member000000": 0, "member000001": 1, ...}
std::string objectOfMembers(int members) {
    std::string text = "{";
    for (int i = 0; i < members; ++i) {
        if (i > 0) text += ',';
        std::string name = std::to_string(i);
        name.insert(0, 6 - name.size(), '0');
        text += "\"member" + name + "\":" + std::to_string(i);
    }
    text += '}';
    return text;
}

void BM_ParseOrderedObject(benchmark::State& state) {
    const std::string text = objectOfMembers(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(reelvane::json::parse(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseOrderedObject)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ParseUnorderedObject(benchmark::State& state) {
    const std::string text = objectOfMembers(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(reelvane::json::parseUnordered(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseUnorderedObject)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
