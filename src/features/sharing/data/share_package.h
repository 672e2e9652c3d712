// The decoded content of a share file: one set or a play list of sets, and the tunes they use.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace reelvane::sharing {

/// What a share file carries.
enum class ReelVaneShareKind { set, list };

/// What every shared tune carries; title, rhythm and key may be empty.
struct SharedTuneInfo {
    QString title;
    QString rhythm;
    QString key;
    /// "sha256:" and 64 lower-case hexadecimal digits.
    QString abcHash;

    bool operator==(const SharedTuneInfo&) const = default;
};

/// A catalogue tune, sent as a reference the receiver resolves in its own catalogue.
struct BuiltinTuneRef {
    SharedTuneInfo info;
    /// None for a catalogue tune without a tune id (written as null).
    std::optional<QString> tuneId;
    QString settingId;
    QString x;  ///< the reference number; may be empty

    bool operator==(const BuiltinTuneRef&) const = default;
};

/// Any other tune, sent as its whole ABC text.
struct EmbeddedAbcTune {
    SharedTuneInfo info;
    QString abc;

    bool operator==(const EmbeddedAbcTune&) const = default;
};

/// One tune of a share file: a catalogue reference or embedded ABC.
using SharedTuneResource = std::variant<BuiltinTuneRef, EmbeddedAbcTune>;

/// The part both kinds of shared tune carry.
const SharedTuneInfo& sharedTuneInfo(const SharedTuneResource& tune);

/// One entry of a shared set.
struct SharedSetEntry {
    QString tuneRef;
    int repeats = 1;  ///< 1 to 99
    QString numberedBasis;

    bool operator==(const SharedSetEntry&) const = default;
};

/// A set as a share file carries it: its name, its tempo in the set model's terms and its
/// entries. The tempo policy follows the file's tempo model, never its stored policy text.
struct SharedSet {
    QString name;
    std::int64_t bpm = 0;
    std::optional<double> sessionPulseBpm;
    std::optional<double> baseQuarterBpm;
    std::optional<double> masterPulseBpm;
    std::optional<double> tempoScale;
    QString tempoPolicyVersion;
    QString danceProfileVersion;
    std::vector<SharedSetEntry> entries;

    bool operator==(const SharedSet&) const = default;
};

/// A decoded share file. Immutable; tunes and sets keep the file's order and are found by
/// reference.
class ReelVaneSharePackage {
public:
    using Tunes = std::vector<std::pair<QString, SharedTuneResource>>;
    using Sets = std::vector<std::pair<QString, SharedSet>>;

    /// A package of kind set, named after the set.
    static ReelVaneSharePackage ofSet(Tunes tunes, SharedSet set);
    /// A package of kind list: the list's name, the set references in list order, the sets.
    static ReelVaneSharePackage ofList(QString name, Tunes tunes, std::vector<QString> setRefs,
                                       Sets sets);

    ReelVaneShareKind kind() const { return kind_; }
    /// The set's name for kind set, the list's name for kind list.
    const QString& name() const { return name_; }
    /// Every tune the sets use, by reference, in file order.
    const Tunes& tunes() const { return tunes_; }
    /// The set of kind set; none for kind list.
    const std::optional<SharedSet>& set() const { return set_; }
    /// The list's set references in order; empty for kind set.
    const std::vector<QString>& setRefs() const { return setRefs_; }
    /// The list's sets by reference, in list order; empty for kind set.
    const Sets& sets() const { return sets_; }

    /// The tune under the reference; nullptr when there is none.
    const SharedTuneResource* tune(const QString& ref) const;
    /// The list's set under the reference; nullptr when there is none.
    const SharedSet* listSet(const QString& ref) const;

    bool operator==(const ReelVaneSharePackage&) const = default;

private:
    ReelVaneSharePackage() = default;

    ReelVaneShareKind kind_ = ReelVaneShareKind::set;
    QString name_;
    Tunes tunes_;
    std::optional<SharedSet> set_;
    std::vector<QString> setRefs_;
    Sets sets_;
};

}  // namespace reelvane::sharing
