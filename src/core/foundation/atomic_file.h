// Replacing a file so that readers see either the old file or the whole new one: the bytes go
// to a new temporary file beside the target, which replaces the target only once every byte is
// known to be on the disk.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace reelvane::files {

/// One replacement of a file. `open` creates a new temporary file in the target's folder: one
/// without a name where the file system offers that (a killed write then leaves nothing), else
/// exclusively "<name>.XXXXXX" beside the target. The writes fill it without any buffer of
/// ours, each one checked to its last byte; `commit` flushes the file to the disk, checks that it holds exactly what was
/// written, closes it and renames it over the target. Until that rename the target is
/// untouched. An object destroyed without a commit, or a failed commit, removes the temporary
/// file and nothing else.
///
/// A file system that refuses bytes (a full disk, a file-size limit, a quota) fails the write
/// or the commit, never the target. The first failure is kept (`errorString()`); later writes
/// do nothing and `commit` fails with it, so a caller may write a whole file and check once.
///
/// A target that is a symbolic link has the file at the end of its chain of links replaced (a
/// chain of more than 40 links fails as a loop), every link kept; the
/// replacement takes the permissions of the file it replaces (a new file: 0666 less the umask).
class AtomicFile {
public:
    explicit AtomicFile(QString target);
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// Creates the temporary file. False (with the error) when the folder does not take it.
    bool open();
    /// Appends the bytes.
    bool write(QByteArrayView bytes);
    /// Writes the bytes at `offset` (a header filled in last); the append position stays.
    bool writeAt(qint64 offset, QByteArrayView bytes);
    /// Syncs, checks the size, closes and renames over the target.
    bool commit();
    /// Closes and removes the temporary file, if there is one.
    void discard();

    /// The file that will be replaced (as given).
    const QString& fileName() const { return target_; }
    /// The temporary file while one exists with a name, else empty.
    const QString& temporaryPath() const { return temporaryPath_; }
    /// The first failure in the system's words ("No space left on device"); empty while none.
    const QString& errorString() const { return error_; }
    bool failed() const { return !error_.isEmpty(); }
    /// The system's number of the first failure (ENOSPC …); 0 while none, or when it was
    /// found by other means than an error number.
    int errorNumber() const { return errorNumber_; }

private:
    bool fail(int errorNumber);
    bool fail(const QString& text);
    bool writeFully(qint64 offset, QByteArrayView bytes);
    bool openUnnamed();
    bool openNamed();
    bool nameUnnamed();

    QString target_;
    /// The file the rename replaces: the target, or the file a link target points at.
    QString destination_;
    QString temporaryPath_;
    int descriptor_ = -1;
    /// The temporary file has no name yet (it gets one just before the rename).
    bool unnamed_ = false;
    qint64 position_ = 0;
    qint64 size_ = 0;
    QString error_;
    int errorNumber_ = 0;
    /// Bytes the platform took so far, for `testing::failWritesAfter`.
    qint64 written_ = 0;
};

/// Replaces the file at `path` with `bytes` through an `AtomicFile`. On failure answers false,
/// sets `error` (when given) and leaves the file as it was.
/// `errorNumber`, when given, gets `AtomicFile::errorNumber()`.
bool writeAtomically(const QString& path, QByteArrayView bytes, QString* error = nullptr,
                     int* errorNumber = nullptr);

/// Makes the new file `path` and writes `bytes` to it through the descriptor that created it:
/// the name must not exist (a file, a folder or a symbolic link there, dangling or not, fails
/// with EEXIST and is left untouched; no link is followed). The file is made with
/// `mode & 0600` and then given `mode & 0777`, flushed to the disk and checked to hold every
/// byte. On failure answers false, sets `error` and `errorNumber` (when given) and removes what
/// it made, and only that.
bool writeNewFile(const QString& path, QByteArrayView bytes, unsigned mode, QString* error = nullptr,
                  int* errorNumber = nullptr);

/// Renames `from` to `to` unless `to` exists (as anything, a symbolic link included, which is
/// neither followed nor replaced): false with EEXIST then. False with the system's error
/// number (in `errorNumber`, when given) when the rename fails otherwise.
bool renameWithoutReplacing(const QString& from, const QString& to, int* errorNumber = nullptr);

namespace testing {
/// From now on every `AtomicFile` (and `writeNewFile`) takes `bytes` bytes and then fails its writes with
/// `errorNumber`, as a file system does that fills up, meets a quota or a size limit, or turns
/// read-only; an `errorNumber` of 0 ends it. The platform's edge, scripted for tests.
void failWritesAfter(qint64 bytes, int errorNumber);
}  // namespace testing

}  // namespace reelvane::files
