/*
 * Holds the default mixes for the instruments and converts mixes to and from JSON and debug text.
 * Reading is lenient: a missing or unknown name falls back to a default or to no value, and the
 * volume is forced into range. Writing leaves out unset options and some default values, and
 * relies on the reader to restore them, so the two must change together. Changes are made on a
 * copy of the fields, from which a new mix is built.
 */
#include "features/set_builder/domain/instrument_mix.h"

#include "core/foundation/json.h"
#include "features/set_builder/domain/set_json_values.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <utility>

namespace reelvane::set_builder {

namespace {

// A melody lead: whistle, flute and pipes take session ornaments.
InstrumentMix melodyLeadMix() {
    return InstrumentMix({.volume = 60, .ornamentIntensity = OrnamentIntensity::session});
}

// The pans a stored mix may name; "left" and "right" come from older releases.
constexpr std::array<std::u16string_view, 10> kReadablePans{
    u"auto",   u"left25",  u"right25", u"left50", u"right50",
    u"left45", u"right45", u"center",  u"left",   u"right"};

// Gives a pan from the table in its current form: "right25" stays as it is, "left" becomes
// "left45", and a missing or unlisted text such as "top" becomes "auto".
QString readPan(const std::optional<QString>& stored) {
    if (!stored) return QStringLiteral("auto");
    // A view over the string's own UTF-16 data, made to compare with the table without a copy. It
    // is valid only while `stored` lives and is not changed; the cast is needed because Qt hands
    // the data out as another 16-bit type.
    const std::u16string_view pan(reinterpret_cast<const char16_t*>(stored->utf16()),
                                  static_cast<std::size_t>(stored->size()));
    if (std::find(kReadablePans.begin(), kReadablePans.end(), pan) == kReadablePans.end()) {
        return QStringLiteral("auto");
    }
    if (pan == u"left") return QStringLiteral("left45");
    if (pan == u"right") return QStringLiteral("right45");
    return *stored;
}

// The member named by an enumeration value's name, or none for an absent key, another kind of
// value or an unknown name.
template <class E>
std::optional<E> readEnum(const nlohmann::ordered_json& object, std::string_view key,
                          std::optional<E> (*fromName)(QStringView)) {
    // A missing key and a value that is not a string both end as no name, so `fromName` sees real
    // text only.
    const std::optional<QString> name = detail::textIfString(object, key);
    return name ? fromName(*name) : std::nullopt;
}

// JSON strings hold UTF-8, which is what `toStdString` produces.
std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// An unset change keeps the present value. Passing no value therefore cannot empty an optional
// field, which is why the two guitar richness fields have clear flags of their own.
InstrumentMix InstrumentMix::copyWith(const Changes& changes) const {
    Fields next = f_;
    if (changes.volume) next.volume = *changes.volume;
    if (changes.pan) next.pan = *changes.pan;
    if (changes.ornamentIntensity) next.ornamentIntensity = changes.ornamentIntensity;
    if (changes.fiddleLegatoStyle) next.fiddleLegatoStyle = changes.fiddleLegatoStyle;
    if (changes.percussionVariation) next.percussionVariation = changes.percussionVariation;
    if (changes.bodhranSound) next.bodhranSound = *changes.bodhranSound;
    if (changes.melodyRole) next.melodyRole = changes.melodyRole;
    if (changes.dynamics) next.dynamics = *changes.dynamics;
    if (changes.guitarChordBRichness) next.guitarChordBRichness = changes.guitarChordBRichness;
    if (changes.guitarChordCRichness) next.guitarChordCRichness = changes.guitarChordCRichness;
    // The clear flags are applied last, so when a change carries both a new richness and its clear
    // flag, the field ends up empty.
    if (changes.clearGuitarChordBRichness) next.guitarChordBRichness.reset();
    if (changes.clearGuitarChordCRichness) next.guitarChordCRichness.reset();
    return InstrumentMix(std::move(next));
}

// Picks the starting mix by program number; a program without a case here gets the fallback mix.
InstrumentMix InstrumentMix::defaultMixFor(int program) {
    switch (program) {
        case programs::tinWhistle:
        case programs::flute:
        case programs::uilleannPipes:
            return melodyLeadMix();
        case programs::guitar:
            return InstrumentMix({.volume = 64});
        case programs::fiddle:
            // The fiddle and the accordion start in the support role with light ornaments, while
            // the whistle, flute and pipes get session ornaments and no role set here.
            return InstrumentMix({.volume = 60,
                                  .ornamentIntensity = OrnamentIntensity::light,
                                  .fiddleLegatoStyle = FiddleLegatoStyle::session,
                                  .melodyRole = MelodyRole::support});
        case programs::buttonAccordion:
            return InstrumentMix({.volume = 60,
                                  .ornamentIntensity = OrnamentIntensity::light,
                                  .melodyRole = MelodyRole::support});
        case programs::piano:
            return InstrumentMix({.volume = 62});
        // The hotrod sound is set explicitly, and it is the one sound `toJson` writes, so this
        // default survives being stored and read again.
        case programs::bodhran:
            return InstrumentMix({.volume = 95,
                                  .percussionVariation = PercussionVariation::session,
                                  .bodhranSound = BodhranSound::hotrod});
        default:
            return fallbackMix();
    }
}

nlohmann::ordered_json InstrumentMix::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["volume"] = f_.volume;
    out["pan"] = utf8(f_.pan);
    // An unset option gets no key at all, and `fromJson` turns the absent key back into an unset
    // option. The same holds for the other optional fields below.
    if (f_.ornamentIntensity) {
        out["ornament_intensity"] = utf8(ornamentIntensityName(*f_.ornamentIntensity));
    }
    if (f_.fiddleLegatoStyle) {
        out["fiddle_legato_style"] = utf8(fiddleLegatoStyleName(*f_.fiddleLegatoStyle));
    }
    if (f_.percussionVariation) {
        out["percussion_variation"] = utf8(percussionVariationName(*f_.percussionVariation));
    }
    // Only hotrod is written, since `fromJson` reads a missing key as tipper. Another default
    // there would change the meaning of mixes already stored without the key.
    if (f_.bodhranSound == BodhranSound::hotrod) {
        out["bodhran_sound"] = utf8(bodhranSoundName(f_.bodhranSound));
    }
    if (f_.melodyRole) out["melody_role"] = utf8(melodyRoleName(*f_.melodyRole));
    // Only soft is written, because a missing key reads back as normal.
    if (f_.dynamics == InstrumentDynamics::soft) {
        out["dynamics"] = utf8(instrumentDynamicsName(f_.dynamics));
    }
    if (f_.guitarChordBRichness) {
        out["guitar_chord_b_richness"] = utf8(accompanimentRichnessName(*f_.guitarChordBRichness));
    }
    if (f_.guitarChordCRichness) {
        out["guitar_chord_c_richness"] = utf8(accompanimentRichnessName(*f_.guitarChordCRichness));
    }
    return out;
}

// The value must be a JSON object; after that check, pans and names that cannot be used are
// replaced or dropped instead of failing the whole mix.
InstrumentMix InstrumentMix::fromJson(const nlohmann::ordered_json& json) {
    json::asObject(json, "an instrument mix");
    Fields f;
    // A missing volume becomes 80, and a stored one is held within 0 to 100: 130 becomes 100 and
    // -5 becomes 0.
    f.volume = std::clamp(detail::optionalTruncatedInt(json, "volume").value_or(80), 0, 100);
    f.pan = readPan(detail::textIfString(json, "pan"));
    // An unknown ornament name leaves the field unset, so a mix with a name this program does not
    // know still loads, though that choice is lost when the mix is written again.
    f.ornamentIntensity = readEnum(json, "ornament_intensity", &ornamentIntensityFromName);
    f.fiddleLegatoStyle = readEnum(json, "fiddle_legato_style", &fiddleLegatoStyleFromName);
    f.percussionVariation = readEnum(json, "percussion_variation", &percussionVariationFromName);
    // The match is exact: a missing key, a value that is not text or any other name gives tipper.
    f.bodhranSound = detail::textIfString(json, "bodhran_sound").value_or(QString()) == u"hotrod"
                         ? BodhranSound::hotrod
                         : BodhranSound::tipper;
    f.melodyRole = readEnum(json, "melody_role", &melodyRoleFromName);
    // Dynamics has no unset state in a mix, so an absent or unknown name has to become a real
    // value, here normal.
    f.dynamics = readEnum(json, "dynamics", &instrumentDynamicsFromName)
                     .value_or(InstrumentDynamics::normal);
    f.guitarChordBRichness =
        readEnum(json, "guitar_chord_b_richness", &accompanimentRichnessFromName);
    f.guitarChordCRichness =
        readEnum(json, "guitar_chord_c_richness", &accompanimentRichnessFromName);
    return InstrumentMix(std::move(f));
}

// Optional parts appear only when set, while volume, pan, bodhran sound and dynamics are printed
// for each mix. This text shows the bodhran sound and dynamics even where `toJson` would leave
// them out.
std::ostream& operator<<(std::ostream& out, const InstrumentMix& mix) {
    out << "InstrumentMix(volume " << mix.volume() << ", pan " << mix.pan().toStdString();
    if (mix.ornamentIntensity()) out << ", ornament " << *mix.ornamentIntensity();
    if (mix.fiddleLegatoStyle()) out << ", legato " << *mix.fiddleLegatoStyle();
    if (mix.percussionVariation()) out << ", percussion " << *mix.percussionVariation();
    out << ", " << mix.bodhranSound();
    if (mix.melodyRole()) out << ", role " << *mix.melodyRole();
    out << ", " << mix.dynamics();
    // The letters B and C stand for the two guitar chord richness fields, to tell them apart when
    // both are printed.
    if (mix.guitarChordBRichness()) out << ", B " << *mix.guitarChordBRichness();
    if (mix.guitarChordCRichness()) out << ", C " << *mix.guitarChordCRichness();
    return out << ")";
}

}  // namespace reelvane::set_builder
