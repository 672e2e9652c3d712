// The import of a share file: its preview plan, and the commit that adds its set or play list
// with their tunes to the collections.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include "features/library/domain/tune.h"
#include "features/score/data/score_source.h"
#include "features/sharing/domain/reelvane_import_plan.h"

class QObject;
template <class T>
class QPromise;

namespace reelvane::concurrency {
class Executor;
class WorkProgress;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::state {

class StateContext;
class LibraryState;
class SettingsState;
class SavedCollections;
class ScoreAssetsPort;

/// Plans and commits share-file imports. Catalogue references resolve to this library's
/// catalogue tunes, else to placeholders that wait for a newer catalogue; embedded ABC
/// resolves to an imported tune with the same hash, else is compiled (without automatic
/// repair) into a new imported tune. Owns no fields: it changes the library's tunes and the
/// saved collections. UI thread only.
class SharedImport {
public:
    struct Links {
        /// Runs the continuations of the writes.
        QObject& owner;
        StateContext& context;
        LibraryState& library;
        const SettingsState& settings;
        SavedCollections& collections;
        /// Where embedded ABC is compiled.
        concurrency::Executor& executor;
        /// The score-asset loader, or null while none exists.
        std::shared_ptr<ScoreAssetsPort> scoreAssets;
    };

    /// The asset path embedded ABC is compiled under while planning.
    static constexpr QStringView previewAssetPath = u"user-abc/preview.abc";
    /// The error of a commit whose write failed; memory and storage then hold what they held.
    static constexpr const char* notSavedError = "导入未保存，本地数据已恢复。";
    /// The name of an import without one.
    static constexpr QStringView unnamedName = u"未命名";

    /// A new imported tune, its text checked by a compile.
    using CompiledTune = library::Tune;

    explicit SharedImport(Links links) : l_(std::move(links)) {}

    /// Counts how the package's tunes meet this library. Throws the compiler's FormatException
    /// for embedded ABC that cannot be imported. Compiles on the calling thread.
    sharing::ReelVaneImportPlan planSharedImport(const sharing::ReelVaneSharePackage& package);

    /// The same plan of the share file `text`, made without holding the UI thread: the decode
    /// and the compile of each embedded tune run on the executor, one step of `progress` per
    /// tune, and stop at its cancel (WorkCancelled); only the counting against this library
    /// runs on the UI thread, once all compiled. Fails with the decoder's errors, the
    /// compiler's FormatException or WorkCancelled; changes nothing.
    QFuture<sharing::ReelVaneImportPlan> planSharedImport(
        const QString& text, std::shared_ptr<concurrency::WorkProgress> progress);
    /// The same of a share file's bytes as read: bytes that are not UTF-8 are the decoder's to
    /// refuse, with its message.
    QFuture<sharing::ReelVaneImportPlan> planSharedImport(
        const QByteArray& bytes, std::shared_ptr<concurrency::WorkProgress> progress);

    /// Decodes the file's bytes and compiles its embedded tunes as the plan does, counting them
    /// on `progress`. Any thread.
    static sharing::ReelVaneSharePackage decodeAndCheck(const QByteArray& bytes,
                                                         concurrency::WorkProgress* progress);

    /// Adds the plan's set, or its list with its sets, under unique names, with the tunes they
    /// need; writes the full state and notifies. The future gives the saved name, or fails with
    /// StateError "一个播单最多20个组曲" (a list of more than 20 sets, nothing changed), the
    /// compiler's FormatException (nothing changed), or StateError `notSavedError` when the
    /// write failed: the change is then undone and written again.
    QFuture<QString> commitSharedImport(const sharing::ReelVaneImportPlan& plan);

    /// The trimmed name ("未命名" when empty), else it with " (Imported)", else with
    /// " (Imported n)" for n = 2, 3, …: the first that `used` does not hold, ignoring case.
    static QString importedName(const QString& name, const QStringList& used);

private:
    /// The plan of a package whose embedded tunes compiled.
    sharing::ReelVaneImportPlan countPlan(const sharing::ReelVaneSharePackage& package);
    QFuture<QString> commit(const sharing::ReelVaneImportPlan& plan);
    /// Resolves the tunes, adds the sets or the list, writes and settles `promise`.
    void apply(const sharing::ReelVaneSharePackage& package,
               const std::vector<std::pair<QString, QFuture<CompiledTune>>>& compiles,
               const std::shared_ptr<QPromise<QString>>& promise);

    Links l_;
};

}  // namespace reelvane::state
