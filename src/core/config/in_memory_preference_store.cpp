/*
 * Serves preferences from a map, with one mutex held for each read or change. A change goes
 * through keepUnreadBefore, then the refusal switch, and only then reaches the map and the write
 * count, so a refusal here leaves both as they were.
 */
#include "core/config/in_memory_preference_store.h"

#include <cmath>

namespace reelvane::config {

std::optional<PreferenceValue> InMemoryPreferenceStore::get(const QString& key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

bool InMemoryPreferenceStore::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

QStringList InMemoryPreferenceStore::keys() const {
    std::lock_guard lock(mutex_);
    return values_.keys();
}

bool InMemoryPreferenceStore::set(const QString& key, const PreferenceValue& value) {
    // Runs before the lock is taken: mutex_ is not recursive, so a call back into this store would
    // deadlock.
    if (!keepUnreadBefore({{key, value}})) return false;
    std::lock_guard lock(mutex_);
    if (refuseWrites_) return false;
    if (const double* real = std::get_if<double>(&value); real && !std::isfinite(*real)) {
        return false;
    }
    values_.insert(key, value);
    ++writeCount_;
    return true;
}

bool InMemoryPreferenceStore::remove(const QString& key) {
    if (!keepUnreadBefore({{key, std::nullopt}})) return false;
    std::lock_guard lock(mutex_);
    if (refuseWrites_) return false;
    // An absent key still answers true and counts as a write.
    values_.remove(key);
    ++writeCount_;
    return true;
}

bool InMemoryPreferenceStore::commit(const std::vector<PreferenceChange>& changes) {
    if (!keepUnreadBefore(changes)) return false;
    std::lock_guard lock(mutex_);
    if (refuseWrites_) return false;
    std::optional<QMap<QString, PreferenceValue>> next = detail::applyChanges(values_, changes);
    // values_ is replaced only by a complete result, so a rejected batch is never half applied.
    if (!next) return false;
    values_ = std::move(*next);
    ++writeCount_;
    return true;
}

std::optional<QString> InMemoryPreferenceStore::keepAside(const QString& key, const QString& text) {
    std::lock_guard lock(mutex_);
    if (refuseWrites_) return std::nullopt;
    // As the file store does: the same text read again at a later start is kept once.
    const QString prefix = QStringLiteral("memory:%1.unreadable-").arg(key);
    for (auto it = keptAside_.constBegin(); it != keptAside_.constEnd(); ++it) {
        if (it.key().startsWith(prefix) && it.value() == text) return it.key();
    }
    // The number runs across all keys and entries are never removed, so names stay unique: the
    // first text gets 1, the next 2, even under another key.
    const QString name = prefix + QString::number(keptAside_.size() + 1);
    keptAside_.insert(name, text);
    return name;
}

}  // namespace reelvane::config
