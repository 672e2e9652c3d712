// The input of a fuzz target as a preference file, for the readers of stored preferences.
#pragma once

#include "core/config/in_memory_preference_store.h"
#include "core/config/json_preference_store.h"
#include "fuzz_support.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace reelvane::fuzz {

/// A fresh in-memory store holding every value of the preference file the input is, or null
/// when the input does not decode as one.
inline std::shared_ptr<config::InMemoryPreferenceStore> preferenceStoreOf(const std::uint8_t* data,
                                                                          std::size_t size) {
    std::optional<QMap<QString, config::PreferenceValue>> values;
    refusedCleanly([&] {
        values = config::detail::decodePreferences(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    });
    if (!values) return nullptr;
    auto store = std::make_shared<config::InMemoryPreferenceStore>();
    for (auto it = values->cbegin(); it != values->cend(); ++it) store->set(it.key(), it.value());
    return store;
}

}  // namespace reelvane::fuzz
