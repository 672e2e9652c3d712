// The score source of a tune: its compiled, harmonised playback map, shared read-only by every
// take, view and export that asks for it.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::score {

/// One playback map, never changed after it is handed out. The pointer is the map's identity:
/// caches and enrichments are keyed by it, and an unchanged map is passed on as the same pointer.
using ScoreSource = std::shared_ptr<const nlohmann::ordered_json>;

/// The archive key of an asset's precompiled map: the last path segment with every ".abc"
/// replaced by ".json.gz", after "assets/scores/" and the segment before it and "__", so
/// "library-db/<tune>/<version>.abc" is "assets/scores/<tune>__<version>.json.gz". None for a
/// path of fewer than two segments, which names no precompiled map.
std::optional<QString> precompiledScoreKey(const QString& asset);

/// Score sources by asset path, in the order they were first set.
class ScoreSourcesByPath {
public:
    using Entry = std::pair<QString, ScoreSource>;

    /// Sets the source of a path; a path already present keeps its place.
    void set(const QString& path, ScoreSource source) {
        const auto found = findEntry(path);
        if (found != entries_.end()) {
            found->second = std::move(source);
        } else {
            entries_.emplace_back(path, std::move(source));
        }
    }

    /// The source of a path; null when absent.
    ScoreSource find(const QString& path) const {
        const auto found = std::find_if(entries_.begin(), entries_.end(),
                                        [&path](const Entry& e) { return e.first == path; });
        return found != entries_.end() ? found->second : nullptr;
    }

    /// Removes the source of a path, if any.
    void remove(const QString& path) {
        std::erase_if(entries_, [&path](const Entry& e) { return e.first == path; });
    }

    bool contains(const QString& path) const { return find(path) != nullptr; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry>::iterator findEntry(const QString& path) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&path](const Entry& e) { return e.first == path; });
    }

    std::vector<Entry> entries_;
};

}  // namespace reelvane::score
