// The key of the practice score built from the playing take's own sources.
#pragma once

#include <QString>

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::score {
class ScoreSourcesByPath;
}

namespace reelvane::practice {

/// Per entry in order: the tune's path, its repeats, its numbered basis, the source's
/// "runtime"/"harmony"/"planId" and its "abc_repairs", joined by ":"; the entries joined by
/// "::". A JSON value is written in its compact text (a string as it stands), an absent one as
/// "null". Two takes whose maps differ in plan or repairs therefore give different texts.
QString practiceScoreSignature(const set_builder::TradSet& set,
                               const score::ScoreSourcesByPath& sources);

}  // namespace reelvane::practice
