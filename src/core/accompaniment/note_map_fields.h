// Reading the members of a runtime part's note maps ("o", "d", "p", "k", "g", "t", ...) in the
// hot loops of the part generators, without building text unless a value is wrong.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace reelvane::accompaniment::note_map {

/// The member, or nullptr when it is absent or null. TypeError when `note` is no object.
const nlohmann::ordered_json* member(const nlohmann::ordered_json& note, std::string_view key);

/// A required number; TypeError naming the key when it is absent or of another kind.
double number(const nlohmann::ordered_json& note, std::string_view key);

/// Whether the member is the boolean true.
bool isTrue(const nlohmann::ordered_json& note, std::string_view key);

/// Whether the kind "k" is the given text.
bool hasKind(const nlohmann::ordered_json& note, std::string_view kind);

/// Whether the note carries a tie marker "t".
bool isTied(const nlohmann::ordered_json& note);

/// The pitch list "p" when it is a list; nullptr otherwise.
const nlohmann::ordered_json* pitches(const nlohmann::ordered_json& note);

/// The only pitch of a note with exactly one (truncated to an integer); none otherwise.
std::optional<int> singlePitch(const nlohmann::ordered_json& note);

}  // namespace reelvane::accompaniment::note_map
