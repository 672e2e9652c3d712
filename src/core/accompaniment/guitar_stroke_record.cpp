// Printing of guitar stroke records.
#include "core/accompaniment/guitar_stroke_record.h"

#include <ostream>

namespace reelvane::accompaniment {

// Prints only some of the fields: the bar, its bounds, the phrase, the melodic support and the
// scale are left out, so two records that compare unequal can still print the same text.
std::ostream& operator<<(std::ostream& out, const GuitarStrokeRecord& record) {
    out << "GuitarStrokeRecord(" << record.id().toStdString() << " chord "
        << record.chordId().toStdString() << ' ' << record.scoreStart() << ".." << record.scoreEnd()
        << (record.up() ? " up" : " down") << " root " << record.root() << " required";
    for (const int value : record.requiredClasses()) out << ' ' << value;
    return out << (record.stable() ? " stable" : "") << ')';
}

}  // namespace reelvane::accompaniment
