#include "core/state/practice/practice_session.h"

#include "core/audio/dance_tempo_profiles.h"
#include "core/audio/tempo_policy.h"

namespace reelvane::state {

set_builder::TradSet PracticeSession::initialPracticeSet() {
    static const set_builder::TradSet initial =
        set_builder::TradSet().copyWith(set_builder::TradSet::Changes{
            .name = QStringLiteral("周五练习"),
            .tempoMode = QStringLiteral("fixed_pulse"),
            .tempoPolicyVersion = audio::TempoPolicy::jigReferencePolicy.toString(),
            .danceProfileVersion = audio::DanceTempoProfiles::currentProfile.toString(),
            .tempoScale = 1.0,
            .soundfontName = QStringLiteral("reelvane.sf2"),
        });
    return initial;
}

}  // namespace reelvane::state
