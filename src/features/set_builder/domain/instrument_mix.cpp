#include "features/set_builder/domain/instrument_mix.h"

#include <ostream>
#include <utility>

namespace reelvane::set_builder {

namespace {

// A melody lead: whistle, flute and pipes take session ornaments.
InstrumentMix melodyLeadMix() {
    return InstrumentMix({.volume = 60, .ornamentIntensity = OrnamentIntensity::session});
}

}  // namespace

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
    if (changes.clearGuitarChordBRichness) next.guitarChordBRichness.reset();
    if (changes.clearGuitarChordCRichness) next.guitarChordCRichness.reset();
    return InstrumentMix(std::move(next));
}

InstrumentMix InstrumentMix::defaultMixFor(int program) {
    switch (program) {
        case programs::tinWhistle:
        case programs::flute:
        case programs::uilleannPipes:
            return melodyLeadMix();
        case programs::guitar:
            return InstrumentMix({.volume = 64});
        case programs::fiddle:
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
        case programs::bodhran:
            return InstrumentMix({.volume = 95,
                                  .percussionVariation = PercussionVariation::session,
                                  .bodhranSound = BodhranSound::hotrod});
        default:
            return fallbackMix();
    }
}

std::ostream& operator<<(std::ostream& out, const InstrumentMix& mix) {
    out << "InstrumentMix(volume " << mix.volume() << ", pan " << mix.pan().toStdString();
    if (mix.ornamentIntensity()) out << ", ornament " << *mix.ornamentIntensity();
    if (mix.fiddleLegatoStyle()) out << ", legato " << *mix.fiddleLegatoStyle();
    if (mix.percussionVariation()) out << ", percussion " << *mix.percussionVariation();
    out << ", " << mix.bodhranSound();
    if (mix.melodyRole()) out << ", role " << *mix.melodyRole();
    out << ", " << mix.dynamics();
    if (mix.guitarChordBRichness()) out << ", B " << *mix.guitarChordBRichness();
    if (mix.guitarChordCRichness()) out << ", C " << *mix.guitarChordCRichness();
    return out << ")";
}

}  // namespace reelvane::set_builder
