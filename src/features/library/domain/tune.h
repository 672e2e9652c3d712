// The tune record: one version of a tune, its identity, placeholders and stored forms.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace reelvane::library {

/// What kind of tune an asset path names. Every family is an identity key, never a file
/// path: in particular a set-local transposition ("set-transposed/<hash>.abc") exists only
/// inside the set that carries it, so nothing may open its path on disk or in an archive.
enum class TunePathFamily {
    catalogue,       ///< "library-db/<tune id>/<version id>.abc"
    userAbc,         ///< "user-abc/<stem>.abc"
    setTransposed,   ///< "set-transposed/<64 hex>.abc"
    missingCatalog,  ///< "missing-catalog/<setting id>.abc"
    pasted,          ///< "pasted.abc"
    other,           ///< any other path, e.g. an unresolved reference
};

/// The asset-path prefixes and names of the path families.
struct TunePaths {
    static constexpr const char* catalogue = "library-db/";
    static constexpr const char* userAbc = "user-abc/";
    static constexpr const char* setTransposed = "set-transposed/";
    static constexpr const char* missingCatalog = "missing-catalog/";
    static constexpr const char* pasted = "pasted.abc";

    static TunePathFamily familyOf(const QString& assetPath);
};

/// One version (setting, transcription) of a tune: ABC text, descriptive fields, provenance,
/// and the identity by which ratings, favourites, sets and share files refer to it.
class Tune {
public:
    /// All 18 fields in their canonical order; used to build a record.
    struct Fields {
        QString assetPath;
        QString abc;
        QString title;
        QString rhythm;
        QString meter;
        QString key;
        int abcIndex = 0;
        QString referenceNumber;
        std::optional<QString> playbackPath;
        QString source;
        int stars = 0;
        bool isMissing = false;
        std::optional<QString> catalogTuneId;
        std::optional<QString> catalogSettingId;
        std::optional<QString> sourceTuneId;
        QString abcHash;
        std::optional<QString> sourceVersionId;
        std::optional<int> semitones;

        bool operator==(const Fields&) const = default;
    };

    /// Fields `copyWith` may replace; an absent member keeps the old value.
    struct Changes {
        std::optional<QString> abc = std::nullopt;
        std::optional<QString> abcHash = std::nullopt;
        std::optional<QString> meter = std::nullopt;
        std::optional<QString> rhythm = std::nullopt;
    };

    Tune() = default;
    explicit Tune(Fields fields);

    const QString& assetPath() const { return f_.assetPath; }
    const QString& abc() const { return f_.abc; }
    const QString& title() const { return f_.title; }
    const QString& rhythm() const { return f_.rhythm; }
    const QString& meter() const { return f_.meter; }
    const QString& key() const { return f_.key; }
    int abcIndex() const { return f_.abcIndex; }
    const QString& referenceNumber() const { return f_.referenceNumber; }
    const std::optional<QString>& playbackPath() const { return f_.playbackPath; }
    const QString& source() const { return f_.source; }
    int stars() const { return f_.stars; }
    bool isMissing() const { return f_.isMissing; }
    const std::optional<QString>& catalogTuneId() const { return f_.catalogTuneId; }
    const std::optional<QString>& catalogSettingId() const { return f_.catalogSettingId; }
    const std::optional<QString>& sourceTuneId() const { return f_.sourceTuneId; }
    const QString& abcHash() const { return f_.abcHash; }
    const std::optional<QString>& sourceVersionId() const { return f_.sourceVersionId; }
    const std::optional<int>& semitones() const { return f_.semitones; }
    const Fields& fields() const { return f_; }

    /// assetPath + "::" + ("x=" + referenceNumber, or "index=" + abcIndex when it is empty).
    QString id() const;

    /// "RV-" + the upper-cased stem of a user tune's path (base 36 when the stem is an
    /// integer); none for paths outside "user-abc/".
    std::optional<QString> importedTuneId() const;

    TunePathFamily pathFamily() const { return TunePaths::familyOf(f_.assetPath); }

    /// A catalogue setting, a placeholder for one, or a set's transposed copy of one: never a
    /// tune the user imported, whether or not it carries an outside-site id.
    bool isFromCatalogue() const;

    /// The hash in its comparable "sha256:" form: the stored hash re-prefixed, else the
    /// normalised hash of the ABC; none for a placeholder without a stored hash.
    std::optional<QString> comparableAbcHash() const;

    Tune copyWith(const Changes& changes) const;

    /// Placeholder for a version that cannot be resolved; titled after the path's last part.
    static Tune missingReference(int abcIndex, const QString& assetPath,
                                 const QString& referenceNumber);
    /// Placeholder rebuilt from a `Tune::id` text.
    static Tune missingVersionId(const QString& id);
    /// Placeholder for a catalogue setting that this library does not have yet.
    static Tune missingCatalogReference(const QString& abcHash, const QString& key,
                                        const QString& referenceNumber, const QString& rhythm,
                                        const QString& settingId, const QString& title,
                                        const std::optional<QString>& catalogTuneId);

    /// Reads the "transposed_tune" object of a set entry. Throws FormatException
    /// "Invalid set-local transposition." on an invalid object, TypeError on a value of the
    /// wrong kind.
    static Tune fromTransposedJson(const nlohmann::json& object);
    /// Writes the 11-key "transposed_tune" object, each field as it stands.
    nlohmann::ordered_json toTransposedJson() const;

    bool operator==(const Tune&) const = default;

private:
    Fields f_;
};

/// Longest ABC text a stored set-local transposition may carry, in UTF-16 code units.
inline constexpr int kMaxTransposedAbcLength = 262144;

/// Trims, collapses white space, lower-cases and capitalises each word and "-" piece:
/// "  SLIP   jig " -> "Slip Jig", "set-dance" -> "Set-Dance".
QString canonicalTuneRhythm(const QString& text);

/// Compact key label for lists: " d  dorian " -> "Ddor", "Bb" -> "Bbmaj", "bm" -> "Bmin";
/// text that does not start with a note letter is returned with its white space removed.
QString compactTuneKey(const QString& text);

}  // namespace reelvane::library
