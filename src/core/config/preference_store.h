// The typed key-value preference store: the interface every reader and writer of settings uses.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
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

    /// How a store may write its file behind its callers: `post` runs a task on the thread
    /// that writes the program's files, after every task posted before it; `failed` is told,
    /// on that thread, the first key of the changes a file write could not store.
    struct WriteBehind {
        std::function<void(std::function<void()> task)> post;
        std::function<void(const QString& key)> failed;
    };
    /// From now on, while `behind.post` is set, `set` and `remove` change the values at once
    /// (every read sees them) and answer true, and the file is written through `post`, one
    /// write for the changes made until it runs; a write that fails is told to
    /// `behind.failed`, and the values stay, unwritten, until a later write takes them.
    /// `commit` still writes before it answers. Without `post` every change is written before
    /// it answers. Stores that keep no file ignore it.
    virtual void writeBehind(WriteBehind behind) { (void)behind; }
    /// Counts the changes made behind the file so far; 0 for stores that write at once.
    virtual std::uint64_t revision() const { return 0; }
    /// `commit`, for changes copied when the store stood at `revision`: a key changed behind
    /// the file since then keeps its later value, in the file too.
    virtual bool commitAsOf(const std::vector<PreferenceChange>& changes, std::uint64_t revision) {
        (void)revision;
        return commit(changes);
    }
    /// The changes as `set` and `remove` make them: behind the file while the store writes
    /// behind its callers, else as one `commit`.
    virtual bool commitBehind(const std::vector<PreferenceChange>& changes) {
        return commit(changes);
    }

    /// Where the store kept its file when it opened and could not read it whole; none when it
    /// read its file (or had none). What could still be read of it, the store holds.
    virtual std::optional<QString> keptAsidePath() const { return std::nullopt; }
    /// Keeps `text`, the value of `key` that its reader cannot read, beside the store before
    /// the value is replaced; answers where, or none when it could not be kept.
    virtual std::optional<QString> keepAside(const QString& key, const QString& text) = 0;

    /// The rule for a stored value its reader could not read whole (a list with a damaged
    /// record): `text`, the value as stored, is kept aside (`keepAside`) before anything
    /// replaces it. Tried at once; while it fails, tried again before every change of `key`,
    /// and the change is refused until the text is kept, so a write never replaces what was
    /// not read with less. Answers where the text is kept, or none while it is not.
    std::optional<QString> keepUnread(const QString& key, const QString& text);

    // Typed reads: nullopt when the key is absent; a value of another kind raises TypeError
    // (an integer is not read as a real, nor a real as an integer).
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<std::int64_t> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

protected:
    PreferenceStore() = default;
    /// Every implementation calls this before it changes keys: keeps aside each unread value
    /// (`keepUnread`) the changes replace; false when one cannot be kept, and the changes must
    /// then be refused whole.
    bool keepUnreadBefore(const std::vector<PreferenceChange>& changes);

private:
    std::mutex unreadMutex_;
    /// Unread values not kept aside yet, by key; `anyUnkept_` tells without the lock whether
    /// there are any, so other changes never wait for a file kept aside.
    QMap<QString, QString> unkept_;
    std::atomic<bool> anyUnkept_ = false;
};

namespace detail {
/// Applies `changes` to a copy of `values`; nullopt when one of them cannot be stored.
std::optional<QMap<QString, PreferenceValue>> applyChanges(
    const QMap<QString, PreferenceValue>& values, const std::vector<PreferenceChange>& changes);
}  // namespace detail

}  // namespace reelvane::config
