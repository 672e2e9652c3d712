/*
 * Reads typed preferences, holds back changes that would replace a text its reader could not read,
 * and applies a batch of changes to a copy of the values. The typed getters share one template
 * over the virtual `get`, so they follow whatever a store returns there. `keepUnread` records a
 * text that could not be kept aside; `keepUnreadBefore`, which a store calls ahead of its change,
 * tries again and blocks the change while that fails.
 */
#include "core/config/preference_store.h"

#include "core/foundation/errors.h"

#include <cmath>

namespace reelvane::config {
namespace {

const char* kindName(const PreferenceValue& value) {
    // In the order of the alternatives of `PreferenceValue`, because `index()` picks the name; a
    // kind added or moved there must be added or moved here.
    static constexpr const char* kNames[] = {"text", "boolean", "integer", "real", "list of texts"};
    return kNames[value.index()];
}

template <class T>
std::optional<T> typed(const PreferenceStore& store, const QString& key, const char* expected) {
    const std::optional<PreferenceValue> value = store.get(key);
    if (!value) return std::nullopt;
    if (const T* held = std::get_if<T>(&*value)) return *held;
    throw TypeError("Preference " + key.toStdString() + " holds a " + kindName(*value) +
                    ", not a " + expected);
}

}  // namespace

std::optional<QString> PreferenceStore::getString(const QString& key) const {
    return typed<QString>(*this, key, "text");
}
std::optional<bool> PreferenceStore::getBool(const QString& key) const {
    return typed<bool>(*this, key, "boolean");
}
std::optional<std::int64_t> PreferenceStore::getInt(const QString& key) const {
    return typed<std::int64_t>(*this, key, "integer");
}
std::optional<double> PreferenceStore::getDouble(const QString& key) const {
    return typed<double>(*this, key, "real");
}
std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
    return typed<QStringList>(*this, key, "list of texts");
}

std::optional<QString> PreferenceStore::keepUnread(const QString& key, const QString& text) {
    std::lock_guard lock(unreadMutex_);
    // Held across `keepAside`, so the attempt and the record of its outcome are one step for other
    // threads. An implementation of `keepAside` must not call back into `keepUnread`.
    std::optional<QString> kept = keepAside(key, text);
    if (kept) {
        unkept_.remove(key);
    } else {
        unkept_.insert(key, text);
    }
    anyUnkept_ = !unkept_.isEmpty();
    return kept;
}

bool PreferenceStore::keepUnreadBefore(const std::vector<PreferenceChange>& changes) {
    if (!anyUnkept_) return true;
    std::lock_guard lock(unreadMutex_);
    for (const PreferenceChange& change : changes) {
        const auto unkept = unkept_.constFind(change.first);
        if (unkept == unkept_.constEnd()) continue;
        // The flag stays true on this way out, which still holds: the refused text remains in the
        // map.
        if (!keepAside(change.first, *unkept)) return false;
        unkept_.erase(unkept);
    }
    anyUnkept_ = !unkept_.isEmpty();
    return true;
}

namespace detail {

std::optional<QMap<QString, PreferenceValue>> applyChanges(
    const QMap<QString, PreferenceValue>& values, const std::vector<PreferenceChange>& changes) {
    QMap<QString, PreferenceValue> next = values;
    for (const auto& [key, value] : changes) {
        if (!value) {
            next.remove(key);
            continue;
        }
        // Refuses the whole batch, even when a later change replaces the same key.
        if (const double* real = std::get_if<double>(&*value); real && !std::isfinite(*real)) {
            return std::nullopt;
        }
        next.insert(key, *value);
    }
    return next;
}

}  // namespace detail

}  // namespace reelvane::config
