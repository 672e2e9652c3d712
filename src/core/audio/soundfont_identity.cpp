/*
 * Chooses the soundfont bank for a fiddle voice from a set's settings. The choice is layered: a
 * base bank from role and voice, a shift by comparison mode, then a split into bank pairs for mono
 * bows. No state is kept between calls.
 */
#include "core/audio/soundfont_identity.h"

#include "core/foundation/errors.h"
#include "features/set_builder/domain/trad_set.h"

#include <string>

namespace reelvane::audio {

using set_builder::FiddleComparison;
using set_builder::MelodyRole;
using set_builder::TradSet;

bool SoundfontIdentity::isFiddleVoice(int program) {
    return program == 110 || program == 410 || program == 411 || program == 412;
}

int SoundfontIdentity::bundledFiddleBank(const TradSet& set, bool alternateVoice) {
    // A set led by program 110 keeps the non-support banks, whatever its melody role says.
    const bool supports =
        set.leadInstrumentProgram() != 110 && set.melodyRoleFor(110) == MelodyRole::support;
    if (supports) return alternateVoice ? 26 : 25;
    return alternateVoice ? 24 : 19;
}

int SoundfontIdentity::rr2BankFor(const TradSet& set, bool alternateVoice) {
    const int bank = bundledFiddleBank(set, alternateVoice);
    // Outside full attack the banks 19, 24, 25 and 26 become 3, 8, 9 and 10.
    return set.fiddleComparison() == FiddleComparison::rr2FullAttack ? bank : bank - 16;
}

int SoundfontIdentity::bowBankFor(const TradSet& set, int program) {
    const bool alternateVoice = program == 410 || program == 412;
    const int base = rr2BankFor(set, alternateVoice);
    // Past this return the base is unshifted, so the switch must know every bank bundledFiddleBank
    // can give.
    if (!set.fiddleMonoBows() || set.fiddleComparison() != FiddleComparison::rr2FullAttack)
        return base;
    int pair = 0;
    switch (base) {
        case 19:
            pair = 32;
            break;
        case 24:
            pair = 34;
            break;
        case 25:
            pair = 36;
            break;
        case 26:
            pair = 38;
            break;
        default:
            throw StateError("Unknown calibrated fiddle bank " + std::to_string(base));
    }
    const bool secondVoice = program == 411 || program == 412;
    // The inequality acts as an exclusive or: program 411 on base 19 gives 33, or 32 when the
    // sources are swapped.
    return pair + (secondVoice != set.fiddleBowSourcesSwapped() ? 1 : 0);
}

}  // namespace reelvane::audio
