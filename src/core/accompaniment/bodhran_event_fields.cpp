// Reading event maps for the bodhrán.
#include "core/accompaniment/bodhran_event_fields.h"

#include "core/foundation/json.h"

#include <QString>

namespace reelvane::accompaniment::detail {

namespace {

// A whole number as written: optional blanks around it and an optional sign.
std::optional<std::int64_t> parseInteger(QStringView text) {
    // The flag tells a real 0 from text that is empty, not decimal or beyond 64 bits; those give
    // none, not an error.
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<QString> writtenId(const nlohmann::ordered_json& event) {
    return json::optText(event, "written_id");
}

}  // namespace

double eventStart(const nlohmann::ordered_json& event) {
    return json::getNumber(event, "start_quarter");
}

double eventDuration(const nlohmann::ordered_json& event) {
    return json::optNumber(event, "duration_quarter").value_or(0.0);
}

bool eventFlag(const nlohmann::ordered_json& event, const char* key) {
    return json::optBool(event, key).value_or(false);
}

std::optional<std::int64_t> writtenBar(const nlohmann::ordered_json& event) {
    const std::optional<QString> id = writtenId(event);
    if (!id) return std::nullopt;
    // An id without a colon is read whole, so "12" gives 12 here and in writtenPosition, while
    // "3:2:7" gives 3 here and 7 there.
    const qsizetype colon = id->indexOf(u':');
    return parseInteger(colon < 0 ? QStringView(*id) : QStringView(*id).left(colon));
}

std::optional<std::int64_t> writtenPosition(const nlohmann::ordered_json& event) {
    const std::optional<QString> id = writtenId(event);
    if (!id) return std::nullopt;
    const qsizetype colon = id->lastIndexOf(u':');
    return parseInteger(colon < 0 ? QStringView(*id) : QStringView(*id).mid(colon + 1));
}

// Binary search, so the starts from `from` onward must already ascend; out of order, the index
// found means nothing.
std::size_t firstStartingAtOrAfter(std::span<const nlohmann::ordered_json> sortedEvents,
                                   std::size_t from, double limit) {
    // A cursor past the end is pulled back to the size, so an exhausted or empty list returns its
    // size.
    std::size_t low = std::min(from, sortedEvents.size());
    std::size_t high = sortedEvents.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        // The strict comparison keeps an event starting exactly at the limit. Starts 0, 1, 1, 2
        // with limit 1 give index 1, the first of the equal pair.
        if (eventStart(sortedEvents[mid]) < limit) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

}  // namespace reelvane::accompaniment::detail
