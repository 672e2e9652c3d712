// The road from user and catalogue ABC text to tune records: the import entry and the stored
// form of a user tune.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

#include "core/audio/meter.h"
#include "features/library/domain/tune.h"

namespace reelvane::library {

class CompiledUserAbc;
class UserAbcDraft;

/// What a user brings to the import: the ABC text and the four form values. Also how stored
/// user tunes, shared tunes and restored backups are recompiled.
struct UserAbcCompileRequest {
    QString assetPath;
    QString source;  ///< the ABC text
    QString title;
    QString rhythm;
    QString meter;
    QString key;
    /// The reference number kept with a stored tune; it wins over the X: value of the text.
    std::optional<QString> storedReference = std::nullopt;
    /// Compile the repaired playback body (see `AbcRepairedCompiler`) instead of the plain one.
    bool autoRepair = false;
    /// The text is a tune the library already holds: it recompiles whatever its length. New
    /// text is refused beyond `AbcCompileLimits::maxStoredAbcLength`.
    bool alreadyStored = false;
    /// New text a user brings through the import editor: music that could not be played as
    /// written is refused too (`AbcInputCheck::checkNotation`), where it stands.
    bool playsAsWritten = false;
};

/// Static operations that turn user and catalogue ABC text into tune records and playback
/// maps. The text preparation they share is `AbcTextPreparation`.
class UserAbcImport {
public:
    UserAbcImport() = delete;

    /// The object under which a user tune is kept in the preferences and in backups:
    /// asset_path, abc, title, rhythm, meter, key, abc_hash, reference_number (all texts).
    static nlohmann::ordered_json storedRecord(const Tune& tune);

    // --- Import entry ------------------------------------------------------------------

    /// Checks the source (`inspect`, and `AbcInputCheck::checkNotation` when the request asks
    /// for it) and the form values, rewrites the header block to agree
    /// with them and compiles the tune ("用户导入", version index 0, playback path set).
    /// Throws FormatException with the input check's messages, then "曲名不能为空。",
    /// "舞曲类型不能为空。", the meter message, "调号必须以 A–G 开头。", `textTooLongMessage` for
    /// new text whose stored form would be longer than `AbcCompileLimits::maxStoredAbcLength`,
    /// and the compiler's messages. An empty rhythm becomes "Unknown".
    static CompiledUserAbc compile(const UserAbcCompileRequest& request);

    /// Recompiles a stored user tune from the object of `storedRecord`. Throws TypeError when
    /// one of asset_path, abc, title, rhythm, meter and key is missing or not text.
    static CompiledUserAbc compileStoredRecord(const nlohmann::ordered_json& object);

    /// The tune `compileStoredRecord` makes of the object, after every check it makes before
    /// the score's compile (the input check, the form values), without compiling the score:
    /// what the start-up restore keeps, its map compiled when a score is asked for. Throws as
    /// `compileStoredRecord` does, less the score compiler's own messages.
    static Tune storedTune(const nlohmann::ordered_json& object);

    /// Compiles a tune of the shipped catalogue: the fixes of known catalogue transcriptions
    /// applied for its asset path, then the import entry without the input check.
    static CompiledUserAbc compileBundledDatabase(const UserAbcCompileRequest& request);

    /// The input check of outside ABC text: its header as a draft, or a FormatException with
    /// the Chinese message of the first check that fails.
    static UserAbcDraft inspect(const QString& text);

    /// Refuses, with FormatException `AbcCompileLimits::textTooLongMessage`, text that trimmed and
    /// ended by its line break is longer than `AbcCompileLimits::maxStoredAbcLength`. Editors
    /// call it before `inspect`, so a huge paste is turned away without being read.
    static void checkTextLength(const QString& text);

    /// The text to transpose for a tune: its ABC with the fix of a known catalogue
    /// transcription applied for its asset path. Callers never transpose the raw ABC.
    static QString sourceForSetTransposition(const Tune& tune);

private:
    /// A tune ready for the score compiler, and its meter.
    struct Prepared {
        Tune tune;
        audio::Meter meter;
    };
    /// Everything of `compile` before the score compiler runs.
    static Prepared prepare(const UserAbcCompileRequest& request, bool inspectSource);
    /// The import entry with the input check optional: the catalogue's own tunes are trusted
    /// and enter without it.
    static CompiledUserAbc compile(const UserAbcCompileRequest& request, bool inspectSource);
};

}  // namespace reelvane::library
