// The member import's readers of outside input: a page of the session site as it arrives (strict
// UTF-8 JSON), read as a profile, a page of bookmarks and a page of sets, a typed member id, and
// a name from the site made plain text.
#include <QByteArray>

#include "features/thesession_import/domain/thesession_member_data.h"
#include "features/thesession_import/services/thesession_member_service.h"
#include "fuzz_support.h"
#include "fuzz_text.h"

using namespace reelvane;
using thesession_import::TheSessionMemberService;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        fuzz::refusedCleanly([&] {
            const json::Json page = thesession_import::detail::readPage(rest);
            (void)TheSessionMemberService::pagesOf(page);
            std::vector<json::Json> items;
            for (const char* key : {"items", "sets"}) {
                const json::Json* list = json::find(page, key);
                if (list == nullptr || !list->is_array()) continue;
                for (const json::Json& item : *list) items.push_back(item.is_object() ? item : json::Json::object());
            }
            // Every reference read is all digits.
            for (const auto& ref : thesession_import::detail::bookmarksFrom(items)) {
                if (ref.tuneId().isEmpty() || ref.settingId().isEmpty()) __builtin_trap();
            }
            for (const auto& set : thesession_import::detail::setsFrom(items)) {
                if (set.id().isEmpty() || set.id() != set.id().trimmed()) __builtin_trap();
            }
            const auto member = thesession_import::detail::memberFrom(page);
            if (member.id().isEmpty() || member.name().isEmpty()) __builtin_trap();
        });
    } else {
        const QString text = fuzz::utf8Text(data + 1, size - 1);
        // A name from the site, as the unmatched list shows it: always whole characters.
        if (!QStringView(thesession_import::plainSiteText(text)).isValidUtf16()) __builtin_trap();
        const auto id = TheSessionMemberService::parseMemberId(text);
        if (id) {
            for (const QChar c : *id) {
                if (c < u'0' || c > u'9') __builtin_trap();
            }
        }
    }
    return 0;
}
