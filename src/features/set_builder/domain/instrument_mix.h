// One instrument's mix in a set: level, pan and the per-instrument style overrides.
#pragma once

#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <optional>
#include <utility>

namespace reelvane::set_builder {

/// The General MIDI programs that name the set's instruments, with the system's own -1 and -2.
namespace programs {
inline constexpr int piano = 0;
inline constexpr int buttonAccordion = 21;  ///< also the concertina
inline constexpr int guitar = 24;
inline constexpr int flute = 73;
inline constexpr int tinWhistle = 78;
inline constexpr int uilleannPipes = 109;
inline constexpr int fiddle = 110;
inline constexpr int bodhran = -1;  ///< frame drum; always on channel 9 as accompaniment
inline constexpr int noLead = -2;   ///< a set without a lead instrument
}  // namespace programs

/// How one instrument of a set sounds. Unset optional fields mean that the set-wide setting
/// applies; volume 0 silences the instrument.
class InstrumentMix {
public:
    /// All fields in their canonical order. The defaults are those of `fallbackMix`.
    struct Fields {
        int volume = 80;  ///< 0..100, 100 being full
        /// "auto", "left25", "right25", "left45", "right45", "left50", "right50" or "center".
        QString pan = QStringLiteral("auto");
        std::optional<OrnamentIntensity> ornamentIntensity = std::nullopt;
        std::optional<FiddleLegatoStyle> fiddleLegatoStyle = std::nullopt;      ///< fiddle only
        std::optional<PercussionVariation> percussionVariation = std::nullopt;  ///< bodhrán only
        BodhranSound bodhranSound = BodhranSound::tipper;
        std::optional<MelodyRole> melodyRole = std::nullopt;
        InstrumentDynamics dynamics = InstrumentDynamics::normal;
        /// Guitar richness for the chord modes other than whole-tune.
        std::optional<AccompanimentRichness> guitarChordBRichness = std::nullopt;
        /// Guitar richness for the whole-tune chord mode.
        std::optional<AccompanimentRichness> guitarChordCRichness = std::nullopt;

        bool operator==(const Fields&) const = default;
    };

    /// Fields `copyWith` may replace; an absent member keeps the old value. An optional field
    /// can be unset only through the guitar clear flags, which win over a value given for the
    /// same field.
    struct Changes {
        std::optional<int> volume = std::nullopt;
        std::optional<QString> pan = std::nullopt;
        std::optional<OrnamentIntensity> ornamentIntensity = std::nullopt;
        std::optional<FiddleLegatoStyle> fiddleLegatoStyle = std::nullopt;
        std::optional<PercussionVariation> percussionVariation = std::nullopt;
        std::optional<BodhranSound> bodhranSound = std::nullopt;
        std::optional<MelodyRole> melodyRole = std::nullopt;
        std::optional<InstrumentDynamics> dynamics = std::nullopt;
        std::optional<AccompanimentRichness> guitarChordBRichness = std::nullopt;
        std::optional<AccompanimentRichness> guitarChordCRichness = std::nullopt;
        bool clearGuitarChordBRichness = false;
        bool clearGuitarChordCRichness = false;
    };

    /// The fallback mix: volume 80, pan "auto", nothing else set.
    InstrumentMix() = default;
    explicit InstrumentMix(Fields fields) : f_(std::move(fields)) {}

    int volume() const { return f_.volume; }
    const QString& pan() const { return f_.pan; }
    std::optional<OrnamentIntensity> ornamentIntensity() const { return f_.ornamentIntensity; }
    std::optional<FiddleLegatoStyle> fiddleLegatoStyle() const { return f_.fiddleLegatoStyle; }
    std::optional<PercussionVariation> percussionVariation() const {
        return f_.percussionVariation;
    }
    BodhranSound bodhranSound() const { return f_.bodhranSound; }
    std::optional<MelodyRole> melodyRole() const { return f_.melodyRole; }
    InstrumentDynamics dynamics() const { return f_.dynamics; }
    std::optional<AccompanimentRichness> guitarChordBRichness() const {
        return f_.guitarChordBRichness;
    }
    std::optional<AccompanimentRichness> guitarChordCRichness() const {
        return f_.guitarChordCRichness;
    }
    const Fields& fields() const { return f_; }

    InstrumentMix copyWith(const Changes& changes) const;

    /// The stored mix object: "volume" and "pan" always, then only the fields that are set
    /// ("bodhran_sound" only for hotrod, "dynamics" only for soft), enumerations by name.
    nlohmann::ordered_json toJson() const;

    /// Reads a stored mix object leniently: "volume" (default 80) is cut to a whole number and
    /// clamped to 0..100; the pans "left" and "right" of older releases read as "left45" and
    /// "right45" and any other unknown pan as "auto"; unknown enumeration names leave the
    /// field unset (or at its default). Throws TypeError when `json` is not an object or
    /// "volume" is not a number.
    static InstrumentMix fromJson(const nlohmann::ordered_json& json);

    /// The built-in mix of a program, used where a set has no mix of its own; programs
    /// without a built-in row get `fallbackMix`.
    static InstrumentMix defaultMixFor(int program);

    /// The mix of a program that has no built-in row: volume 80, pan "auto".
    static InstrumentMix fallbackMix() { return InstrumentMix(); }

    bool operator==(const InstrumentMix&) const = default;

private:
    Fields f_;
};

std::ostream& operator<<(std::ostream& out, const InstrumentMix& mix);

}  // namespace reelvane::set_builder
