// The user's own tunes: ABC typed or pasted into the import editor and tunes carried by share
// files, with the placeholders of shared catalogue tunes this catalogue lacks. Their start-up
// restore, import, edits and deletion.
#pragma once

#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "features/library/data/user_abc_draft.h"
#include "features/library/domain/tune.h"

class QObject;

namespace reelvane::concurrency {
class Executor;
}

namespace reelvane::player {
class PlayerState;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::state {

class StateContext;
class LibraryState;
class FavoritesState;
class SavedCollections;
class SetEditingState;
class PracticeSession;
class PreviewState;
class PlaybackPort;
class ScoreAssetsPort;

/// What the stored records of the user's tunes restore to.
struct RestoredUserTunes {
    /// Imported tunes, then placeholders, in record order.
    std::vector<library::Tune> tunes;
    /// One per skipped record: the warning and the error.
    QStringList warnings;
    /// Records of each list that could not be used: unreadable stretches and skipped records.
    int importedUnusable = 0;
    int placeholderUnusable = 0;
};

/// The stored records decoded before the catalogue is known: imported tunes and placeholders,
/// each in record order, with the warnings of the records skipped.
struct DecodedUserTuneRecords {
    std::vector<library::Tune> imported;
    QStringList importedWarnings;
    std::vector<library::Tune> placeholders;
    QStringList placeholderWarnings;
    /// Records of each list that could not be used: stretches of the text that read as no
    /// record, and records skipped with a warning.
    int importedUnusable = 0;
    int placeholderUnusable = 0;
};

/// Keeps the imported tunes of the library. Every change that adds or removes one is written
/// before it is final; a failed write undoes it in memory and writes again, so memory and
/// storage agree. Owns no fields: it changes the library's tunes, the collections, the practice
/// session and the player. UI thread only.
class ImportedTunes {
public:
    struct Links {
        /// Runs the continuations of the writes and of the compiles.
        QObject& owner;
        StateContext& context;
        /// Compiles the tunes' ABC off the UI thread.
        concurrency::Executor& executor;
        LibraryState& library;
        FavoritesState& favorites;
        SavedCollections& collections;
        PracticeSession& practice;
        PreviewState& previews;
        PlaybackPort& playback;
        player::PlayerState& player;
        SetEditingState& setEditing;
        /// The score-asset loader, or null while none exists.
        std::shared_ptr<ScoreAssetsPort> scoreAssets;
        /// Drops saved sets left without entries, list members that no longer resolve and
        /// lists left empty.
        std::function<bool()> removeEmptySavedCollections;
    };

    /// The form of the import editor: all required texts.
    struct ImportRequest {
        QString title;
        QString source;  ///< the ABC text
        QString rhythm;
        QString meter;
        QString key;
    };

    struct ImportResult {
        /// Some tune of the library already had the normalised title.
        bool existingTitle = false;
        library::Tune tune;
        /// With this tune the imported scores take more than a backup can hold: Export
        /// Backup refuses until some are deleted.
        bool backupOverLimit = false;
    };

    /// The imported scores of `tunes` take more than a backup can hold.
    static bool scoresPassBackupLimit(const std::vector<library::Tune>& tunes);

    static constexpr QStringView brokenUserAbcWarning = u"跳过一份损坏的用户 ABC:";
    static constexpr QStringView brokenPlaceholderWarning = u"跳过一条损坏的共享曲目引用:";
    static constexpr const char* unavailableError = "Imported score is unavailable.";
    static constexpr const char* usedInSetError = "Save edits to this score as a new version.";
    static constexpr const char* notSavedError = "Could not save imported score.";

    explicit ImportedTunes(Links links) : l_(std::move(links)) {}

    /// Decodes the stored records: each "library.user_abc.v1" record checked as its compile
    /// would check it (`UserAbcImport::storedTune`, keeping its text and hash; its score is
    /// compiled only when asked for), each "library.missing_catalog.v1" record a placeholder
    /// unless its setting id is in `catalogueSettingIds`. A broken record is skipped with a
    /// warning; absent or undecodable texts restore nothing. Any thread.
    static RestoredUserTunes decodeUserTuneRecords(const std::optional<QString>& userAbcText,
                                                   const std::optional<QString>& placeholderText,
                                                   const QSet<QString>& catalogueSettingIds);

    /// The records of `decodeUserTuneRecords` before the placeholders are checked against the
    /// catalogue. With `helpers`, runs of a long user-abc list are parsed and checked on its
    /// threads too, side by side. Any thread.
    static DecodedUserTuneRecords decodeStoredRecords(const std::optional<QString>& userAbcText,
                                                      const std::optional<QString>& placeholderText,
                                                      concurrency::Executor* helpers);

    /// Begins decoding the stored records on the executor once the store is open, so that the
    /// catalogue loads meanwhile; `restoreUserTunes` takes that work when the store still holds
    /// the same texts then. Nothing without a store.
    void prepareUserTunes();

    /// The start-up restore, once the catalogue is in `tunes`: the records decoded on the
    /// executor (or taken from `prepareUserTunes`), then the stored user tunes and placeholders added to the library, and what
    /// the score-asset loader compiled of imported tunes before dropped. Nothing without a
    /// store.
    QFuture<void> restoreUserTunes();

    /// The input check of pasted ABC text, on the executor: the length check, then
    /// `UserAbcImport::inspect`. The future gives the draft of its header, or fails with their
    /// FormatException. Changes nothing, so a caller may drop a result it no longer wants.
    QFuture<library::UserAbcDraft> inspectUserAbc(const QString& text);

    /// Compiles the form (no automatic repair) on the executor into a new imported tune at a
    /// fresh "user-abc/" path, then, on the UI thread, adds it and writes the full state. Fails
    /// with the compiler's FormatException before anything changes, or with the write error
    /// after the tune was taken out again and the state written again.
    QFuture<ImportResult> importUserAbc(const ImportRequest& request);

    /// Saves edited ABC of an imported tune: as a new imported tune when `saveAsNewTune`,
    /// else in place under the same path and identity, as one job on the write chain queued
    /// once the executor has checked and compiled the text. Fails with the compiler's
    /// FormatException before anything changes, or with StateError `unavailableError`,
    /// `usedInSetError` or `notSavedError`.
    QFuture<void> updateImportedAbc(const library::Tune& tune, const QString& abc,
                                    bool saveAsNewTune);

    /// Deletes an imported tune; with `removeReferences` also from saved sets and lists, the
    /// practice session, the player queue and the editing drafts. False when it is not an
    /// imported tune of the library, still referenced without `removeReferences`, the tune a
    /// preview plays, or when the write failed (everything is then put back).
    QFuture<bool> deleteImportedTune(const library::Tune& tune, bool removeReferences);

    bool importedTuneUsedInSavedSet(const library::Tune& tune) const;
    /// A saved set, a practice queue set, a player queue block, the editing session or a
    /// stored draft holds the tune.
    bool importedTuneIsReferenced(const library::Tune& tune) const;
    /// The active set editing session's initial or draft set holds the tune.
    bool activeDraftUsesImportedTune(const library::Tune& tune) const;

    /// Some entry plays the tune (by `Tune::id`).
    static bool setContainsTune(const set_builder::TradSet& set, const library::Tune& tune);
    /// The set without the entries of the tune.
    static set_builder::TradSet withoutImportedTune(const set_builder::TradSet& set,
                                                    const library::Tune& tune);
    /// Some string value of the JSON text, at any depth of array elements and object values
    /// (never keys), equals the tune's id or its asset path. Undecodable text mentions nothing.
    static bool jsonTextMentionsTune(const QString& text, const library::Tune& tune);
    /// The stored draft under `key` mentions the tune.
    bool storedDraftUsesImportedTune(const char* key, const library::Tune& tune) const;

    /// Takes the tune out of what lies beyond the saved collections: a practice session whose
    /// queue holds it is cleared (else the current set loses its entries), player queue blocks
    /// lose its entries (emptied blocks go, kept entries keep their ids, the place follows),
    /// and an editing session or stored draft using it is cleared.
    QFuture<void> removeImportedTuneReferences(const library::Tune& tune);

private:
    /// The stored texts `prepareUserTunes` began to decode, and that work.
    struct Prepared {
        std::optional<QString> userAbc;
        std::optional<QString> placeholders;
        QFuture<DecodedUserTuneRecords> decoded;
    };

    QFuture<DecodedUserTuneRecords> decodeInBackground(const std::optional<QString>& userAbcText,
                                                       const std::optional<QString>& placeholderText);
    /// Adds the compiled tune and writes the state (the second half of `importUserAbc`).
    QFuture<ImportResult> addCompiled(const library::Tune& compiled, const QString& wantedTitle);
    /// Sorts `tunes` into the library, drops the derived caches and groups.
    void replaceTunes(std::vector<library::Tune> tunes);
    /// The in-place edit's job on the write chain.
    QFuture<void> replaceInPlace(const library::Tune& edited);
    /// Stops the take when it plays the tune: the preview when one runs, else the controller.
    void stopTakeWithTune(const library::Tune& tune);
    /// The in-memory part of the player's share of `removeImportedTuneReferences`; answers
    /// whether the queue held the tune, and so changed.
    bool removeFromPlayerQueue(const library::Tune& tune);

    Links l_;
    std::optional<Prepared> prepared_;
};

}  // namespace reelvane::state
