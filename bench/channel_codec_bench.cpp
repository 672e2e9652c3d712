// Cost of the channel codec and a full in-process round trip for a transport batch.
#include <benchmark/benchmark.h>

#include <future>

#include "channels/fake_plugin_registrar.h"
#include "channels/method_channel.h"
#include "channels/standard_method_codec.h"
#include "core/foundation/json.h"

namespace {

using namespace reelvane::channels;

// One "scheduleEvents" call: 500 ms of a busy set, as rows of five integers.
MethodCall transportBatch(int rows) {
    EncodableList events;
    events.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        // Row 17 comes out as {37485, 0, 1, 77, 96}. The first number is widened to 64 bits before
        // the multiplication and the others go in as plain int, so a row mixes both widths.
        events.push_back(EncodableList{std::int64_t{i} * 2205, 0, i % 16, 60 + i % 24, 96});
    }
    return MethodCall("scheduleEvents", EncodableMap{{"token", std::int64_t{7}},
                                                     {"sfId", 1},
                                                     {"events", std::move(events)},
                                                     {"position", std::int64_t{120000}},
                                                     {"revision", std::int64_t{3}}});
}

void BM_EncodeTransportBatch(benchmark::State& state) {
    // Built once outside the loop, so the figure holds the encoding alone.
    const MethodCall call = transportBatch(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(StandardMethodCodec::encodeMethodCall(call));
    }
}
BENCHMARK(BM_EncodeTransportBatch)->Arg(64)->Arg(512);

void BM_DecodeTransportBatch(benchmark::State& state) {
    const auto bytes =
        StandardMethodCodec::encodeMethodCall(transportBatch(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(StandardMethodCodec::decodeMethodCall(bytes));
    }
    // The iteration count is final only after the loop. Each iteration decodes the same buffer, so
    // the product is the total number of bytes read.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeTransportBatch)->Arg(64)->Arg(512);

void BM_InvokeRoundTrip(benchmark::State& state) {
    FakePluginRegistrar registrar;
    // Both ends must use the same messenger and the same channel name, since these are all that
    // joins the caller to the handler.
    MethodChannel handlerSide(registrar.messenger(), "synth_bridge");
    handlerSide.setMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(); });
    MethodChannel caller(registrar.messenger(), "synth_bridge");
    const MethodCall call = transportBatch(64);
    for (auto _ : state) {
        // get() holds the iteration until the reply has arrived; without it only the sending would
        // be sure to count.
        benchmark::DoNotOptimize(caller.invokeMethod(call.method(), call.arguments()).get());
    }
}
BENCHMARK(BM_InvokeRoundTrip);

void BM_JsonParseDocument(benchmark::State& state) {
    std::string text = "[";
    for (int i = 0; i < 2000; ++i) {
        // The comma goes before each entry but the first, as JSON allows none after the last.
        if (i != 0) text += ',';
        // Entry 7 gets the path catalogue/reels/7.abc. The title's accented letters put multi-byte
        // UTF-8 into each entry.
        text += R"({"path":"catalogue/reels/)" + std::to_string(i) +
                R"(.abc","title":"Ríl Mhór","stars":4,"bpm":112.5,"tags":["reel","D"]})";
    }
    text += "]";
    for (auto _ : state) {
        benchmark::DoNotOptimize(reelvane::json::parse(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonParseDocument);

}  // namespace
