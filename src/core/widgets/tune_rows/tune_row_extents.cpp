/*
 * Passes fixed design heights through the text scale, so rows grow with their text, and maps
 * learning levels to opaque ARGB colours.
 */
#include "core/widgets/tune_rows/tune_row_extents.h"

#include "core/theme/text_scale.h"

namespace reelvane::widgets {

double tuneLineExtentFor(double extent) { return theme::TextScale::scaled(extent); }

double libraryRowExtentFor() { return tuneLineExtentFor(56.0); }

QRgb learningLevelColor(library::FavoriteLearningLevel level) {
    switch (level) {
        case library::FavoriteLearningLevel::interested: return 0xFFB32E35;
        case library::FavoriteLearningLevel::learning: return 0xFF8A6500;
        case library::FavoriteLearningLevel::learned: return 0xFF256B40;
        case library::FavoriteLearningLevel::mastered: return 0xFF225D9A;
    }
    // A value that matches no case gets the colour of `interested`.
    return 0xFFB32E35;
}

}  // namespace reelvane::widgets
