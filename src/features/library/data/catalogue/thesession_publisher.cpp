/*
 * Answers who published a tune or a setting by going from id check to table to row. The two public
 * lookups differ only in the table they name, and share the row reading in
 * `detail::lookupPublisher`. A setting without a row gets no answer; its tune's publisher is not
 * tried instead.
 */
#include "features/library/data/catalogue/thesession_publisher.h"

#include <nlohmann/json.hpp>

#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/library/data/catalogue/packed_data_set.h"

namespace reelvane::library {

TheSessionPublisher::TheSessionPublisher(std::optional<std::int64_t> memberId,
                                         std::optional<QString> name)
    : memberId_(memberId), name_(std::move(name)) {
    if (!memberId_ && !name_) throw ArgumentError("A publisher needs a member id or a name");
}

bool TheSessionPublisher::isSourceId(const QString& text) {
    // The emptiness test must come first, as `front()` needs a character. The range of the first
    // one then rules out "0", "007" and "-5", while "10" passes.
    if (text.isEmpty() || text.front() < u'1' || text.front() > u'9') return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

std::optional<TheSessionPublisher> TheSessionPublisher::lookup(const nlohmann::json& data,
                                                               const QString& tuneId) {
    // With an unusable id the table is not even fetched, so a "publishers" member of the wrong
    // kind raises only for a well-formed id.
    if (!isSourceId(tuneId)) return std::nullopt;
    return detail::lookupPublisher(PackedDataSet::optionalObject(data, "publishers"), tuneId);
}

std::optional<TheSessionPublisher> TheSessionPublisher::lookupVersion(const nlohmann::json& data,
                                                                      const QString& settingId) {
    if (!isSourceId(settingId)) return std::nullopt;
    return detail::lookupPublisher(PackedDataSet::optionalObject(data, "version_publishers"),
                                   settingId);
}

namespace detail {

std::optional<TheSessionPublisher> lookupPublisher(const nlohmann::json* table, const QString& id) {
    if (table == nullptr || !TheSessionPublisher::isSourceId(id)) return std::nullopt;
    const nlohmann::json* row = PackedDataSet::member(*table, id);
    if (row == nullptr) return std::nullopt;
    const nlohmann::json& member = PackedDataSet::cell(*row, 0, "publisher");
    // Both cells are fetched before either is interpreted, so a row of one element raises even
    // when its member id is present.
    const nlohmann::json& name = PackedDataSet::cell(*row, 1, "publisher");
    std::optional<std::int64_t> memberId;
    if (!member.is_null()) memberId = json::asInt(member, "publisher member id");
    std::optional<QString> text = PackedDataSet::optionalText(name, "publisher name");
    // A [null, null] row has to leave here, since the constructor would raise ArgumentError for
    // it; [42, null] goes on and gives member id 42 without a name.
    if (!memberId && !text) return std::nullopt;
    return TheSessionPublisher(memberId, std::move(text));
}

}  // namespace detail
}  // namespace reelvane::library
