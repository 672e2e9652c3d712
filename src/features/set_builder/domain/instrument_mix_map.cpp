/*
 * Keeps mixes in a flat vector of key and mix pairs and searches it from the front. A lookup by
 * number writes the program as text on the stack and then takes the same path as a lookup by text.
 * The `with` calls edit a copy through the private `set`, so a map already handed out does not
 * change.
 */
#include "features/set_builder/domain/instrument_mix_map.h"

#include <array>
#include <cstdlib>

namespace reelvane::set_builder {

namespace {

// The decimal text of a program, written into a caller's buffer: mixes are looked up per
// note during rendering, so the lookup must not allocate.
QStringView decimalText(int program, std::array<char16_t, 12>& buffer) {
    // Widened before the sign is dropped, because the absolute value of the smallest int does not
    // fit an int.
    long long value = std::llabs(static_cast<long long>(program));
    // Digits are filled in from the end; the longest text, "-2147483648", takes 11 of the 12
    // units.
    qsizetype start = static_cast<qsizetype>(buffer.size());
    do {
        buffer[static_cast<std::size_t>(--start)] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    if (program < 0) buffer[static_cast<std::size_t>(--start)] = u'-';
    return QStringView(buffer.data() + start, static_cast<qsizetype>(buffer.size()) - start);
}

}  // namespace

InstrumentMixMap::InstrumentMixMap(std::initializer_list<Entry> entries) {
    entries_.reserve(entries.size());
    for (const auto& [key, mix] : entries) set(key, mix);
}

const InstrumentMix* InstrumentMixMap::find(QStringView key) const {
    for (const auto& [stored, mix] : entries_) {
        if (stored == key) return &mix;
    }
    return nullptr;
}

const InstrumentMix* InstrumentMixMap::find(int program) const {
    // The view from `decimalText` points into this buffer, which must therefore outlive the
    // search.
    std::array<char16_t, 12> buffer{};
    return find(decimalText(program, buffer));
}

InstrumentMixMap InstrumentMixMap::with(const QString& key, const InstrumentMix& mix) const {
    InstrumentMixMap copy = *this;
    copy.set(key, mix);
    return copy;
}

InstrumentMixMap InstrumentMixMap::with(int program, const InstrumentMix& mix) const {
    return with(programKey(program), mix);
}

void InstrumentMixMap::set(const QString& key, const InstrumentMix& mix) {
    for (auto& [stored, existing] : entries_) {
        if (stored == key) {
            existing = mix;
            return;
        }
    }
    entries_.emplace_back(key, mix);
}

}  // namespace reelvane::set_builder
