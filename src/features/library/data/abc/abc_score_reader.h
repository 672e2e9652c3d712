// The tokens of an expanded ABC body to timed events, bar lines, meter segments and tempo
// records: the running state ABC carries from token to token.
#pragma once

#include "core/audio/abc_tempo.h"
#include "core/audio/meter.h"
#include "features/library/data/abc/abc_score_event.h"
#include "features/library/data/abc/abc_tokenizer.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <vector>

namespace reelvane::library {

/// What the reader takes from the tune record: its texts and the header values in force
/// before the first token.
struct AbcScoreSource {
    QString key;
    QString meterText;   ///< the record's meter, normalized
    audio::Meter meter;  ///< the meter pair given to the compiler
    QString rhythm;
    double unit = 0.5;  ///< the L: header in quarters
    audio::AbcTempo tempo = audio::AbcTempo::parse(u"");
    bool repairMarkersApply = false;  ///< repair markers only count in a passed-in body
    /// The inner texts of the tune's grace groups, numbered as the body's grace marks are.
    std::vector<QString> graceGroups;
};

/// A stretch of the played timeline with one meter, from `start` to the next segment.
struct AbcMeterSegment {
    double start = 0;
    double barLength = 4;
    QString meter;
};

/// Everything the token pass produces; the map assembly reads it.
struct AbcScoreReading {
    std::vector<AbcScoreEvent> events;
    std::vector<double> barBoundaries;  ///< rounded positions of bar lines and meter changes
    std::vector<AbcMeterSegment> meterSegments;
    nlohmann::ordered_json tempoRecords = nlohmann::ordered_json::array();
    double position = 0;          ///< unrounded position after the last token
    double barLength = 4;         ///< bar length in force after the last token
    bool hasInlineMeter = false;  ///< the body holds an inline M: field
};

/// Reads the tokens of an expanded body in one pass.
class AbcScoreReader {
public:
    AbcScoreReader() = delete;

    /// Tokenizes the body as it goes. Throws FormatException with the meter message for an
    /// unreadable inline meter, and the length-cap message when the played length passes
    /// `AbcCompileLimits`.
    static AbcScoreReading read(QStringView body, const AbcScoreSource& source);
};

/// Trims a meter text; "C" becomes "4/4", "C|" becomes "2/2", any other text loses all its
/// white space.
QString normalizeMeterText(QStringView text);

}  // namespace reelvane::library
