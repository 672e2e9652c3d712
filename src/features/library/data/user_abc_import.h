// The road from user and catalogue ABC text to tune records: the stored form of a user tune
// and the text preparation (headers, body, meter, unit length, key) every compilation shares.
#pragma once

#include "core/audio/key_accidentals.h"
#include "core/audio/meter.h"

#include <QChar>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>

namespace reelvane::library {

class CompiledUserAbc;
class Tune;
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
};

/// Header letter (upper-cased) -> trimmed value, from the lines before the body.
using AbcHeaderMap = std::map<QChar, QString>;

/// Static operations that turn ABC text into tune records and playback maps.
///
/// The text-preparation members are pure and thread-safe; the compiler, the playback repair
/// and the input check all build on them, so they are part of this class's interface.
class UserAbcImport {
public:
    UserAbcImport() = delete;

    /// The object under which a user tune is kept in the preferences and in backups:
    /// asset_path, abc, title, rhythm, meter, key, abc_hash, reference_number (all texts).
    static nlohmann::ordered_json storedRecord(const Tune& tune);

    // --- Import entry ------------------------------------------------------------------

    /// Checks the source (`inspect`) and the form values, rewrites the header block to agree
    /// with them and compiles the tune ("用户导入", version index 0, playback path set).
    /// Throws FormatException with the input check's messages, then "曲名不能为空。",
    /// "舞曲类型不能为空。", the meter message, "调号必须以 A–G 开头。" and the compiler's
    /// messages. An empty rhythm becomes "Unknown".
    static CompiledUserAbc compile(const UserAbcCompileRequest& request);

    /// Recompiles a stored user tune from the object of `storedRecord`. Throws TypeError when
    /// one of asset_path, abc, title, rhythm, meter and key is missing or not text.
    static CompiledUserAbc compileStoredRecord(const nlohmann::ordered_json& object);

    /// Compiles a tune of the shipped catalogue: the fixes of known catalogue transcriptions
    /// applied for its asset path, then the import entry without the input check.
    static CompiledUserAbc compileBundledDatabase(const UserAbcCompileRequest& request);

    /// The input check of outside ABC text: its header as a draft, or a FormatException with
    /// the Chinese message of the first check that fails.
    static UserAbcDraft inspect(const QString& text);

    // --- Text preparation --------------------------------------------------------------

    /// Header fields before the body; the first occurrence of a letter wins, and reading
    /// stops after the first K line (either case).
    static AbcHeaderMap headersBeforeBody(const QString& abc);

    /// Rewrites the header block: X (kept, else 1), the given T, R and M, the other header
    /// lines as written, L:1/8 unless an L: line is kept, the given K, then the body.
    static QString replaceHeaders(const QString& source, const QString& key,
                                  const QString& meter, const QString& rhythm,
                                  const QString& title);

    /// The lines after the first K line (either case), joined with "\n"; empty without one.
    static QString body(const QString& abc);

    /// Reduces a body to the played melody: annotations, chord names, grace notes and
    /// decorations stripped, only the first voice kept, K/L/M/P/Q fields made inline and all
    /// other inline fields dropped.
    static QString preparePlaybackBody(const QString& body);

    /// The first voice of a text, with K/L/M/P/Q field lines turned into inline fields.
    static QString melodyBody(const QString& text);

    /// Reads "6/8", "C", "C|" or "none"; throws FormatException "拍号格式应类似 4/4 或 6/8。"
    /// for anything else, including a zero numerator or a denominator other than 1, 2, 4, 8
    /// or 16.
    static audio::Meter parseMeter(const QString& text);

    /// Quarters of an L: value "n/d" (4n/d), 0.5 for any other text; clamped to
    /// 0.03125 ... 8.
    static double parseDefaultLength(const QString& text);

    /// Quarters of the L: header of an ABC text ("1/8" when it has none).
    static double defaultLengthQuarters(const QString& abc);

    /// Reference note of numbered notation for a key text: "F#" for "F#m", "Bb" for "Bb",
    /// "G" for a key that does not start with a note letter.
    static QString basisForKey(const QString& key);

    /// The key signature a key text gives the body: upper-case letter -> semitones.
    static audio::KeyAccidentals keySignature(const QString& key);

    /// The text to transpose for a tune: its ABC with the fix of a known catalogue
    /// transcription applied for its asset path. Callers never transpose the raw ABC.
    static QString sourceForSetTransposition(const Tune& tune);

private:
    /// The import entry with the input check optional: the catalogue's own tunes are trusted
    /// and enter without it.
    static CompiledUserAbc compile(const UserAbcCompileRequest& request, bool inspectSource);
};

}  // namespace reelvane::library
