#include "core/harmony/harmony_engine.h"

#include "core/harmony/harmony_engine_detail.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace reelvane::harmony {

namespace {

std::string_view meterText(const nlohmann::ordered_json& source) {
    if (!source.is_object()) return {};
    const auto meter = source.find("meter");
    if (meter == source.end() || !meter->is_string()) return {};
    return meter->get_ref<const std::string&>();
}

}  // namespace

bool AutoHarmonyEngine::isReel(const nlohmann::ordered_json& source) {
    static constexpr std::array<std::string_view, 4> reelMeters{"4/4", "2/2", "C", "C|"};
    if (detail::rhythmText(source) != QStringLiteral("reel")) return false;
    const std::string_view meter = meterText(source);
    for (const std::string_view candidate : reelMeters) {
        if (meter == candidate) return true;
    }
    return false;
}

bool AutoHarmonyEngine::supportsMelodyTiming(const nlohmann::ordered_json& source) {
    if (isReel(source)) return true;
    return meterText(source) == "6/8" && detail::rhythmText(source) == QStringLiteral("jig");
}

namespace detail {

QString rhythmText(const nlohmann::ordered_json& source) {
    if (!source.is_object()) return {};
    const auto runtime = source.find("runtime");
    if (runtime == source.end() || !runtime->is_object()) return {};
    const auto rhythm = runtime->find("rhythm");
    if (rhythm == runtime->end() || rhythm->is_null()) return {};
    // A rhythm that is not text counts by its text form.
    const std::string text = rhythm->is_string() ? rhythm->get<std::string>() : rhythm->dump();
    return QString::fromStdString(text).toLower();
}

}  // namespace detail

}  // namespace reelvane::harmony
