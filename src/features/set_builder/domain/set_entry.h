// One tune of a set: the tune version played, how often, and its own tempo adjustments.
#pragma once

#include "features/library/domain/tune.h"

#include <QString>

#include <memory>
#include <optional>

namespace reelvane::set_builder {

/// One entry of a set. Immutable; copying a `SetEntry` copies a handle, and every copy is the
/// same entry (`isSameEntry`). The constructor and `copyWith` make a new entry. A set keeps an
/// entry's identifier when the same entry moves within its list (see `TradSet::copyWith`).
class SetEntry {
public:
    /// All fields in their canonical order, defaulting to the values a stored entry reads
    /// without them.
    struct Fields {
        /// The version played; may be a set-local transposed copy or a missing placeholder.
        library::Tune tune = {};
        int repeats = 2;  ///< times the tune is played
        /// The key that "1" of the numbered notation stands for: "auto" or a key letter
        /// with an optional "#" or "b".
        QString numberedBasis = QStringLiteral("G");
        std::optional<QString> entryId = std::nullopt;
        /// Pulse rate of this entry under the primary-pulse tempo policy.
        std::optional<double> pulseBpmOverride = std::nullopt;
        double tempoMultiplier = 1.0;  ///< tempo factor of this entry; 1.0 means none
    };

    /// Fields `copyWith` may replace; the pulse override is always kept and the entry id
    /// cannot be cleared this way.
    struct Changes {
        std::optional<library::Tune> tune = std::nullopt;
        std::optional<int> repeats = std::nullopt;
        std::optional<QString> numberedBasis = std::nullopt;
        std::optional<QString> entryId = std::nullopt;
        std::optional<double> tempoMultiplier = std::nullopt;
    };

    explicit SetEntry(Fields fields);
    /// An entry of the tune with the read defaults of every other field.
    explicit SetEntry(library::Tune tune);

    const library::Tune& tune() const { return data_->tune; }
    int repeats() const { return data_->repeats; }
    const QString& numberedBasis() const { return data_->numberedBasis; }
    const std::optional<QString>& entryId() const { return data_->entryId; }
    std::optional<double> pulseBpmOverride() const { return data_->pulseBpmOverride; }
    double tempoMultiplier() const { return data_->tempoMultiplier; }
    const Fields& fields() const { return *data_; }

    /// A new entry (a different identity) with the changes applied.
    SetEntry copyWith(const Changes& changes) const;

    /// True when both are copies of one entry, as opposed to equal entries made apart.
    bool isSameEntry(const SetEntry& other) const { return data_ == other.data_; }

private:
    std::shared_ptr<const Fields> data_;
};

}  // namespace reelvane::set_builder
