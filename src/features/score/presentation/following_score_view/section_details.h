// The details line under a section header: reference, repeat, rhythm, meter, key and the
// numbered basis, as coloured runs.
#pragma once

#include "core/theme/brightness.h"
#include "core/theme/styled_text.h"

#include <QString>

#include <optional>

namespace reelvane::l10n {
class AppLocalizations;
}

namespace reelvane::score {

struct ScoreSection;

/// The items that are not empty joined by " · ", then " · " and `extra` when given. A repaired
/// meter is coloured as repaired, the key of a transposed tune as transposed; the rest takes
/// the base style's colour.
theme::StyledText sectionDetailsRuns(const l10n::AppLocalizations& localizations,
                                     const ScoreSection& section, theme::Brightness brightness,
                                     const std::optional<QString>& extra);

}  // namespace reelvane::score
