// A large personal backup made from this build's catalogue: 500 sets, 50 play lists, 200
// imported scores, 3,000 ratings and 100 queue blocks, for the benchmarks of its planning and of
// the backup page.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/data/personal_backup.h"
#include "core/foundation/json.h"
#include "features/library/domain/tune.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::bench::large_backup {

using data::PersonalBackup;
using json::Json;
using library::Tune;

// Builds the backup as one JSON object and returns its encoded text. The given catalogue is first
// narrowed to usable tunes, and each later section picks from that list by index, wrapping at its
// end, so equal catalogues give equal sections. Sets go through the set model before they are
// stored. Lists and queue blocks name sets by the ids "set-0", "set-1" and so on, which ties the
// counts below to each other.
constexpr int kScores = 200;
constexpr int kRatings = 3000;
// Each set takes three tunes, so the sets reach tunes 0 to 1499. Keep three times this count
// within kRatings, because references are written for the rated tunes alone.
constexpr int kSets = 500;
// Each list names ten sets, so 50 lists name set-0 to set-499 once each. More lists would name
// sets that do not exist unless kSets grows too.
constexpr int kLists = 50;
// Must not exceed kSets, since block i names set-i as its source.
constexpr int kQueueBlocks = 100;

// JSON text here is UTF-8 while QString holds UTF-16, so Qt text passes through this before it
// enters a Json value.
inline std::string utf8(const QString& text) { return text.toStdString(); }

inline Json entryOf(const Tune& tune) {
    return {{"path", utf8(tune.assetPath())},
            {"abc_index", tune.abcIndex()},
            {"reference_number", utf8(tune.referenceNumber())},
            {"repeats", 2}};
}

/// A set object as the set model writes it, of three catalogue tunes from `first` on.
inline Json setOf(const std::vector<Tune>& tunes, std::size_t first, const char* profile) {
    Json entries = Json::array();
    // The index wraps, so a set near the end of the list continues at its start: with 10 tunes and
    // `first` 9 it takes tunes 9, 0 and 1. An empty `tunes` would divide by zero.
    for (std::size_t i = 0; i < 3; ++i)
        entries.push_back(entryOf(tunes[(first + i) % tunes.size()]));
    Json object = {{"name", "Set " + std::to_string(first)}, {"entries", entries}};
    if (profile != nullptr) object["profile_id"] = profile;
    // Reading the object into the model and writing it again gives the sets the model's own
    // layout, so this helper need not repeat every field the model writes.
    return reelvane::set_builder::TradSet::fromJson(object, {}).toJson();
}

inline Json referenceOf(const Tune& tune) {
    // A missing id becomes an empty string, so these keys hold text for every tune.
    return {{"catalog_setting_id", utf8(tune.catalogSettingId().value_or(QString()))},
            {"catalog_tune_id", utf8(tune.catalogTuneId().value_or(QString()))},
            {"title", utf8(tune.title())},
            {"rhythm", utf8(tune.rhythm())},
            {"key", utf8(tune.key())},
            {"abc_hash", utf8(tune.abcHash())},
            {"x", utf8(tune.referenceNumber())}};
}

/// The backup's text; the catalogue tunes it names are all catalogue tunes with ABC.
inline std::string largeBackup(const std::vector<Tune>& catalogue) {
    std::vector<Tune> tunes;
    for (const Tune& tune : catalogue) {
        // Tunes without a setting id or ABC are dropped before any index is taken. At least one
        // must remain, as every later index is taken modulo this list's size.
        if (tune.catalogSettingId() && !tune.abc().isEmpty()) tunes.push_back(tune);
    }
    Json data = Json::object();
    data["created_utc"] = "2026-01-01T00:00:00.000Z";
    data["catalog_fingerprint"] = std::string(64, '0');
    data["favorites"] = Json::array();
    data["learning_levels"] = Json::object();
    data["ratings"] = Json::object();
    Json references = Json::object();
    for (int i = 0; i < kRatings; ++i) {
        // With fewer than 3,000 usable tunes the index wraps and ids recur. The later rating then
        // replaces the earlier one, so the backup holds fewer ratings than kRatings.
        const Tune& tune = tunes[static_cast<std::size_t>(i) % tunes.size()];
        data["ratings"][utf8(tune.id())] = i % 6;
        references[utf8(tune.id())] = referenceOf(tune);
        if (i < kSets) {
            data["favorites"].push_back(utf8(tune.id()));
            data["learning_levels"][utf8(tune.id())] = "learning";
        }
    }
    data["profiles"] = Json::array();
    for (int i = 0; i < 5; ++i) {
        data["profiles"].push_back({{"id", "profile-" + std::to_string(i)},
                                    {"name", "Profile " + std::to_string(i)},
                                    {"rhythm", "reel"},
                                    {"settings", setOf(tunes, 0, nullptr)}});
    }
    data["sets"] = Json::array();
    for (int i = 0; i < kSets; ++i) {
        // Set i starts at tune i * 3, so neighbouring sets share no tune until the list wraps.
        // Even sets name profile-1 and odd ones have no profile; the set's name carries the tune
        // index, so set-2 is called "Set 6".
        data["sets"].push_back({{"id", "set-" + std::to_string(i)},
                                {"set", setOf(tunes, static_cast<std::size_t>(i) * 3,
                                              i % 2 == 0 ? "profile-1" : nullptr)}});
    }
    data["lists"] = Json::array();
    for (int i = 0; i < kLists; ++i) {
        Json ids = Json::array();
        for (int j = 0; j < 10; ++j) ids.push_back("set-" + std::to_string(i * 10 + j));
        data["lists"].push_back({{"id", "list-" + std::to_string(i)},
                                 {"name", "List " + std::to_string(i)},
                                 {"set_ids", ids}});
    }
    data["player_queue"] = Json::array();
    for (int i = 0; i < kQueueBlocks; ++i) {
        // The block carries its own set object beside the source's id. Its tunes start at i * 5,
        // so block 1 holds tunes 5 to 7 while set-1 holds 3 to 5.
        data["player_queue"].push_back(
            {{"id", "block-" + std::to_string(i)},
             {"source_type", "set"},
             {"title", "Block"},
             {"set", setOf(tunes, static_cast<std::size_t>(i) * 5, nullptr)},
             {"source_set_id", "set-" + std::to_string(i)},
             {"source_list_id", nullptr}});
    }
    data["player_modes"] = {{"repeat_mode", "repeatQueue"}, {"order_mode", "normal"}};
    data["settings"] = {{"count_in", 1}, {"metronome", true}};
    data["user_scores"] = Json::array();
    for (int i = 0; i < kScores; ++i) {
        // Starts after the rated tunes: score 0 copies tune 3000 when the list is long enough, and
        // wraps to an earlier one otherwise.
        const Tune& tune = tunes[static_cast<std::size_t>(kRatings + i) % tunes.size()];
        data["user_scores"].push_back(
            {{"asset_path", "user-abc/score" + std::to_string(i) + ".abc"},
             {"abc", utf8(tune.abc())},
             {"title", utf8(tune.title())},
             {"rhythm", utf8(tune.rhythm())},
             {"meter", utf8(tune.meter())},
             {"key", utf8(tune.key())},
             {"abc_hash", utf8(tune.abcHash())},
             {"reference_number", "1"}});
    }
    data["catalog_references"] = std::move(references);
    return PersonalBackup(std::move(data)).encode();
}

}  // namespace reelvane::bench::large_backup
