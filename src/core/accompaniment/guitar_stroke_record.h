// What the guitar part tells about each stroke it plays, for the later low re-voicing.
#pragma once

#include <QString>

#include <iosfwd>
#include <set>
#include <utility>
#include <vector>

namespace reelvane::accompaniment {

/// An immutable description of one played guitar stroke, in set quarters.
class GuitarStrokeRecord {
public:
    struct Fields {
        /// The bar's number (negative for a bar that is not counted).
        int bar = 0;
        double barEnd = 0.0;
        double barStart = 0.0;
        /// Entry key ":" index of the stroke's harmony frame.
        QString chordId = {};
        /// Entry key ":" bar number ":" offset in thousandths of a quarter.
        QString id = {};
        /// Pitch classes of the bar's prominent melody notes.
        std::set<int> melodicSupport = {};
        /// Entry key ":" section ":" phrase of the stroke's texture span.
        QString phrase = {};
        /// Distinct pitch classes the stroke must sound, the root first.
        std::vector<int> requiredClasses = {};
        int root = 0;
        /// Pitch classes of the prevailing mode on its tonic; empty when unknown.
        std::set<int> scale = {};
        /// Where the stroke's notes end.
        double scoreEnd = 0.0;
        double scoreStart = 0.0;
        /// True where the stroke must not be varied (pickup and partial bars, a new phrase or
        /// section, a phrase's closing span).
        bool stable = false;
        bool up = false;

        bool operator==(const Fields&) const = default;
    };

    explicit GuitarStrokeRecord(Fields fields) : fields_(std::move(fields)) {}

    const Fields& fields() const { return fields_; }

    int bar() const { return fields_.bar; }
    double barEnd() const { return fields_.barEnd; }
    double barStart() const { return fields_.barStart; }
    const QString& chordId() const { return fields_.chordId; }
    const QString& id() const { return fields_.id; }
    const std::set<int>& melodicSupport() const { return fields_.melodicSupport; }
    const QString& phrase() const { return fields_.phrase; }
    const std::vector<int>& requiredClasses() const { return fields_.requiredClasses; }
    int root() const { return fields_.root; }
    const std::set<int>& scale() const { return fields_.scale; }
    double scoreEnd() const { return fields_.scoreEnd; }
    double scoreStart() const { return fields_.scoreStart; }
    bool stable() const { return fields_.stable; }
    bool up() const { return fields_.up; }

    bool operator==(const GuitarStrokeRecord&) const = default;

private:
    Fields fields_;
};

std::ostream& operator<<(std::ostream& out, const GuitarStrokeRecord& record);

}  // namespace reelvane::accompaniment
