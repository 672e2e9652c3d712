/*
 * Reads a member's profile, bookmarks and sets from The Session's JSON pages and turns them into
 * the import's own types. A list travels from fetchPages through getJson, fetchWithRetry and
 * defaultFetch to fetchOnce; a worker parses and trims the page, and once the paging ends another
 * worker run turns the gathered items into refs. The coroutines take the service by value, and the
 * copies share one in-flight record, through which abortAll reaches their requests. An aborted
 * record stays aborted, so startOver must be called before the same service can fetch again.
 */
#include "features/thesession_import/services/thesession_member_service.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <QtGlobal>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "core/concurrency/background.h"
#include "core/concurrency/ui_task.h"
#include "features/library/data/catalogue/thesession_recording.h"

namespace reelvane::thesession_import {

using json::Json;

/// The requests of a service and its copies that are still running.
struct TheSessionMemberService::InFlight {
    // Set by abortAll and not cleared again; startOver puts a new record in place of this one.
    bool aborted = false;
    std::vector<QFuture<platform::HttpResponse>> running;

    // Finished requests are dropped whenever a new one is added, so a long paging run does not
    // pile up a future per page.
    void track(const QFuture<platform::HttpResponse>& request) {
        std::erase_if(running, [](const auto& future) { return future.isFinished(); });
        running.push_back(request);
    }
};

namespace {

// One object that lives as long as the program, so objectMember can return a reference to it when
// nothing was found.
const Json& emptyObject() {
    static const Json value = Json::object();
    return value;
}

/// The member `key` of `value` when `value` is an object; null otherwise.
const Json* member(const Json& value, std::string_view key) {
    return value.is_object() ? json::find(value, key) : nullptr;
}

/// The member `key` when it is an object; an empty object otherwise.
const Json& objectMember(const Json& value, std::string_view key) {
    // The result refers into `value` when the member exists, so `value` must outlive its use; a
    // temporary must not be passed.
    const Json* found = member(value, key);
    return found != nullptr && found->is_object() ? *found : emptyObject();
}

// An abort is a StateError and not a TheSessionException, which lets fetchWithRetry tell it from a
// failed request.
void throwIfAborted(const TheSessionMemberService::InFlight& inFlight) {
    if (inFlight.aborted) throw StateError("The request to The Session was aborted.");
}

using SharedJson = std::shared_ptr<Json>;
using SharedItems = std::shared_ptr<std::vector<Json>>;
template <class T>
using SharedList = std::shared_ptr<std::vector<T>>;

// One attempt at one page. The parameters are taken by value because the coroutine goes on after
// its caller has returned, when references could dangle.
concurrency::UiTask<SharedJson> fetchOnce(platform::NetworkManagerFactory factory,
                                    platform::HttpLimits limits,
                                    std::shared_ptr<TheSessionMemberService::InFlight> inFlight,
                                    QUrl url, std::string listKey) {
    throwIfAborted(*inFlight);
    platform::HttpRequestOptions options;
    options.method = "GET";
    options.url = url;
    options.headers.append(qMakePair(QByteArray("accept"), QByteArray("application/json")));
    options.headers.append(
        qMakePair(QByteArray("user-agent"), QByteArray(TheSessionMemberService::kUserAgent)));
    // Qt's own policy: redirects are followed, never to a less safe scheme.
    options.followRedirects = true;
    // A body past this limit arrives as an HttpFailure and is reported below as unreadable data,
    // like a page that does not parse.
    options.maxBodyBytes = TheSessionMemberService::kMaxBodyBytes;
    options.limits = limits;

    platform::HttpResponse response;
    try {
        QFuture<platform::HttpResponse> sent = platform::HttpRequest::send(factory, std::move(options));
        // Recorded before the wait, so that abortAll can cancel the request while this coroutine
        // is suspended.
        inFlight->track(sent);
        response = co_await sent;
    } catch (const platform::HttpFailure& failure) {
        qWarning("ReelVane request to The Session failed: %s", failure.what());
        if (failure.kind() == platform::HttpFailureKind::timeOut)
            throw TheSessionException(QStringLiteral("连接 The Session 超时。"));
        if (failure.kind() == platform::HttpFailureKind::transport)
            throw TheSessionException(QStringLiteral("无法连接 The Session。"));
        // A reply past the body or header limits is not a page of the site.
        throw TheSessionException(QString::fromUtf16(detail::unreadableData));
    }
    // The status travels in the exception: fetchWithRetry needs it to see that a 403 or 404 is
    // final. The failures above carry a message alone.
    if (response.status != 200) {
        throw TheSessionException(
            QStringLiteral("The Session HTTP ") + QString::number(response.status), response.status);
    }
    // A page may be megabytes of JSON: a worker reads it and keeps what the import uses, so
    // the UI thread neither parses nor frees the whole of it. What it keeps is handed on by
    // pointer: a page of ten thousand items is never copied on the UI thread.
    QFuture<SharedJson> read = concurrency::runInBackground(
        concurrency::threadPoolExecutor(),
        [](const QByteArray& body, const std::string& key) {
            // With an empty key the whole document is kept, as for a profile; with a list key it
            // is cut down to the page count and the used fields of that list.
            return std::make_shared<Json>(key.empty() ? detail::readPage(body)
                                                      : detail::readListPage(body, key));
        },
        response.body, listKey);
    // Lets go of the body before the wait. QByteArray shares its bytes, so holding on here would
    // keep the whole reply alive and could leave its freeing to this thread.
    response = {};
    SharedJson document = co_await read;
    // An abort during the parsing has no request left to cancel, so the flag is looked at once
    // more before the page is handed on.
    throwIfAborted(*inFlight);
    co_return document;
}

// Makes up to two attempts, the second at once after the first fails. A 500 followed by a 200
// gives the page; two 500s give one exception whose text ends in the last attempt's message. A 403
// or 404 is rethrown as it came, with its status.
concurrency::UiTask<SharedJson> fetchWithRetry(TheSessionMemberService service,
                                         std::shared_ptr<TheSessionMemberService::InFlight> inFlight,
                                         QUrl url, QString listKey) {
    QString last;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Stands outside the try block: an abort during the first attempt is caught below, then
        // thrown from here instead of starting a second request.
        throwIfAborted(*inFlight);
        try {
            QFuture<SharedJson> fetched = service.defaultFetch(url, listKey);
            SharedJson document = co_await fetched;
            co_return document;
        } catch (const TheSessionException& error) {
            // A missing or hidden member does not come back on a second try.
            if (error.statusCode() == 403 || error.statusCode() == 404) throw;
            // Overwritten by the second attempt, so the user reads the reason of the latest
            // failure.
            last = error.message();
        } catch (const std::exception& error) {
            // Nothing else is expected here but an abort, which needs no word; the text of
            // anything else is for the log, not for the user.
            if (!inFlight->aborted) qWarning("ReelVane request to The Session failed: %s", error.what());
            last = QString::fromUtf16(detail::unreadableData);
        }
    }
    // An abort during the second attempt must end as an abort too, not as a connection error shown
    // to the user.
    throwIfAborted(*inFlight);
    throw TheSessionException(QStringLiteral("无法连接 The Session，请稍后重试:") + last);
}

// Reads a list one page after another, since the page count is known only from a reply. It ends at
// a page without items, at the last page the site names, at kMaxItems or at kMaxPages, whichever
// comes first. An error on a page fails the whole list, and the items gathered before it are
// dropped.
concurrency::UiTask<SharedItems> fetchPages(TheSessionMemberService service, QString path,
                                            QString listKey, TheSessionProgress onProgress,
                                            QString listName) {
    auto kept = std::make_shared<std::vector<Json>>();
    // Refers into the shared vector, which `kept` holds in the coroutine's frame across the waits.
    std::vector<Json>& items = *kept;
    const std::string key = listKey.toStdString();
    for (int page = 1; page <= TheSessionMemberService::kMaxPages; ++page) {
        QList<QPair<QString, QString>> query;
        query.append(qMakePair(QStringLiteral("format"), QStringLiteral("json")));
        query.append(qMakePair(QStringLiteral("page"), QString::number(page)));
        query.append(qMakePair(QStringLiteral("perpage"),
                               QString::number(TheSessionMemberService::kPerPage)));
        // The page comes as `readListPage` keeps it: its items hold only the fields used.
        QFuture<SharedJson> fetched =
            service.getJson(TheSessionMemberService::endpoint(path, query), listKey);
        const SharedJson document = co_await fetched;
        // Read anew from each page, so a count that changes during the run is followed.
        const std::optional<int> total = TheSessionMemberService::pagesOf(*document);
        // Called once the page has arrived and before its items are taken, so an empty last page
        // is reported too.
        if (onProgress) onProgress(listName, page, total);
        const auto list = document->find(key);
        // readListPage leaves out a list that is missing and writes null for one that is no array;
        // both end the paging here with what was gathered so far.
        if (list == document->end() || !list->is_array() || list->empty()) break;
        // Moved, not copied: no one else reads the page.
        for (Json& element : *list) {
            // Leaves the element loop alone; the same test after it ends the paging, so a page
            // that overshoots the limit is taken in part.
            if (items.size() >= static_cast<std::size_t>(TheSessionMemberService::kMaxItems)) break;
            items.push_back(std::move(element));
        }
        if (items.size() >= static_cast<std::size_t>(TheSessionMemberService::kMaxItems)) break;
        // With a total of 3, page 3 ends the loop and no fourth request is sent. Without a total
        // the paging goes on until a page comes back empty. A total of 0 or less stops it after
        // the first page.
        if (total && page >= *total) break;
    }
    co_return kept;
}

}  // namespace

namespace detail {

Json readPage(const QByteArray& body) {
    Json document;
    try {
        // The depth limit makes the parser refuse deeply nested input instead of following it
        // down.
        document = json::parse(platform::decodeUtf8Strictly(body), TheSessionMemberService::kMaxDepth);
    } catch (const FormatException& error) {
        // The parser's own account is for the log; the user reads the import's words.
        qWarning("ReelVane page of The Session refused: %s", error.what());
        throw TheSessionException(QString::fromUtf16(unreadableData));
    }
    // A bare array or number is valid JSON but is refused here, because the callers look up
    // members by name.
    if (!document.is_object()) throw TheSessionException(QString::fromUtf16(unreadableData));
    return document;
}

// Builds a small object with at most two members, "pages" and the list, so that the large document
// is freed on the thread that parsed it. A list the page does not have stays absent.
Json readListPage(const QByteArray& body, std::string_view listKey) {
    const Json document = readPage(body);
    Json kept = Json::object();
    // Refers to the object inside `kept`, so `kept` must not be assigned anew while `members` is
    // in use.
    auto& members = kept.get_ref<Json::object_t&>();
    // Kept in whatever form it has, since pagesOf accepts a number or a text and decides itself.
    if (const Json* pages = member(document, "pages")) json::appendMember(members, "pages", *pages);
    if (const Json* list = member(document, listKey)) {
        if (!list->is_array()) {
            // Null records that the key was there without a list, and fetchPages takes it as the
            // end of the paging.
            json::appendMember(members, listKey, Json(nullptr));
            return kept;
        }
        Json items = Json::array();
        for (const Json& element : *list) {
            // Holds for a single page as well, since a reply may carry more items than the perpage
            // asked for.
            if (items.size() >= static_cast<std::size_t>(TheSessionMemberService::kMaxItems)) break;
            // An element that is no object becomes an empty one; the readers later pass over it
            // because it has no type, id or link.
            items.push_back(usedFields(element, listKey));
        }
        json::appendMember(members, listKey, std::move(items));
    }
    return kept;
}

namespace {

/// `value` when it is text of at most `maxBytes` UTF-8 bytes; longer text cut there at a
/// character; a number or flag as it is; anything else as its text form (as `textForm` reads
/// it), cut the same way.
Json keptText(const Json& value, std::size_t maxBytes) {
    if (value.is_number() || value.is_boolean() || value.is_null()) return value;
    std::string text = value.is_string() ? value.get<std::string>() : json::dumpCompact(value);
    if (text.size() <= maxBytes) return text;
    // The text is longer than maxBytes, so this index lies inside it. With maxBytes 4, "abcé" has
    // five bytes: index 4 is the second byte of "é", so the end steps back to 3 and "abc" is left.
    std::size_t end = maxBytes;
    // Back to the first byte of a character (never a continuation byte 10xxxxxx).
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

/// The members `keys` of `object` that it has, each kept as `keptText`.
Json keptMembers(const Json& object, std::initializer_list<std::string_view> keys,
                 std::size_t maxBytes) {
    // A key the object lacks stays absent and a null stays null, so readers can still fall back to
    // another field.
    Json kept = Json::object();
    for (const std::string_view key : keys) {
        if (const Json* value = member(object, key))
            json::appendMember(kept.get_ref<Json::object_t&>(), key, keptText(*value, maxBytes));
    }
    return kept;
}

}  // namespace

// Keeps what bookmarksFrom and setsFrom read, and the two sides must agree: a field newly read
// there has to be kept here first, or it will be missing. The key "sets" selects the shape of a
// set; any other key is treated as a list of bookmarks.
Json usedFields(const Json& item, std::string_view listKey) {
    if (!item.is_object()) return Json::object();
    Json kept = Json::object();
    auto& members = kept.get_ref<Json::object_t&>();
    if (listKey == "sets") {
        for (const std::string_view key : {"id", "name"}) {
            if (const Json* value = member(item, key))
                json::appendMember(members, key, keptText(*value, kMaxKeptTextBytes));
        }
        if (const Json* list = member(item, "settings"); list != nullptr && list->is_array()) {
            Json settings = Json::array();
            for (const Json& setting : *list) {
                // Counts the settings kept so far, so entries without a usable link do not use up
                // the limit.
                if (settings.size() >= kMaxKeptSettings) break;
                // Only what names a setting counts, by its tune and setting alone.
                const std::optional<TheSessionSettingRef> ref =
                    setting.is_object() ? TheSessionMemberService::parseSettingRef(
                                              TheSessionMemberService::textForm(member(setting, "url")), {})
                                        : std::nullopt;
                if (!ref) continue;
                Json kept = keptMembers(setting, {"name"}, kMaxKeptTextBytes);
                // The link is rebuilt from its two ids before it is cut, so a long address cannot
                // push them past the limit. "/tunes/27?x=1#setting-12" becomes
                // "/tunes/27#setting12", which parseSettingRef reads again because the hyphen is
                // optional.
                json::appendMember(kept.get_ref<Json::object_t&>(), "url",
                                   keptText(("/tunes/" + ref->tuneId() + "#setting" +
                                             ref->settingId()).toStdString(),
                                            kMaxKeptTextBytes));
                settings.push_back(std::move(kept));
            }
            json::appendMember(members, "settings", std::move(settings));
        }
        return kept;
    }
    // Without an object the item has no type or link, and bookmarksFrom skips it.
    if (const Json* object = member(item, "object"); object != nullptr && object->is_object()) {
        json::appendMember(members, "object",
                           keptMembers(*object, {"objectType", "url", "displayName"},
                                       kMaxKeptTextBytes));
    }
    // Kept for its name alone, which stands in when the object has none.
    if (const Json* target = member(item, "target"); target != nullptr && target->is_object()) {
        json::appendMember(members, "target",
                           keptMembers(*target, {"displayName"}, kMaxKeptTextBytes));
    }
    return kept;
}

// Takes the id from the reply and not from the request. A numeric id such as 4242 becomes the text
// "4242".
TheSessionMember memberFrom(const Json& profile) {
    const QString memberId = TheSessionMemberService::textForm(member(profile, "id")).trimmed();
    // Kept as a list item's text is: a name of megabytes would be laid out wherever it shows
    // and written with every preference write.
    const QString name = boundedMemberName(TheSessionMemberService::textForm(member(profile, "name")));
    // Both are required: a blank id trims to nothing and is refused like a missing one.
    if (memberId.isEmpty() || name.isEmpty())
        throw TheSessionException(QStringLiteral("The Session 返回的用户资料格式不正确。"));
    return TheSessionMember(memberId, name);
}

// Makes one ref per distinct setting, in the order of the items. Items that are not settings, or
// whose link lacks a tune or setting id, are passed over without an error.
std::vector<TheSessionSettingRef> bookmarksFrom(const std::vector<Json>& items) {
    std::vector<TheSessionSettingRef> refs;
    QSet<QString> seen;
    for (const Json& item : items) {
        const Json& object = objectMember(item, "object");
        if (TheSessionMemberService::textForm(member(object, "objectType")) != QLatin1String("setting"))
            continue;
        const QString url = TheSessionMemberService::textForm(member(object, "url"));
        const Json* name = member(object, "displayName");
        // The fallback is for a missing or null name; an empty text counts as a name and is kept.
        if (name == nullptr || name->is_null()) name = member(objectMember(item, "target"), "displayName");
        std::optional<TheSessionSettingRef> ref =
            TheSessionMemberService::parseSettingRef(url, TheSessionMemberService::textForm(name));
        if (!ref) continue;
        // The slash keeps the pairs apart: tune 1 with setting 23 and tune 12 with setting 3 would
        // both read "123" without it. The ids are digits, so neither can contain one.
        const QString key = ref->tuneId() + QLatin1Char('/') + ref->settingId();
        // The first occurrence stays, with its name and place.
        if (seen.contains(key)) continue;
        seen.insert(key);
        refs.push_back(std::move(*ref));
    }
    return refs;
}

// Sets are told apart by id, and the first of a repeated id stays; a set without an id is dropped.
// Inside a set nothing is merged, so a setting that occurs twice stays twice, in order.
std::vector<TheSessionSetRef> setsFrom(const std::vector<Json>& items) {
    std::vector<TheSessionSetRef> sets;
    QSet<QString> seen;
    for (const Json& item : items) {
        const QString id = TheSessionMemberService::textForm(member(item, "id")).trimmed();
        if (id.isEmpty() || seen.contains(id)) continue;
        seen.insert(id);
        std::vector<TheSessionSettingRef> settings;
        if (const Json* list = member(item, "settings"); list != nullptr && list->is_array()) {
            for (const Json& element : *list) {
                const Json& setting = element.is_object() ? element : emptyObject();
                std::optional<TheSessionSettingRef> ref = TheSessionMemberService::parseSettingRef(
                    TheSessionMemberService::textForm(member(setting, "url")),
                    TheSessionMemberService::textForm(member(setting, "name")));
                if (ref) settings.push_back(std::move(*ref));
            }
        }
        // A set is added even when none of its settings could be read or its name is empty, so it
        // still counts as found.
        sets.emplace_back(id, TheSessionMemberService::textForm(member(item, "name")).trimmed(),
                          std::move(settings));
    }
    return sets;
}

}  // namespace detail

namespace {

/// What `read` makes of the items, on a worker, which also frees them: up to 12,500 items.
template <class T>
QFuture<SharedList<T>> readOnWorker(SharedItems items, std::vector<T> (*read)(const std::vector<Json>&)) {
    return concurrency::runInBackground(
        concurrency::threadPoolExecutor(),
        [read](const SharedItems& kept) {
            // Moving the vector out leaves the shared one empty and ties the items to this call,
            // so they are destroyed on the worker even if another holder of the pointer lets go
            // later.
            const std::vector<Json> taken = std::move(*kept);
            return std::make_shared<std::vector<T>>(read(taken));
        },
        std::move(items));
}

// Waits for all pages, then for the worker that reads them; a failure in either step ends the task
// with that exception.
concurrency::UiTask<SharedList<TheSessionSettingRef>> bookmarksTask(
    TheSessionMemberService service, QString id, TheSessionProgress onProgress) {
    QFuture<SharedItems> paged = fetchPages(
        service, QStringLiteral("/members/") + id + QStringLiteral("/bookmarks"),
        QStringLiteral("items"), std::move(onProgress), QStringLiteral("bookmarks"));
    SharedItems items = co_await paged;
    QFuture<SharedList<TheSessionSettingRef>> read =
        readOnWorker(std::move(items), &detail::bookmarksFrom);
    SharedList<TheSessionSettingRef> refs = co_await read;
    co_return refs;
}

// The list key "sets" also makes usedFields keep the fields of a set instead of those of a
// bookmark.
concurrency::UiTask<SharedList<TheSessionSetRef>> setsTask(TheSessionMemberService service,
                                                           QString id,
                                                           TheSessionProgress onProgress) {
    QFuture<SharedItems> paged =
        fetchPages(service, QStringLiteral("/members/") + id + QStringLiteral("/sets"),
                   QStringLiteral("sets"), std::move(onProgress), QStringLiteral("sets"));
    SharedItems items = co_await paged;
    QFuture<SharedList<TheSessionSetRef>> read = readOnWorker(std::move(items), &detail::setsFrom);
    SharedList<TheSessionSetRef> sets = co_await read;
    co_return sets;
}

/// The list a shared list holds, taken from it.
template <class T>
QFuture<std::vector<T>> unshared(QFuture<SharedList<T>> list) {
    // Moves the vector out of the shared list, which is empty afterwards, so the list can be taken
    // once.
    return list.then(QtFuture::Launch::Sync,
                     [](const SharedList<T>& shared) { return std::move(*shared); });
}

// A profile is one page, so there is no paging and no progress. A profile that memberFrom refuses
// is not fetched again, since the retry lies inside getJson.
concurrency::UiTask<TheSessionMember> memberTask(TheSessionMemberService service, QString id) {
    QList<QPair<QString, QString>> query;
    query.append(qMakePair(QStringLiteral("format"), QStringLiteral("json")));
    QFuture<SharedJson> fetched =
        service.getJson(TheSessionMemberService::endpoint(QStringLiteral("/members/") + id, query));
    const SharedJson profile = co_await fetched;
    co_return detail::memberFrom(*profile);
}

/// `work`, noting in `failedAt` the turn at which it failed (counted on `turns`).
template <class T>
concurrency::UiTask<T> noteFailure(QFuture<T> work, std::shared_ptr<int> turns,
                                   std::shared_ptr<int> failedAt) {
    // The counter is shared by both lists: if the sets fail first they get 1 and the bookmarks,
    // failing later, get 2. It is a plain int without a lock, so both wrappers must resume on the
    // same thread.
    try {
        T value = co_await work;
        co_return value;
    } catch (...) {
        *failedAt = ++*turns;
        throw;
    }
}

concurrency::UiTask<TheSessionRemoteData> importTask(TheSessionMemberService service, QString id,
                                                     bool bookmarks, bool sets,
                                                     TheSessionProgress onProgress) {
    // The counters are shared because both wrappers and this task use them; a value of 0 means
    // that the list has not failed.
    auto turns = std::make_shared<int>(0);
    auto bookmarksFailedAt = std::make_shared<int>(0);
    auto setsFailedAt = std::make_shared<int>(0);
    // Both lists start before either is waited for. Each passes from step to step by pointer:
    // a list of 12,500 items is never copied on the UI thread.
    QFuture<SharedList<TheSessionSettingRef>> bookmarkList =
        bookmarks ? noteFailure(bookmarksTask(service, id, onProgress).future(), turns,
                                bookmarksFailedAt)
                        .future()
                  : concurrency::readyFuture(std::make_shared<std::vector<TheSessionSettingRef>>());
    // A list that was not asked for is a finished, empty one, so the waits below need no special
    // case.
    QFuture<SharedList<TheSessionSetRef>> setList =
        sets ? noteFailure(setsTask(service, id, onProgress).future(), turns, setsFailedAt).future()
             : concurrency::readyFuture(std::make_shared<std::vector<TheSessionSetRef>>());

    SharedList<TheSessionSettingRef> bookmarkRefs;
    SharedList<TheSessionSetRef> setRefs;
    // Errors are held back until both lists have ended. Throwing at the first would end this task
    // while the other list was still loading and calling onProgress.
    std::exception_ptr bookmarkError;
    std::exception_ptr setError;
    try {
        bookmarkRefs = co_await bookmarkList;
    } catch (...) {
        bookmarkError = std::current_exception();
    }
    try {
        setRefs = co_await setList;
    } catch (...) {
        setError = std::current_exception();
    }
    // The failure that came first.
    if (bookmarkError && (!setError || *bookmarksFailedAt <= *setsFailedAt))
        std::rethrow_exception(bookmarkError);
    // Reached when the sets alone failed or failed first: with the bookmarks at 2 and the sets at
    // 1, the test above is false and the set error is thrown.
    if (setError) std::rethrow_exception(setError);
    co_return TheSessionRemoteData(std::move(*bookmarkRefs), std::move(*setRefs));
}

}  // namespace

TheSessionMemberService::TheSessionMemberService(platform::NetworkManagerFactory factory)
    : factory_(std::move(factory)), inFlight_(std::make_shared<InFlight>()) {
    // fetchOnce passes the same limits with each request, so a second attempt starts with the full
    // time again.
    limits_.connection = std::chrono::seconds(15);
    limits_.opening = std::chrono::seconds(15);
    limits_.flush = std::chrono::seconds(15);
    limits_.response = std::chrono::seconds(15);
    limits_.body = std::chrono::seconds(15);
}

// Does not abort anything: running tasks hold their own copy of the service. An owner that wants
// them stopped calls abortAll.
TheSessionMemberService::~TheSessionMemberService() = default;

// Accepts a bare number or a path with a members part: " 1234 " and "/members/1234/sets" both give
// "1234". The digits must be followed by a slash or the end, so "members/12ab" gives nothing.
std::optional<QString> TheSessionMemberService::parseMemberId(const QString& text) {
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    static const QRegularExpression inPath(QStringLiteral("(?:^|/)members/([0-9]+)(?:/|\\z)"));
    const QString trimmed = text.trimmed();
    if (digits.match(trimmed).hasMatch()) return trimmed;
    const QRegularExpressionMatch match = inPath.match(trimmed);
    if (match.hasMatch()) return match.captured(1);
    return std::nullopt;
}

// Both ids must be present, so a link to a tune alone gives nothing. They stay text, so leading
// zeros are kept and "012" differs from "12".
std::optional<TheSessionSettingRef> TheSessionMemberService::parseSettingRef(const QString& url,
                                                                            const QString& name) {
    static const QRegularExpression tune(QStringLiteral("/tunes/([0-9]+)"));
    static const QRegularExpression setting(QStringLiteral("#setting-?([0-9]+)"));
    const QRegularExpressionMatch tuneMatch = tune.match(url);
    const QRegularExpressionMatch settingMatch = setting.match(url);
    if (!tuneMatch.hasMatch() || !settingMatch.hasMatch()) return std::nullopt;
    return TheSessionSettingRef(tuneMatch.captured(1), settingMatch.captured(1), name.trimmed());
}

QUrl TheSessionMemberService::endpoint(const QString& path,
                                       const QList<QPair<QString, QString>>& query) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(library::TheSessionRecording::siteHost));
    // QUrl takes the path as literal text by default, so a question mark or hash in it is encoded
    // and cannot begin a query or fragment.
    url.setPath(path);
    QUrlQuery items;
    items.setQueryItems(query);
    url.setQuery(items);
    return url;
}

// Takes a null pointer as an empty text, so the result of a member lookup can be passed in
// unchecked. The number 42 gives "42", and an object or array gives its compact JSON.
QString TheSessionMemberService::textForm(const Json* value) {
    if (value == nullptr || value->is_null()) return {};
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(json::dumpCompact(*value));
}

std::optional<int> TheSessionMemberService::pagesOf(const Json& page) {
    const Json* pages = member(page, "pages");
    if (pages == nullptr) return std::nullopt;
    // A double holds both int limits exactly, so the range test below is exact too.
    constexpr double kMax = std::numeric_limits<int>::max();
    constexpr double kMin = std::numeric_limits<int>::min();
    if (pages->is_number()) {
        const double value = std::trunc(pages->get<double>());
        // The test must come before the cast, because converting a double outside the range of int
        // is undefined. A value of 3.9 has already been cut to 3 here.
        if (!std::isfinite(value) || value > kMax || value < kMin) return std::nullopt;
        return static_cast<int>(value);
    }
    // " 3 " gives 3, while "3.0" is no integer text and gives nothing, which leaves the paging to
    // run until an empty page.
    if (pages->is_string()) {
        bool ok = false;
        const int value = QString::fromStdString(pages->get<std::string>()).trimmed().toInt(&ok);
        if (ok) return value;
    }
    return std::nullopt;
}

QFuture<TheSessionMember> TheSessionMemberService::fetchMember(const QString& memberId) const {
    // The task gets a copy of the service, so this object may go away while the request runs.
    return memberTask(*this, memberId).future();
}

// With both flags false no request is made and the result holds two empty lists.
QFuture<TheSessionRemoteData> TheSessionMemberService::fetchImportData(
    const QString& memberId, bool bookmarks, bool sets, TheSessionProgress onProgress) const {
    return importTask(*this, memberId, bookmarks, sets, std::move(onProgress)).future();
}

QFuture<std::vector<TheSessionSettingRef>> TheSessionMemberService::fetchBookmarks(
    const QString& memberId, TheSessionProgress onProgress) const {
    return unshared(bookmarksTask(*this, memberId, std::move(onProgress)).future());
}

QFuture<std::vector<TheSessionSetRef>> TheSessionMemberService::fetchSets(
    const QString& memberId, TheSessionProgress onProgress) const {
    return unshared(setsTask(*this, memberId, std::move(onProgress)).future());
}

// The elements are what usedFields left of each item, not the site's full objects.
QFuture<std::vector<Json>> TheSessionMemberService::fetchPaged(const QString& path,
                                                               const QString& listKey,
                                                               TheSessionProgress onProgress,
                                                               const QString& listName) const {
    return fetchPages(*this, path, listKey, std::move(onProgress), listName)
        .future()
        .then(QtFuture::Launch::Sync, [](const SharedItems& items) { return std::move(*items); });
}

// The task keeps the record that is current at this call, so a later startOver does not detach it
// from an abort made through that record.
QFuture<std::shared_ptr<Json>> TheSessionMemberService::getJson(const QUrl& url, const QString& listKey) const {
    return fetchWithRetry(*this, inFlight_, url, listKey).future();
}

// A single attempt without retry, which fetchWithRetry repeats; its errors are the raw ones of
// fetchOnce.
QFuture<std::shared_ptr<Json>> TheSessionMemberService::defaultFetch(const QUrl& url, const QString& listKey) const {
    return fetchOnce(factory_, limits_, inFlight_, url, listKey.toStdString()).future();
}

// Changes this object alone: copies and running tasks keep the old record. Requests still running
// there are then out of reach for this object's abortAll, so call that first if they are to stop.
void TheSessionMemberService::startOver() { inFlight_ = std::make_shared<InFlight>(); }

void TheSessionMemberService::abortAll() const {
    // The flag goes up before the cancelling: code that a cancel wakes must already see it, or it
    // would start another attempt.
    inFlight_->aborted = true;
    // The futures are taken out first, so the loop walks a vector that code woken by a cancel
    // cannot change.
    std::vector<QFuture<platform::HttpResponse>> running = std::move(inFlight_->running);
    inFlight_->running.clear();
    for (QFuture<platform::HttpResponse>& request : running) request.cancel();
}

}  // namespace reelvane::thesession_import
