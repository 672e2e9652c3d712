// The few fields of a tune's event maps that the bodhrán's patterns and quotas read, with the
// checks of the playback map: a value of the wrong kind raises TypeError.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace reelvane::accompaniment::detail {

/// "start_quarter" (required).
double eventStart(const nlohmann::ordered_json& event);
/// "duration_quarter"; 0 when absent.
double eventDuration(const nlohmann::ordered_json& event);
/// Whether the flag under `key` ("is_rest", "is_tie") is present and true.
bool eventFlag(const nlohmann::ordered_json& event, const char* key);

/// The integer before the first ":" of "written_id" (the written bar), none when absent or
/// not an integer.
std::optional<std::int64_t> writtenBar(const nlohmann::ordered_json& event);
/// The integer after the last ":" of "written_id" (the position in the bar), none when absent
/// or not an integer.
std::optional<std::int64_t> writtenPosition(const nlohmann::ordered_json& event);

/// The first index from `from` whose event starts at or after `limit`.
std::size_t firstStartingAtOrAfter(std::span<const nlohmann::ordered_json> sortedEvents,
                                   std::size_t from, double limit);

}  // namespace reelvane::accompaniment::detail
