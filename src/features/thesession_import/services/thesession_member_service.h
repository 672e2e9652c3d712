// Reads the public pages of one member of the session site: the profile, the bookmarked tune
// settings and the member's sets, as JSON, page by page.
#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/foundation/json.h"
#include "core/platform/http_request.h"
#include "features/thesession_import/domain/thesession_exception.h"
#include "features/thesession_import/domain/thesession_member_data.h"

namespace reelvane::thesession_import {

/// Told once for every page read: the list ("bookmarks" or "sets"), the page (from 1) and the
/// number of pages when the site gave it.
using TheSessionProgress =
    std::function<void(const QString& list, int page, std::optional<int> total)>;

/// Keeps no data between calls; every request has its own client, closed on every path.
/// Requests still running can be aborted (`abortAll`), after which nothing is asked again.
/// UI thread.
class TheSessionMemberService {
public:
    static constexpr int kMaxPages = 250;
    static constexpr int kPerPage = 50;
    /// The most items kept of one list: as many as the pages can hold.
    static constexpr int kMaxItems = kMaxPages * kPerPage;
    /// The largest body read; a page of 50 items is a few kilobytes.
    static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;
    /// How deep a page may nest.
    static constexpr int kMaxDepth = 64;
    static constexpr const char* kUserAgent = "ReelVane/0.30 (public The Session data import)";

    /// Over the program's network and the session site's host.
    explicit TheSessionMemberService(
        platform::NetworkManagerFactory factory = platform::defaultNetworkManagerFactory());
    ~TheSessionMemberService();
    TheSessionMemberService(const TheSessionMemberService&) = default;
    TheSessionMemberService& operator=(const TheSessionMemberService&) = default;

    /// The member id in `text`: digits alone (blanks around them allowed), or the digits after
    /// "members/" at the start or after a "/", followed by "/" or the end. None otherwise.
    static std::optional<QString> parseMemberId(const QString& text);
    /// The tune and setting of a setting address ("…/tunes/1#setting1", also "#setting-1"),
    /// with the trimmed name; none when either is missing.
    static std::optional<TheSessionSettingRef> parseSettingRef(const QString& url,
                                                               const QString& name);

    /// The member's profile. TheSessionException "The Session 返回的用户资料格式不正确。" when
    /// it lacks an id or name.
    QFuture<TheSessionMember> fetchMember(const QString& memberId) const;
    /// The lists asked for, fetched side by side; fails with the first failure once both ended.
    QFuture<TheSessionRemoteData> fetchImportData(const QString& memberId, bool bookmarks,
                                                  bool sets, TheSessionProgress onProgress) const;
    /// The bookmarked settings, each tune and setting once, in the site's order.
    QFuture<std::vector<TheSessionSettingRef>> fetchBookmarks(const QString& memberId,
                                                              TheSessionProgress onProgress) const;
    /// The member's sets, each id once (the first), in the site's order.
    QFuture<std::vector<TheSessionSetRef>> fetchSets(const QString& memberId,
                                                     TheSessionProgress onProgress) const;
    /// The items of a paged list (each as `detail::usedFields` keeps it): pages 1 to 250 until
    /// an empty page or the last page.
    QFuture<std::vector<json::Json>> fetchPaged(const QString& path, const QString& listKey,
                                                TheSessionProgress onProgress,
                                                const QString& listName) const;
    /// One JSON object, in two attempts unless the first is a 403 or 404. With `listKey`, a
    /// page of that list as `detail::readListPage` keeps it. Handed over by pointer, so that
    /// the UI thread never copies a long page.
    QFuture<std::shared_ptr<json::Json>> getJson(const QUrl& url, const QString& listKey = {}) const;
    /// One JSON object in one request, read on a worker (`getJson`).
    QFuture<std::shared_ptr<json::Json>> defaultFetch(const QUrl& url,
                                                      const QString& listKey = {}) const;

    /// Aborts every request still running; later requests fail at once.
    void abortAll() const;
    /// Later requests of this service run again; those aborted before stay aborted. Copies
    /// made before keep the aborted state.
    void startOver();
    /// Replaces the time limits (tests shorten them).
    void setLimits(const platform::HttpLimits& limits) { limits_ = limits; }
    /// The address of `path` on the site with `query`, in order.
    static QUrl endpoint(const QString& path, const QList<QPair<QString, QString>>& query);

    /// A value as text: a string as it is, null or absent as empty, anything else its JSON.
    static QString textForm(const json::Json* value);
    /// "pages": a number truncated, or a text holding a whole number; else none.
    static std::optional<int> pagesOf(const json::Json& page);

    struct InFlight;

private:
    platform::NetworkManagerFactory factory_;
    platform::HttpLimits limits_;
    std::shared_ptr<InFlight> inFlight_;
};

namespace detail {
/// What the import tells the user of a reply it cannot read; the detail goes to the log.
inline constexpr char16_t unreadableData[] = u"The Session 返回了无法识别的数据。";
/// The longest text kept of one field of a list item, in UTF-8 bytes: four times the longest
/// set name.
inline constexpr std::size_t kMaxKeptTextBytes = kMaxSiteTextBytes;
/// The most settings kept of one set: one more than a set holds, which is enough to tell that
/// it does not fit.
inline constexpr std::size_t kMaxKeptSettings = 10;

/// A page's body as the site sent it: strict UTF-8 JSON whose top is an object, else
/// TheSessionException `unreadableData` (the parser's account goes to the log).
json::Json readPage(const QByteArray& body);
/// A page of the list `listKey` ("items" or "sets") as `readPage` reads it, keeping only
/// "pages" and, when the list is an array, its first `TheSessionMemberService::kMaxItems`
/// items as `usedFields` keeps them (a list of another kind becomes null). Any thread.
json::Json readListPage(const QByteArray& body, std::string_view listKey);
/// Only what the import reads of an item of the list `listKey` ("items" for bookmarks, "sets"):
/// a bookmark's object type, address and names; a set's id, name and, of its first
/// `kMaxKeptSettings` settings that name a tune and setting, the name and an address of those
/// two alone. Text is cut to `kMaxKeptTextBytes`. A page holds fifty items, each of them
/// possibly large; the import keeps up to 250 pages of them.
json::Json usedFields(const json::Json& item, std::string_view listKey);
/// The member of a profile page, its name as `boundedMemberName` keeps it; TheSessionException
/// without an id or name.
TheSessionMember memberFrom(const json::Json& profile);
/// The bookmarked settings of the items of the bookmark pages.
std::vector<TheSessionSettingRef> bookmarksFrom(const std::vector<json::Json>& items);
/// The sets of the items of the set pages.
std::vector<TheSessionSetRef> setsFrom(const std::vector<json::Json>& items);
}  // namespace detail

}  // namespace reelvane::thesession_import
