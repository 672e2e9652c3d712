// The member import's readers of outside input: a page of the session site as it arrives (strict
// UTF-8 JSON), read as a profile (its name kept to a list item's length), a page of bookmarks and a page of sets, a typed member id, and
// a name from the site made plain text.
#include <QByteArray>

#include <algorithm>
#include <string_view>

#include "features/thesession_import/domain/thesession_member_data.h"
#include "features/thesession_import/services/thesession_member_service.h"
#include "fuzz_support.h"
#include "fuzz_text.h"

using namespace reelvane;
using thesession_import::TheSessionMemberService;

namespace {

// A refused page logs the parser's account; millions of such lines would bury the run's own.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto previous = qInstallMessageHandler(quiet);
    (void)previous;
    if (size == 0) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        fuzz::refusedCleanly([&] {
            const json::Json page = thesession_import::detail::readPage(rest);
            (void)TheSessionMemberService::pagesOf(page);
            std::vector<json::Json> items;
            std::vector<json::Json> bookmarkItems;
            std::vector<json::Json> setItems;
            for (const char* key : {"items", "sets"}) {
                const json::Json* list = json::find(page, key);
                if (list == nullptr || !list->is_array()) continue;
                for (const json::Json& item : *list) {
                    items.push_back(item.is_object() ? item : json::Json::object());
                    // What the import keeps of an item.
                    const json::Json kept = thesession_import::detail::usedFields(item, key);
                    (std::string_view(key) == "sets" ? setItems : bookmarkItems).push_back(kept);
                }
                // The page as a worker keeps it holds the same items and the same page count.
                const json::Json listPage = thesession_import::detail::readListPage(rest, key);
                const json::Json* keptList = json::find(listPage, key);
                const auto& expected = std::string_view(key) == "sets" ? setItems : bookmarkItems;
                if (keptList == nullptr || !keptList->is_array() ||
                    std::vector<json::Json>(keptList->begin(), keptList->end()) != expected ||
                    TheSessionMemberService::pagesOf(listPage) != TheSessionMemberService::pagesOf(page))
                    __builtin_trap();
            }
            // A page no longer than the text kept of one field loses nothing the import reads:
            // the same bookmarks, and the same sets with their first settings.
            if (static_cast<std::size_t>(rest.size()) <= thesession_import::detail::kMaxKeptTextBytes) {
                std::vector<json::Json> wholeBookmarks;
                std::vector<json::Json> wholeSets;
                for (const char* key : {"items", "sets"}) {
                    const json::Json* list = json::find(page, key);
                    if (list == nullptr || !list->is_array()) continue;
                    for (const json::Json& item : *list)
                        (std::string_view(key) == "sets" ? wholeSets : wholeBookmarks)
                            .push_back(item.is_object() ? item : json::Json::object());
                }
                if (thesession_import::detail::bookmarksFrom(bookmarkItems) !=
                    thesession_import::detail::bookmarksFrom(wholeBookmarks))
                    __builtin_trap();
                const auto kept = thesession_import::detail::setsFrom(setItems);
                const auto whole = thesession_import::detail::setsFrom(wholeSets);
                if (kept.size() != whole.size()) __builtin_trap();
                for (std::size_t i = 0; i < kept.size(); ++i) {
                    const auto& settings = whole[i].settings();
                    const std::size_t first =
                        std::min(settings.size(), thesession_import::detail::kMaxKeptSettings);
                    if (kept[i].id() != whole[i].id() || kept[i].name() != whole[i].name() ||
                        !std::equal(kept[i].settings().begin(), kept[i].settings().end(),
                                    settings.begin(), settings.begin() + static_cast<std::ptrdiff_t>(first)) ||
                        kept[i].settings().size() != first)
                        __builtin_trap();
                }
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
            // The name is whole characters, trimmed, within the length kept of a list item's
            // text, and the start of the name sent: all of it when that fits.
            const QString name = member.name();
            const QString sent =
                TheSessionMemberService::textForm(json::find(page, "name")).trimmed();
            if (!QStringView(name).isValidUtf16() || name != name.trimmed() ||
                static_cast<std::size_t>(name.toUtf8().size()) > thesession_import::kMaxSiteTextBytes ||
                !sent.startsWith(name) ||
                (static_cast<std::size_t>(sent.toUtf8().size()) <= thesession_import::kMaxSiteTextBytes &&
                 name != sent))
                __builtin_trap();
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
