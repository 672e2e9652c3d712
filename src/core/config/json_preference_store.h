// The preference store of the program: one JSON file, rewritten atomically after each change.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/config/preference_store.h"

namespace reelvane::config {

/// Keeps the preferences in one JSON object file: texts as strings, booleans, integers as
/// JSON integers, reals with a fractional part (2.0), lists of texts as arrays of strings.
/// Every accepted change rewrites the whole file through the file writer, which by default
/// writes a temporary file and renames it over the old one, so a failed or interrupted write
/// leaves the previous file intact; the change is then undone in memory and answered false.
///
/// Every file the store makes (the side files, and a new file in place of one moved aside)
/// takes the permissions of the preference file it copies or replaces.
///
/// A file that cannot be read as such a document is moved aside (beside it, named
/// "<file>.corrupt-<UTC time>") with one logged line; the store starts with the members that
/// still read (those before a fault that cut the file short, every member of a stored kind),
/// written at once to a new file. When the file cannot be moved aside the store refuses every
/// write, so the file is never overwritten. A temporary file a killed write left beside the
/// file is removed when the store opens.
///
/// Safe to use from several threads: file writes run one at a time; reads never wait for a file
/// write in progress. A commit's values are seen once its file write succeeded. With a write
/// thread given (`writeBehind`), `set` and `remove` never wait for the file either: their
/// values are seen at once and written by the next write on that thread.
class JsonPreferenceStore : public PreferenceStore {
public:
    /// Writes `bytes` to `path` as one step; answers whether it succeeded and, on failure,
    /// sets `error`.
    using FileWriter =
        std::function<bool(const QString& path, const QByteArray& bytes, QString& error)>;

    /// Largest preference file read; a larger one counts as corrupt.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

    /// Opens the store on `filePath`, reading it when it exists.
    explicit JsonPreferenceStore(QString filePath, FileWriter writer = atomicFileWriter());

    /// The writer that writes through `files::AtomicFile`: a temporary file, synced and checked
    /// to hold every byte, then renamed over the file.
    static FileWriter atomicFileWriter();
    /// "reelvane_preferences.json" in the application-support folder.
    static QString defaultFilePath();
    /// The values a store opened on `filePath` would hold, read without changing anything on
    /// disk: what still reads of a damaged file, nothing of a missing, unreadable or oversized
    /// one. For a reader that must leave the file to the program that holds it.
    static QMap<QString, PreferenceValue> peek(const QString& filePath);

    std::optional<PreferenceValue> get(const QString& key) const override;
    bool set(const QString& key, const PreferenceValue& value) override;
    bool contains(const QString& key) const override;
    bool remove(const QString& key) override;
    QStringList keys() const override;
    /// One rewrite of the file for all the changes.
    bool commit(const std::vector<PreferenceChange>& changes) override;
    std::optional<QString> keptAsidePath() const override;
    void writeBehind(WriteBehind behind) override;
    bool commitBehind(const std::vector<PreferenceChange>& changes) override;
    std::uint64_t revision() const override;
    bool commitAsOf(const std::vector<PreferenceChange>& changes, std::uint64_t revision) override;
    /// Writes the text beside the file as "<file>.<key>.corrupt-<UTC time>".
    std::optional<QString> keepAside(const QString& key, const QString& text) override;

    const QString& filePath() const { return filePath_; }
    /// Where an unreadable file was moved at opening; empty when none was.
    const QString& movedAsidePath() const { return movedAsidePath_; }
    /// False when an unreadable file could not be moved aside; writes are then refused.
    bool writable() const { return writable_; }

private:
    void load();
    /// The file whose permissions a new file of the store takes: the preference file, or the
    /// one moved aside when there is none now.
    QString modeSource() const;
    void removeStrayTemporaries() const;
    void setAside(const QString& reason);
    bool write(const QMap<QString, PreferenceValue>& values);
    /// Changes the values at once and has the write thread write them; false when refused.
    bool changeBehind(const std::vector<PreferenceChange>& changes);
    /// On the write thread: writes the values unless the file already holds them.
    void writePending();

    QString filePath_;
    FileWriter writer_;
    /// Held by each file write, from taking the values to publishing them.
    std::mutex writing_;
    /// Held while the values and their revisions are read or changed.
    mutable std::mutex reading_;
    QMap<QString, PreferenceValue> values_;
    /// Counts the changes made behind the file; `written_` is the last one the file holds.
    std::uint64_t revision_ = 0;
    std::uint64_t written_ = 0;
    /// The revision of each key's last change made behind the file.
    QHash<QString, std::uint64_t> changedAt_;
    /// The first key changed since the file last held the values.
    QString firstUnwritten_;
    WriteBehind behind_;
    bool writeQueued_ = false;
    /// File writes of `commit` under way.
    int committing_ = 0;
    QString movedAsidePath_;
    bool writable_ = true;
};

namespace detail {
/// The file's text for these values.
QByteArray encodePreferences(const QMap<QString, PreferenceValue>& values);
/// The values of a file's text; raises FormatException for anything else than an object of
/// supported values.
QMap<QString, PreferenceValue> decodePreferences(const QByteArray& bytes);
/// What still reads of a file's text that `decodePreferences` refuses: every member of the
/// top-level object read whole before the first fault whose value is of a stored kind.
/// Never throws; empty when nothing reads.
QMap<QString, PreferenceValue> recoverPreferences(const QByteArray& bytes);
}  // namespace detail

}  // namespace reelvane::config
