// Keeps a fiddle and an accordion playing together from masking each other: the balance mode of
// a set, and the channel gains (controller 102) it writes on the finished audio timeline.
#pragma once

#include "core/accompaniment/bodhran_audio_timeline.h"

#include <QString>

#include <functional>
#include <iosfwd>

namespace reelvane::arrangement {
class ChannelProgramMap;
class TexturePlan;
}  // namespace reelvane::arrangement

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::accompaniment {

/// How the fiddle and accordion pair is balanced, in this order.
enum class MelodyPairBalance { off, accordionGuide, dual, dualUnderWhistle };

/// "MelodyPairBalance." followed by the member name.
QString melodyPairBalanceText(MelodyPairBalance mode);

std::ostream& operator<<(std::ostream& out, MelodyPairBalance mode);

/// The set's mode, first rule that applies: `off` when the fiddle or the accordion is muted, the
/// fiddle leads or does not support; `accordionGuide` when the accordion leads or guides;
/// `dualUnderWhistle` when an audible whistle leads; `dual` otherwise.
MelodyPairBalance melodyPairBalanceFor(const set_builder::TradSet& set);

/// Score quarter of the set to milliseconds of the take (before any lead-in).
using ScoreQuarterMilliseconds = std::function<double(double)>;

/// Rewrites the fiddle and accordion channel gains (controller 102) of an audio timeline:
/// with `accordionGuide` a high fiddle is lifted 2 dB over a high accordion; otherwise, where
/// the texture has both instruments supporting and both sound, a high accordion dips after each
/// high fiddle attack, a low pair lets the accordion swell, and an audible whistle lead puts
/// both 1.5 dB down. Every fiddle channel and the accordion return to base at the duration.
/// The fiddle channels' own controller-102 events are the base the new gains start from and
/// are replaced by them; everything else passes through. Returns `timeline` itself when no
/// gain needs to move (mode `off`, no fiddle or accordion channel, or no change asked).
BodhranAudioTimeline balanceMelodyPair(MelodyPairBalance mode,
                                       const arrangement::ChannelProgramMap& channelPrograms,
                                       const arrangement::TexturePlan& texturePlan,
                                       const ScoreQuarterMilliseconds& millisecondsForScoreQuarter,
                                       BodhranAudioTimeline timeline);

}  // namespace reelvane::accompaniment
