// The typed key-value preference store: the interface every reader and writer of settings uses.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace reelvane::config {

/// A stored value: text, boolean, integer, real or list of texts. Kinds stay apart: the
/// integer 124 and the real 124.0 are different values.
using PreferenceValue = std::variant<QString, bool, std::int64_t, double, QStringList>;

/// One change of a `commit`: the key and its new value, or nullopt to remove the key.
using PreferenceChange = std::pair<QString, std::optional<PreferenceValue>>;

/// A key-value store of typed preferences. Implementations are safe to use from several
/// threads: the write chain commits from its worker while the screens read.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    /// The value under `key` whatever its kind, or nullopt when absent.
    virtual std::optional<PreferenceValue> get(const QString& key) const = 0;
    /// Stores the value; answers whether it was stored durably. On false the store still
    /// holds what it held before. A real that is not finite is never stored.
    virtual bool set(const QString& key, const PreferenceValue& value) = 0;
    virtual bool contains(const QString& key) const = 0;
    /// Removes the key; answers whether the removal was stored (true for an absent key).
    virtual bool remove(const QString& key) = 0;
    /// Every key, sorted.
    virtual QStringList keys() const = 0;
    /// Applies every change, in order (a later change of a key wins), as one durable step:
    /// answers true when all were stored, false when none was (the store is then unchanged).
    /// A change to a real that is not finite refuses the whole commit.
    virtual bool commit(const std::vector<PreferenceChange>& changes) = 0;

    /// Where the store kept its file when it opened and could not read it whole; none when it
    /// read its file (or had none). What could still be read of it, the store holds.
    virtual std::optional<QString> keptAsidePath() const { return std::nullopt; }
    /// Keeps `text`, the value of `key` that its reader cannot read, beside the store before
    /// the value is replaced; answers where, or none when it could not be kept.
    virtual std::optional<QString> keepAside(const QString& key, const QString& text) = 0;

    // Typed reads: nullopt when the key is absent; a value of another kind raises TypeError
    // (an integer is not read as a real, nor a real as an integer).
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<std::int64_t> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
};

namespace detail {
/// Applies `changes` to a copy of `values`; nullopt when one of them cannot be stored.
std::optional<QMap<QString, PreferenceValue>> applyChanges(
    const QMap<QString, PreferenceValue>& values, const std::vector<PreferenceChange>& changes);
}  // namespace detail

}  // namespace reelvane::config
