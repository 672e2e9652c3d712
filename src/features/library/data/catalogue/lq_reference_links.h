// Reference numbers of the Lq tune numbering, found by source tune id.
#pragma once

#include <QHash>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

namespace reelvane::library {

/// One Lq reference number (positive).
class LqReferenceLink {
public:
    explicit LqReferenceLink(std::int64_t number) : number_(number) {}
    std::int64_t number() const { return number_; }
    bool operator==(const LqReferenceLink&) const = default;

private:
    std::int64_t number_;
};

/// Tune id → reference numbers, made once from the data set
/// ("assets/library/lq_reference_links.json.gz", member "by_thesession_tune_id"). Only
/// members named by a positive decimal id without leading zeros are read, and of each only the
/// integers greater than 0 are kept, in order.
class LqReferenceLinks {
public:
    static constexpr const char* assetKey = "assets/library/lq_reference_links.json.gz";

    LqReferenceLinks() = default;

    /// Raises TypeError when "by_thesession_tune_id" is missing or not an object, or a read
    /// member's value is not an array.
    static LqReferenceLinks fromJson(const nlohmann::json& data);

    /// The numbers of all the tunes, each once, ascending.
    std::vector<LqReferenceLink> lookup(const std::vector<QString>& tuneIds) const;

private:
    QHash<QString, std::vector<std::int64_t>> numbers_;
};

}  // namespace reelvane::library
