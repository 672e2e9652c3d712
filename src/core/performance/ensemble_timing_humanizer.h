// The ensemble's human feel: how tightly the players of a set keep together.
#pragma once

#include <QString>
#include <QStringView>

#include <iosfwd>
#include <optional>

namespace reelvane::performance {

/// Tightness of the ensemble's timing and phrase dynamics, a per-set setting. The members
/// are in index order (tight 0, session 1, loose 2); the index scales the velocity steps.
enum class EnsembleHumanFeel { tight, session, loose };

/// The stored member name ("tight", "session", "loose").
QString ensembleHumanFeelName(EnsembleHumanFeel feel);

/// The member with the stored name, or none for any other text.
std::optional<EnsembleHumanFeel> ensembleHumanFeelFromName(QStringView name);

std::ostream& operator<<(std::ostream& out, EnsembleHumanFeel feel);

}  // namespace reelvane::performance
