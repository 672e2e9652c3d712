// The audition of one instrument of the ensemble: the tune it plays over, compiled to play
// straight through, and the set that lets that instrument alone be heard.
#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

#include "features/library/domain/tune.h"
#include "features/score/data/score_source.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::instruments {

/// Static operations only. The tune preparations are pure apart from `registerSource`, so they
/// may run on a worker with a sink that hands the map back to the UI thread.
class KerryPolkaSoloPreview {
public:
    KerryPolkaSoloPreview() = delete;

    /// Receives the asset path and the compiled playback map of a prepared tune.
    using RegisterSource = std::function<void(const QString& path, score::ScoreSource map)>;

    static constexpr QStringView polkaAssetPath = u"user-abc/kerry-polka-solo-preview.abc";
    static constexpr QStringView supportJigAssetPath = u"user-abc/kesh-chord-support-preview.abc";
    /// The title the audition polka plays under.
    static constexpr QStringView polkaTitle = u"Kerry Polka";
    /// The sound font of an audition whose settings name none.
    static constexpr QStringView fallbackSoundfont = u"reelvane.sf2";

    /// Finds the audition polka in `tunes`, compiles it to play once through and registers
    /// it. Throws StateError "Kerry Polka (<title>) is missing from the tune library." when
    /// the catalogue lacks it, and whatever the compiler throws.
    static library::Tune prepareTune(const std::vector<library::Tune>& tunes,
                                     const RegisterSource& registerSource);
    /// The same for the support jig (a catalogue tune); none when it is missing.
    static std::optional<library::Tune> prepareSupportJig(const std::vector<library::Tune>& tunes,
                                                          const RegisterSource& registerSource);

    /// The accordion, not the lead, set to support the ensemble: auditioned over the jig
    /// with the whole ensemble arranged and only the accordion heard.
    static bool usesAccordionSupportJig(const set_builder::TradSet& set, int program);

    /// The audition set: `program` alone (as the lead for a melody instrument, else as the
    /// only accompaniment), or the whole ensemble with `auditionProgram` in the support-jig
    /// case; one pass of `tune`, strummed, no profile. Every mix and style stays the set's.
    static set_builder::TradSet soloSet(const set_builder::TradSet& set, int program,
                                        const QString& soundfontName, const library::Tune& tune);

    /// The ABC with its repeat marks turned into plain bar lines.
    static QString straightThrough(QString abc);

    /// The missing-polka message.
    static QString missingPolkaMessage();
};

}  // namespace reelvane::instruments
