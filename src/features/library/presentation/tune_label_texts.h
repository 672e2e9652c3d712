// The dance types and tune sources that reach the screens as data: shown through the text
// lookup, so the canonical names the library stores read in the user's language.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace reelvane::library {

/// The translated canonical dance type of `rhythm` (`canonicalTuneRhythm`); empty for none.
/// A dance type without a row reads as stored.
QString rhythmLabel(const QString& rhythm);
/// The translated provenance label of a tune (`Tune::source`); a name without a row, such as a
/// tune book's title, reads as stored.
QString sourceLabel(const QString& source);

/// Every dance type and source text above that has a row of its own.
const std::vector<QStringView>& tuneLabelSources();

}  // namespace reelvane::library
