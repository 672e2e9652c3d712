#include "core/config/preference_store.h"

#include "core/foundation/errors.h"

#include <cmath>

namespace reelvane::config {
namespace {

const char* kindName(const PreferenceValue& value) {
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

namespace detail {

std::optional<QMap<QString, PreferenceValue>> applyChanges(
    const QMap<QString, PreferenceValue>& values, const std::vector<PreferenceChange>& changes) {
    QMap<QString, PreferenceValue> next = values;
    for (const auto& [key, value] : changes) {
        if (!value) {
            next.remove(key);
            continue;
        }
        if (const double* real = std::get_if<double>(&*value); real && !std::isfinite(*real)) {
            return std::nullopt;
        }
        next.insert(key, *value);
    }
    return next;
}

}  // namespace detail

}  // namespace reelvane::config
