/*
 * Looks a key up in the preference store and hands its value back only when the stored variant
 * holds exactly the type asked for. The typed readers go through `read`, while `contains` asks the
 * store directly.
 */
#include "core/state/stored_preferences.h"

#include "core/config/preference_store.h"

namespace reelvane::state {

template <class T>
std::optional<T> StoredPreferences::read(const char* key) const {
    const std::optional<config::PreferenceValue> value = store_.get(QString::fromLatin1(key));
    if (!value) return std::nullopt;
    // Nothing is converted between kinds: `integer` on a stored boolean gives none.
    if (const T* held = std::get_if<T>(&*value)) return *held;
    return std::nullopt;
}

bool StoredPreferences::contains(const char* key) const {
    return store_.contains(QString::fromLatin1(key));
}

std::optional<QString> StoredPreferences::text(const char* key) const { return read<QString>(key); }

std::optional<bool> StoredPreferences::boolean(const char* key) const { return read<bool>(key); }

std::optional<std::int64_t> StoredPreferences::integer(const char* key) const {
    return read<std::int64_t>(key);
}

std::optional<QStringList> StoredPreferences::textList(const char* key) const {
    return read<QStringList>(key);
}

}  // namespace reelvane::state
