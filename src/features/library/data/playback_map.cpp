/*
 * Reads typed values, lists and guitar maps out of a playback map held as ordered JSON, treating a
 * missing or wrongly typed member as a fallback, none or an empty list. `member` and `listOrEmpty`
 * carry that rule, and the record getters, the views and the `PlaybackMap` accessors build on
 * them. Guitar lookups go through `guitarMapOf`, which first turns the requested style into the
 * stored one. The JSON references and pointers returned point into the caller's map or to a shared
 * empty list, so they must not be used after the map changes.
 */
#include "features/library/data/playback_map.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace reelvane::library {
namespace {

using nlohmann::ordered_json;

// One static list, so that accessors can return a reference even when the map has nothing to refer
// to.
const ordered_json& emptyList() {
    static const ordered_json list = ordered_json::array();
    return list;
}

// A record that is no object gives null just like a missing key, so lookups can be chained with a
// null test at each step.
const ordered_json* member(const ordered_json& record, const char* key) {
    if (!record.is_object()) return nullptr;
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

// The pointer is for changes in place. Ordered JSON keeps its members in a vector, so adding or
// erasing a key of `record` can make it stale.
ordered_json* member(ordered_json& record, const char* key) {
    if (!record.is_object()) return nullptr;
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

const ordered_json& listOrEmpty(const ordered_json* value) {
    return value && value->is_array() ? *value : emptyList();
}

// One body for the const and the mutable overload; `Json` decides which `member` is used and what
// kind of pointer comes back.
template <typename Json>
Json* guitarMapOf(Json& map, QStringView style) {
    Json* runtime = member(map, MapKey::runtime);
    Json* guitars = runtime ? member(*runtime, MapKey::guitars) : nullptr;
    if (!guitars) return nullptr;
    Json* chosen = member(*guitars, PlaybackMap::storedGuitarStyle(style).c_str());
    // A style that is not stored, or is no object, falls back to the strum map; null is returned
    // only when that is unusable too.
    if (!chosen || !chosen->is_object()) chosen = member(*guitars, GuitarStyle::strum);
    return chosen && chosen->is_object() ? chosen : nullptr;
}

}  // namespace

std::optional<double> RecordRead::optionalNumber(const ordered_json& record, const char* key) {
    const ordered_json* value = member(record, key);
    // Integers and reals both count as numbers, but a text such as "3" does not.
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

double RecordRead::number(const ordered_json& record, const char* key, double fallback) {
    return optionalNumber(record, key).value_or(fallback);
}

std::optional<std::int64_t> RecordRead::optionalInteger(const ordered_json& record,
                                                        const char* key) {
    const ordered_json* value = member(record, key);
    if (!value || !value->is_number()) return std::nullopt;
    if (value->is_number_float()) {
        const double real = value->get<double>();
        // Converting an infinity or NaN to an integer is undefined, so these are turned away
        // before the cast.
        if (!std::isfinite(real)) return std::nullopt;
        // The cast cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(real);
    }
    return value->get<std::int64_t>();
}

std::int64_t RecordRead::integer(const ordered_json& record, const char* key,
                                 std::int64_t fallback) {
    return optionalInteger(record, key).value_or(fallback);
}

std::optional<QString> RecordRead::optionalText(const ordered_json& record, const char* key) {
    const ordered_json* value = member(record, key);
    if (!value || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string&>());
}

QString RecordRead::text(const ordered_json& record, const char* key, const QString& fallback) {
    return optionalText(record, key).value_or(fallback);
}

bool RecordRead::flag(const ordered_json& record, const char* key, bool fallback) {
    const ordered_json* value = member(record, key);
    // Only true and false count; a stored 0 or 1 gives the fallback.
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::vector<int> RecordRead::integers(const ordered_json& record, const char* key) {
    std::vector<int> out;
    for (const auto& value : listOrEmpty(member(record, key))) {
        // Other values are dropped without a gap, so positions may shift: [2, 2.5, "x", 3] gives
        // [2, 3].
        if (value.is_number_integer()) out.push_back(value.get<int>());
    }
    return out;
}

std::optional<int> EventView::firstPitch() const {
    const auto pitches = midiPitches();
    return pitches.empty() ? std::nullopt : std::optional<int>(pitches.front());
}

std::optional<std::int64_t> EventView::triplet() const {
    return RecordRead::optionalInteger(e_, EventKey::triplet);
}

std::optional<std::int64_t> EventView::writtenSection() const {
    return RecordRead::optionalInteger(e_, EventKey::writtenSection);
}

std::optional<QString> EventView::writtenPartLabel() const {
    return RecordRead::optionalText(e_, EventKey::writtenPartLabel);
}

std::optional<std::vector<int>> BarView::meterGroups() const {
    const ordered_json* groups = member(b_, BarKey::meterGroups);
    // Tested here because `integers` returns an empty list for a missing member as well; this
    // keeps "no groups stored" apart from "an empty list stored".
    if (!groups || !groups->is_array()) return std::nullopt;
    return RecordRead::integers(b_, BarKey::meterGroups);
}

std::int64_t NoteView::originalVelocity() const {
    // A note without a stored original velocity reports its current one.
    return RecordRead::integer(n_, NoteKey::originalVelocity, velocity());
}

std::optional<std::int64_t> NoteView::triplet() const {
    return RecordRead::optionalInteger(n_, NoteKey::triplet);
}

// Arpeggio and strum share one stored map, so both names lead to the strum key; any other style is
// its own key.
std::string PlaybackMap::storedGuitarStyle(QStringView style) {
    if (style == QLatin1String(GuitarStyle::arpeggio)) return GuitarStyle::strum;
    return style.toString().toStdString();
}

const ordered_json* PlaybackMap::guitarMap(const ordered_json& map, QStringView style) {
    return guitarMapOf(map, style);
}

ordered_json* PlaybackMap::guitarMap(ordered_json& map, QStringView style) {
    return guitarMapOf(map, style);
}

// Takes the runtime record itself, not the whole map. The guitars object is replaced, so maps
// stored there before, of whatever style, are gone.
void PlaybackMap::setGuitarMap(ordered_json& runtime, ordered_json guitar) {
    ordered_json guitars = ordered_json::object();
    guitars[GuitarStyle::strum] = std::move(guitar);
    runtime[MapKey::guitars] = std::move(guitars);
}

void PlaybackMap::unifyGuitarMaps(ordered_json& map) {
    ordered_json* runtime = member(map, MapKey::runtime);
    ordered_json* guitars = runtime ? member(*runtime, MapKey::guitars) : nullptr;
    // Without an arpeggio map there is nothing to merge, so a second run changes nothing.
    if (!guitars || !guitars->is_object() || !guitars->contains(GuitarStyle::arpeggio)) return;
    // When both maps exist the strum map is kept and the arpeggio map is discarded.
    if (!guitars->contains(GuitarStyle::strum)) {
        (*guitars)[GuitarStyle::strum] = std::move((*guitars)[GuitarStyle::arpeggio]);
    }
    guitars->erase(GuitarStyle::arpeggio);
}

const ordered_json& PlaybackMap::events(const ordered_json& map) {
    return listOrEmpty(member(map, MapKey::events));
}

const ordered_json& PlaybackMap::barGrid(const ordered_json& map, QStringView style) {
    // A top-level grid decides even when it is not a list: the result is then empty and the guitar
    // map is not asked.
    if (const ordered_json* topLevel = member(map, MapKey::barGrid)) return listOrEmpty(topLevel);
    const ordered_json* guitar = guitarMap(map, style);
    return guitar ? listOrEmpty(member(*guitar, MapKey::barGrid)) : emptyList();
}

const ordered_json& PlaybackMap::part(const ordered_json& map, int program, QStringView style) {
    const ordered_json* guitar = guitarMap(map, style);
    const ordered_json* parts = guitar ? member(*guitar, MapKey::parts) : nullptr;
    // Empty both when no guitar map is found and when that map has no list for the program, so
    // callers can loop without a test.
    return parts ? listOrEmpty(member(*parts, partKey(program).c_str())) : emptyList();
}

}  // namespace reelvane::library
