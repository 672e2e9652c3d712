// An ordered map from tempo family key to pulse rate, as the tempo tables and the user's
// dance defaults hold it.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::audio {

/// Immutable ordered map of family key -> pulse rate (BPM). Keys keep their insertion order;
/// with thirteen families at most, a linear search is the fastest lookup.
class FamilyBpmMap {
public:
    using Entry = std::pair<QString, double>;

    FamilyBpmMap() = default;
    FamilyBpmMap(std::initializer_list<Entry> entries);

    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    bool contains(QStringView family) const { return value(family).has_value(); }

    /// The rate stored for the family, or none.
    std::optional<double> value(QStringView family) const;

    /// A copy with the family set: replaced in place when present, appended otherwise.
    FamilyBpmMap with(QStringView family, double bpm) const;

    bool operator==(const FamilyBpmMap&) const = default;

private:
    std::vector<Entry> entries_;
};

std::ostream& operator<<(std::ostream& out, const FamilyBpmMap& map);

}  // namespace reelvane::audio
