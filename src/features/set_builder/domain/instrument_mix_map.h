// A set's own instrument mixes, keyed by program number as decimal text, in insertion order.
#pragma once

#include "features/set_builder/domain/instrument_mix.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace reelvane::set_builder {

/// Immutable map from program text ("110", "-1") to `InstrumentMix`. Keys keep the order in
/// which they were first added: the stored form and settings comparisons follow that order.
/// A key need not name an allowed program; readers and writers filter.
class InstrumentMixMap {
public:
    using Entry = std::pair<QString, InstrumentMix>;

    InstrumentMixMap() = default;
    /// Later entries with a key already present replace its mix in place.
    InstrumentMixMap(std::initializer_list<Entry> entries);

    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    /// The mix under the key, or nullptr.
    const InstrumentMix* find(QStringView key) const;
    /// The mix under the program's decimal text, or nullptr.
    const InstrumentMix* find(int program) const;
    bool contains(QStringView key) const { return find(key) != nullptr; }

    /// A copy with the key set: replaced in place when present, appended otherwise.
    InstrumentMixMap with(const QString& key, const InstrumentMix& mix) const;
    InstrumentMixMap with(int program, const InstrumentMix& mix) const;

    /// Order-sensitive, as the stored form is.
    bool operator==(const InstrumentMixMap&) const = default;

private:
    void set(const QString& key, const InstrumentMix& mix);

    std::vector<Entry> entries_;
};

/// The map key of a program: its decimal text.
inline QString programKey(int program) { return QString::number(program); }

}  // namespace reelvane::set_builder
