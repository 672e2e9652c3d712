/*
 * Turns the set's enumeration values into their stored names and back, with one constexpr table
 * per enumeration serving both directions. Two templates scan a table, nameIn by member and
 * memberIn by text, and a macro builds each enumeration's public functions and stream operator on
 * top of them. There is no mutable state, so calls need no particular order. A new enumerator
 * needs a row in its table as well, or it is written as empty text and cannot be read back.
 */
#include "features/set_builder/domain/trad_set_enums.h"

#include <array>
#include <cstddef>
#include <ostream>
#include <string_view>
#include <utility>

namespace reelvane::set_builder {

namespace {

// One table per enumeration, in declaration order; names and lookups both read it.
template <class E, std::size_t N>
using NameTable = std::array<std::pair<E, std::u16string_view>, N>;

// The row count is part of the type. One row too many fails to compile, but one too few leaves a
// value-initialised row, the member numbered 0 with an empty name, and an empty text would then
// read as that member.
constexpr NameTable<OrnamentIntensity, 4> kOrnamentIntensity{{
    {OrnamentIntensity::sourceOnly, u"sourceOnly"},
    {OrnamentIntensity::light, u"light"},
    {OrnamentIntensity::session, u"session"},
    {OrnamentIntensity::rich, u"rich"},
}};
constexpr NameTable<AccompanimentRichness, 3> kAccompanimentRichness{{
    {AccompanimentRichness::conservative, u"conservative"},
    {AccompanimentRichness::session, u"session"},
    {AccompanimentRichness::rich, u"rich"},
}};
constexpr NameTable<GuitarChordMode, 2> kGuitarChordMode{{
    {GuitarChordMode::currentA, u"currentA"},
    {GuitarChordMode::wholeTuneC, u"wholeTuneC"},
}};
// `strong` keeps its row so that a value held in memory still has a name. TradSet::fromJson does
// not look piano names up here; it tests for "soft" itself.
constexpr NameTable<PianoDynamics, 3> kPianoDynamics{{
    {PianoDynamics::soft, u"soft"},
    {PianoDynamics::normal, u"normal"},
    {PianoDynamics::strong, u"strong"},
}};
constexpr NameTable<InstrumentDynamics, 2> kInstrumentDynamics{{
    {InstrumentDynamics::normal, u"normal"},
    {InstrumentDynamics::soft, u"soft"},
}};
constexpr NameTable<PercussionVariation, 3> kPercussionVariation{{
    {PercussionVariation::stable, u"stable"},
    {PercussionVariation::session, u"session"},
    {PercussionVariation::rich, u"rich"},
}};
constexpr NameTable<BodhranSound, 2> kBodhranSound{{
    {BodhranSound::tipper, u"tipper"},
    {BodhranSound::hotrod, u"hotrod"},
}};
constexpr NameTable<MelodyRole, 2> kMelodyRole{{
    {MelodyRole::guide, u"guide"},
    {MelodyRole::support, u"support"},
}};
constexpr NameTable<HornpipeSwing, 3> kHornpipeSwing{{
    {HornpipeSwing::straight, u"straight"},
    {HornpipeSwing::twoThirds, u"twoThirds"},
    {HornpipeSwing::threeQuarters, u"threeQuarters"},
}};
constexpr NameTable<FiddleTechniqueStyle, 1> kFiddleTechniqueStyle{{
    {FiddleTechniqueStyle::naturalBow, u"naturalBow"},
}};
constexpr NameTable<FiddleLegatoStyle, 4> kFiddleLegatoStyle{{
    {FiddleLegatoStyle::off, u"off"},
    {FiddleLegatoStyle::light, u"light"},
    {FiddleLegatoStyle::session, u"session"},
    {FiddleLegatoStyle::expressive, u"expressive"},
}};
constexpr NameTable<FiddleComparison, 8> kFiddleComparison{{
    {FiddleComparison::original, u"original"},
    {FiddleComparison::rr2A, u"rr2A"},
    {FiddleComparison::rr2B, u"rr2B"},
    {FiddleComparison::rr2FullAttack, u"rr2FullAttack"},
    {FiddleComparison::rr2LongBlend, u"rr2LongBlend"},
    {FiddleComparison::rr2Smooth, u"rr2Smooth"},
    {FiddleComparison::rr2Soft, u"rr2Soft"},
    {FiddleComparison::rr2Softest, u"rr2Softest"},
}};

template <class E, std::size_t N>
QString nameIn(const NameTable<E, N>& table, E value) {
    for (const auto& [member, name] : table) {
        if (member == value) {
            // The length is passed because a string_view need not end in a zero. The text is
            // copied, so the result does not point into the table.
            return QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
        }
    }
    return {};  // unreachable for a declared member
}

template <class E, std::size_t N>
std::optional<E> memberIn(const NameTable<E, N>& table, QStringView name) {
    for (const auto& [member, stored] : table) {
        // Compares exactly, case included: "light" finds a member, "Light" finds none.
        if (name == QStringView(stored.data(), static_cast<qsizetype>(stored.size()))) {
            return member;
        }
    }
    return std::nullopt;
}

}  // namespace

// `lower` is pasted into the function names, so melodyRole gives melodyRoleName and
// melodyRoleFromName, which have to match the declarations in the header. The stream operator
// writes the same name as UTF-8.
#define REELVANE_SET_ENUM_NAMES(Enum, lower, table)                                         \
    QString lower##Name(Enum value) { return nameIn(table, value); }                        \
    std::optional<Enum> lower##FromName(QStringView name) { return memberIn(table, name); } \
    std::ostream& operator<<(std::ostream& out, Enum value) {                               \
        return out << lower##Name(value).toStdString();                                     \
    }

// Pairing an enumeration with another one's table does not compile, because nameIn deduces E from
// both of its arguments.
REELVANE_SET_ENUM_NAMES(OrnamentIntensity, ornamentIntensity, kOrnamentIntensity)
REELVANE_SET_ENUM_NAMES(AccompanimentRichness, accompanimentRichness, kAccompanimentRichness)
REELVANE_SET_ENUM_NAMES(GuitarChordMode, guitarChordMode, kGuitarChordMode)
REELVANE_SET_ENUM_NAMES(PianoDynamics, pianoDynamics, kPianoDynamics)
REELVANE_SET_ENUM_NAMES(InstrumentDynamics, instrumentDynamics, kInstrumentDynamics)
REELVANE_SET_ENUM_NAMES(PercussionVariation, percussionVariation, kPercussionVariation)
REELVANE_SET_ENUM_NAMES(BodhranSound, bodhranSound, kBodhranSound)
REELVANE_SET_ENUM_NAMES(MelodyRole, melodyRole, kMelodyRole)
REELVANE_SET_ENUM_NAMES(HornpipeSwing, hornpipeSwing, kHornpipeSwing)
REELVANE_SET_ENUM_NAMES(FiddleTechniqueStyle, fiddleTechniqueStyle, kFiddleTechniqueStyle)
REELVANE_SET_ENUM_NAMES(FiddleLegatoStyle, fiddleLegatoStyle, kFiddleLegatoStyle)
REELVANE_SET_ENUM_NAMES(FiddleComparison, fiddleComparison, kFiddleComparison)

#undef REELVANE_SET_ENUM_NAMES

bool usesLowGuitar(GuitarChordMode mode) { return mode == GuitarChordMode::wholeTuneC; }

// Written as exclusions: a variant added to the enumeration later counts as connected unless it is
// named here.
bool usesConnectedBow(FiddleComparison comparison) {
    return comparison != FiddleComparison::original && comparison != FiddleComparison::rr2A;
}

}  // namespace reelvane::set_builder
