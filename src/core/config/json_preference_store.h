// The preference store of the program: one JSON file, rewritten atomically after each change.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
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
/// A file that cannot be read as such a document is moved aside (beside it, named
/// "<file>.corrupt-<UTC time>") with one logged line; the store starts with the members that
/// still read (those before a fault that cut the file short, every member of a stored kind),
/// written at once to a new file. When the file cannot be moved aside the store refuses every
/// write, so the file is never overwritten. A temporary file a killed write left beside the
/// file is removed when the store opens.
///
/// Safe to use from several threads: writes run one at a time, each a whole read, change and
/// file write; reads never wait for a file write in progress, and see the values before it
/// until it succeeded.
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

    /// The writer that writes through QSaveFile (temporary file, then rename).
    static FileWriter atomicFileWriter();
    /// "reelvane_preferences.json" in the application-support folder.
    static QString defaultFilePath();

    std::optional<PreferenceValue> get(const QString& key) const override;
    bool set(const QString& key, const PreferenceValue& value) override;
    bool contains(const QString& key) const override;
    bool remove(const QString& key) override;
    QStringList keys() const override;
    /// One rewrite of the file for all the changes.
    bool commit(const std::vector<PreferenceChange>& changes) override;
    std::optional<QString> keptAsidePath() const override;
    /// Writes the text beside the file as "<file>.<key>.corrupt-<UTC time>".
    std::optional<QString> keepAside(const QString& key, const QString& text) override;

    const QString& filePath() const { return filePath_; }
    /// Where an unreadable file was moved at opening; empty when none was.
    const QString& movedAsidePath() const { return movedAsidePath_; }
    /// False when an unreadable file could not be moved aside; writes are then refused.
    bool writable() const { return writable_; }

private:
    void load();
    void removeStrayTemporaries() const;
    void setAside(const QString& reason);
    bool write(const QMap<QString, PreferenceValue>& values);
    /// Replaces the values read by the readers; the caller holds `writing_`.
    void publish(QMap<QString, PreferenceValue> values);

    QString filePath_;
    FileWriter writer_;
    /// Held by a write from reading the values to publishing them (and by the file writes).
    std::mutex writing_;
    /// Held while the values are read or replaced.
    mutable std::mutex reading_;
    QMap<QString, PreferenceValue> values_;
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
