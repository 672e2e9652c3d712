// Lenient reads of the preference store for the start-up restore.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace reelvane::config {
class PreferenceStore;
}

namespace reelvane::state {

/// Reads keys of the preference store by the kind each key is written with. A value of another
/// kind counts as invalid and reads as none, so a wrongly typed value never ends the start;
/// `contains` tells an invalid value from a missing key.
class StoredPreferences {
public:
    explicit StoredPreferences(const config::PreferenceStore& store) : store_(store) {}

    bool contains(const char* key) const;
    std::optional<QString> text(const char* key) const;
    std::optional<bool> boolean(const char* key) const;
    std::optional<std::int64_t> integer(const char* key) const;
    std::optional<QStringList> textList(const char* key) const;
    /// True only for a stored boolean true.
    bool isTrue(const char* key) const { return boolean(key).value_or(false); }

private:
    template <class T>
    std::optional<T> read(const char* key) const;

    const config::PreferenceStore& store_;
};

}  // namespace reelvane::state
