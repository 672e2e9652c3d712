// The set editor's entry sheets: how often a tune is played, and the key of its numbered
// notation.
#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

namespace reelvane::set_builder {

/// The height of an entry sheet's choice row.
inline constexpr int kEntryChoiceHeight = 48;

/// The numbered-notation bases the basis sheet offers, "auto" first.
const QStringList& numberedBasisChoices();

/// The repeats sheet ("重复次数"): 1 to 5, the check mark on `repeats` clamped to 1..5; the
/// chosen count, or none when dismissed.
QFuture<std::optional<int>> showEntryRepeatsSheet(QWidget* context, int repeats);

/// The basis sheet ("简谱定调"): sixteen bases, the check mark on the one equal to `basis`;
/// the chosen basis, or none when dismissed.
QFuture<std::optional<QString>> showNumberedBasisSheet(QWidget* context, const QString& basis);

}  // namespace reelvane::set_builder
