// The dynamic range of an ensemble's velocities, a per-set setting.
#pragma once

#include <QString>
#include <QStringView>

#include <iosfwd>
#include <optional>

namespace reelvane::performance {

/// How far velocities swell and follow accents: low keeps them flat, high widens them most.
/// Members in index order (low 0, medium 1, high 2).
enum class DynamicRange { low, medium, high };

/// The stored member name ("low", "medium", "high").
QString dynamicRangeName(DynamicRange range);

/// The member with the stored name, or none for any other text.
std::optional<DynamicRange> dynamicRangeFromName(QStringView name);

std::ostream& operator<<(std::ostream& out, DynamicRange range);

}  // namespace reelvane::performance
