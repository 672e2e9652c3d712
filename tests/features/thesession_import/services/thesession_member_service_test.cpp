/*
 * Checks the member service from its text parsing up to whole imports against a local server. The
 * first tests call the static parsers and the name limit directly. The others script the server's
 * answers, start a request that returns a future, and let the fixture's wait() turn that future
 * into a value or into a stored error and status. Answers are given out in the order in which
 * requests arrive, so the tests script one for each expected attempt, and often an extra one that
 * would reveal a request too many.
 */
#include "features/thesession_import/services/thesession_member_service.h"

#include <QTest>
#include <gtest/gtest.h>

#include "support/local_http_server.h"

namespace reelvane::thesession_import {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::LocalServerManager;
using testing::ScriptedReply;

TEST(TheSessionMemberIdTest, TakesDigitsOrTheMemberPartOfALink) {
    // A link counts when "members" is a whole path segment with digits after it, and a further
    // segment is ignored. The singular "member", a query straight after the id and "othermembers"
    // are all refused.
    const struct {
        const char* text;
        std::optional<QString> id;
    } cases[] = {
        {"12345", QStringLiteral("12345")},
        {" 12345 ", QStringLiteral("12345")},
        {"https://thesession.org/members/12345", QStringLiteral("12345")},
        {"https://thesession.org/members/12345/bookmarks", QStringLiteral("12345")},
        {"members/12345", QStringLiteral("12345")},
        {"member/12345", std::nullopt},
        {"/members/12345?x=1", std::nullopt},
        {"/members/abc", std::nullopt},
        {"/othermembers/12345", std::nullopt},
        {"\xd9\xa1\xd9\xa2", std::nullopt},  // Arabic-Indic digits are no id
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The texts are decoded as UTF-8 so that the row with Arabic-Indic digits reaches the
        // parser as real digit characters. On failure the raw text names the row.
        EXPECT_EQ(TheSessionMemberService::parseMemberId(QString::fromUtf8(c.text)), c.id) << c.text;
    }
}

TEST(TheSessionMemberIdTest, SettingReferencesNeedATuneAndASettingAnchor) {
    const auto ref = TheSessionMemberService::parseSettingRef(
        QStringLiteral("https://thesession.org/tunes/1#setting1"), QStringLiteral("  The Kesh "));
    ASSERT_TRUE(ref.has_value());
    // The name is trimmed, and a tune and its setting may have the same number.
    EXPECT_EQ(*ref, TheSessionSettingRef(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("The Kesh")));
    // The anchor may be written setting17 or setting-17; the dash is not part of the id.
    EXPECT_EQ(TheSessionMemberService::parseSettingRef(QStringLiteral("/tunes/22#setting-17"), {})
                  ->settingId(),
              QStringLiteral("17"));
    // The first link has no setting anchor. The second has one, but on a path that isn't a tune's.
    EXPECT_FALSE(TheSessionMemberService::parseSettingRef(QStringLiteral("/tunes/22"), {}));
    EXPECT_FALSE(TheSessionMemberService::parseSettingRef(QStringLiteral("/recordings/2#setting3"), {}));
}

TEST(TheSessionMemberIdTest, TextFormAndPages) {
    const json::Json page = json::parse(
        R"({"a":"x","b":12,"c":true,"d":null,"e":2.5,"pages":"3","p2":3.9,"p3":"x","p4":1e300})");
    // Strings, numbers and booleans all have a text form, so an id may arrive as 12 or as "12". A
    // null and a missing key both give an empty string.
    EXPECT_EQ(TheSessionMemberService::textForm(json::find(page, "a")), QStringLiteral("x"));
    EXPECT_EQ(TheSessionMemberService::textForm(json::find(page, "b")), QStringLiteral("12"));
    EXPECT_EQ(TheSessionMemberService::textForm(json::find(page, "c")), QStringLiteral("true"));
    EXPECT_EQ(TheSessionMemberService::textForm(json::find(page, "d")), QString());
    EXPECT_EQ(TheSessionMemberService::textForm(json::find(page, "zz")), QString());
    // The page count may come as the string "3", and a fraction is cut, so 3.9 is 3.
    EXPECT_EQ(TheSessionMemberService::pagesOf(page), 3);
    EXPECT_EQ(TheSessionMemberService::pagesOf(json::parse(R"({"pages":3.9})")), 3);
    EXPECT_EQ(TheSessionMemberService::pagesOf(json::parse(R"({"pages":"x"})")), std::nullopt);
    // Far beyond what an int can hold, so it counts as no page total, just like text or an array.
    EXPECT_EQ(TheSessionMemberService::pagesOf(json::parse(R"({"pages":1e300})")), std::nullopt);
    EXPECT_EQ(TheSessionMemberService::pagesOf(json::parse(R"({"pages":[1]})")), std::nullopt);
}

// A member's name is kept as a list item's text is: at most 1 KiB of UTF-8, cut at a character
// and trimmed, reading no further than the cut.
TEST(TheSessionMemberNameTest, AProfilesNameIsKeptToTheTextLengthOfAListItem) {
    const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80");  // four bytes, two units
    // The limit is in UTF-8 bytes, not characters. 1,023 letters and a two-byte é make 1,025, so
    // the é goes whole; 1,020 letters and a four-byte pair make exactly 1,024 and stay. With 1,000
    // letters and 100 blanks the cut falls among the blanks, and trimming leaves the 1,000.
    const struct {
        const char* what;
        QString name;
        QString kept;
    } cases[] = {
        {"short, trimmed", QStringLiteral("  Séamus Ó Sé \n"), QStringLiteral("Séamus Ó Sé")},
        {"exactly the limit", QString(1024, u'x'), QString(1024, u'x')},
        {"megabytes", QString(4 * 1024 * 1024, u'x'), QString(1024, u'x')},
        {"blanks before count for nothing", QString(5000, u' ') + QString(2000, u'x'),
         QString(1024, u'x')},
        {"two-byte character across the cut", QString(1023, u'n') + QChar(0xe9), QString(1023, u'n')},
        {"pair across the cut", QString(1021, u'n') + smile, QString(1021, u'n')},
        {"pair just fits", QString(1020, u'n') + smile, QString(1020, u'n') + smile},
        {"blank before the cut", QString(1000, u'n') + QString(100, u' ') + QStringLiteral("m"),
         QString(1000, u'n')},
        {"lone surrogate counts as three bytes", QString(1021, u'n') + QChar(0xd800) + u'x',
         QString(1021, u'n') + QChar(0xd800)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boundedMemberName(c.name), c.kept) << c.what;
        EXPECT_LE(c.kept.toUtf8().size(), 1024) << c.what;
        // The profile's name as it arrives, in UTF-8.
        const std::string sent = c.name.toStdString();
        const json::Json profile = {{"id", 7}, {"name", sent}};
        // Compared with the name after its trip through UTF-8 and not with the kept text of the
        // table: a lone surrogate has no valid UTF-8 form and arrives as another character.
        EXPECT_EQ(detail::memberFrom(profile).name(),
                  boundedMemberName(QString::fromStdString(sent)))
            << c.what;
    }
    // A name of nothing but blanks is no name, however long.
    EXPECT_THROW(detail::memberFrom(json::Json{{"id", 7}, {"name", std::string(5000, ' ')}}),
                 TheSessionException);
}

// Puts the items and the page total into the body as raw JSON, so a test can pass broken items, or
// the total as a number. Without a total the pages key is left out altogether.
QByteArray bookmarkPage(const QList<QByteArray>& items, const QByteArray& pages = {}) {
    QByteArray body = "{";
    if (!pages.isEmpty()) body += "\"pages\":" + pages + ",";
    body += "\"items\":[" + items.join(',') + "]}";
    return body;
}

// One activity whose link has the form /tunes/T#settingS. Another type than "setting" makes an
// item that the bookmark list should skip.
QByteArray bookmark(int tune, int setting, const QByteArray& type = "setting") {
    return R"({"object":{"objectType":")" + type + R"(","url":"https://thesession.org/tunes/)" +
           QByteArray::number(tune) + "#setting" + QByteArray::number(setting) +
           R"(","displayName":"Tune )" + QByteArray::number(tune) + R"("}})";
}

// The fixture joins a scripted server to services that talk to it, and keeps the last failure for
// the test to inspect.
class MemberServiceTest : public ::testing::Test {
protected:
    /// The service over the local server. Its limits are far longer than any answer here takes,
    /// even on a busy machine, so that only a server that stays silent (`silentServerEnds`)
    /// meets one.
    TheSessionMemberService service(bool silentServerEnds = false) {
        // Copied into the factory, which needs the port and not the fixture.
        const quint16 port = server.port();
        TheSessionMemberService result([port] { return std::make_unique<LocalServerManager>(port); });
        platform::HttpLimits limits;
        // The short limits are for servers that say nothing. Elsewhere an answer that was merely
        // slow would cause a repeat and use up the next scripted answer.
        limits.response = silentServerEnds ? 400ms : 60s;
        limits.body = silentServerEnds ? 400ms : 60s;
        // A GET that was sent but never answered ends here in these tests.
        limits.overall = silentServerEnds ? 500ms : 120s;
        result.setLimits(limits);
        return result;
    }

    // Runs the event loop until the future is finished, then gives its value, or nullopt after a
    // failure. In calls such as wait(service().fetchMember(...)) the temporary service lives until
    // the whole expression ends, so it is still there while its request runs.
    template <class T>
    std::optional<T> wait(QFuture<T> future) {
        // 300 seconds is more than two attempts at the 120 second limit, so the service gives up
        // before the test does.
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 300000));
        try {
            // result() throws again what the request failed with. The service's own exception is
            // caught first because it alone carries an HTTP status.
            return future.result();
        } catch (const TheSessionException& e) {
            error = e.message();
            status = e.statusCode();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        return std::nullopt;
    }

    LocalHttpServer server;
    // Both keep the values of the last failure; a later success doesn't clear them.
    QString error;
    std::optional<int> status;
};

TEST_F(MemberServiceTest, AProfileGivesTheMemberAndTheRequestCarriesBothHeaders) {
    server.script(ScriptedReply::with(200, R"({"id":12345,"name":" Séamus ","extra":[1]})"));
    const auto member = wait(service().fetchMember(QStringLiteral("12345")));
    ASSERT_TRUE(member.has_value()) << error.toStdString();
    // The number 12345 becomes the text id, the name is trimmed and the extra key is ignored.
    EXPECT_EQ(*member, TheSessionMember(QStringLiteral("12345"), QStringLiteral("Séamus")));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/members/12345?format=json");
    EXPECT_EQ(server.requests()[0].header("accept"), "application/json");
    // The version is part of the expected text, so this line changes together with the service's
    // header.
    EXPECT_EQ(server.requests()[0].header("user-agent"),
              "ReelVane/0.30 (public The Session data import)");
}

TEST_F(MemberServiceTest, AProfileWithANameFarPastTheLimitGivesTheNameCut) {
    server.script(ScriptedReply::with(
        200, R"({"id":1,"name":")" + QByteArray(200000, 'w') + R"("})"));
    const auto member = wait(service().fetchMember(QStringLiteral("1")));
    ASSERT_TRUE(member.has_value()) << error.toStdString();
    EXPECT_EQ(member->name(), QString(1024, u'w'));
}

TEST_F(MemberServiceTest, ReportedPagesAreReadExactly) {
    for (int page = 1; page <= 3; ++page) {
        // Each page holds a single item although 50 are asked for. Reading goes on because of the
        // announced total, not because a page is full.
        server.script(ScriptedReply::with(200, bookmarkPage({bookmark(page, page)}, "3")));
    }
    // A fourth answer that must stay unused: with three pages announced, a fourth request would be
    // one too many.
    server.script(ScriptedReply::with(200, bookmarkPage({bookmark(9, 9)}, "3")));
    QStringList progress;
    const auto refs = wait(service().fetchBookmarks(
        QStringLiteral("7"), [&](const QString& list, int page, std::optional<int> total) {
            // The total is known even in the first report, so a page is reported after its answer
            // has been read. A missing total would be shown as -1.
            progress.append(QStringLiteral("%1 %2/%3").arg(list).arg(page).arg(total.value_or(-1)));
        }));
    ASSERT_TRUE(refs.has_value()) << error.toStdString();
    EXPECT_EQ(refs->size(), 3u);
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[0].target, "/members/7/bookmarks?format=json&page=1&perpage=50");
    EXPECT_EQ(server.requests()[2].target, "/members/7/bookmarks?format=json&page=3&perpage=50");
    EXPECT_EQ(progress, (QStringList{"bookmarks 1/3", "bookmarks 2/3", "bookmarks 3/3"}));
}

TEST_F(MemberServiceTest, WithoutPagesTheListIsReadUntilAnEmptyPage) {
    // Of the four settings the two with /tunes/1#setting2 are kept, while the number 3 and the
    // link /x are dropped. The second set with id 5 is a repeat, and the first one wins.
    server.script(ScriptedReply::with(200, R"({"sets":[{"id":"5","name":" Friday ","settings":[{"url":"/tunes/1#setting2","name":"A"},3,{"url":"/tunes/1#setting2"},{"url":"/x"}]},{"id":"5","name":"again"}]})"));
    // Set 6 has its id trimmed and, as its settings are not a list, ends up with none. The set
    // with an empty id and the bare string are skipped.
    server.script(ScriptedReply::with(200, R"({"sets":[{"id":" 6 ","settings":"none"},{"id":""},"odd"]})"));
    server.script(ScriptedReply::with(200, R"({"sets":[]})"));
    // Lies behind the empty page and must not be requested, so set 99 must not turn up.
    server.script(ScriptedReply::with(200, R"({"sets":[{"id":"99"}]})"));
    const auto sets = wait(service().fetchSets(QStringLiteral("7"), {}));
    ASSERT_TRUE(sets.has_value()) << error.toStdString();
    EXPECT_EQ(server.requests().size(), 3u);
    ASSERT_EQ(sets->size(), 2u);
    EXPECT_EQ((*sets)[0].name(), QStringLiteral("Friday"));
    // Duplicates inside a set stay; unreadable settings go.
    EXPECT_EQ((*sets)[0].settings().size(), 2u);
    EXPECT_EQ((*sets)[1].id(), QStringLiteral("6"));
    EXPECT_TRUE((*sets)[1].settings().empty());
}

TEST_F(MemberServiceTest, BookmarksKeepSettingsOnceAndTakeTheTargetsNameWhenNeeded) {
    // Five items are objects and one is a bare number. The repeat of 1/2, the item of type "tune",
    // the one whose object is a string and the number all go, which leaves two.
    server.script(ScriptedReply::with(200, bookmarkPage({
        bookmark(1, 2), bookmark(1, 2), bookmark(3, 4, "tune"),
        R"({"object":{"objectType":"setting","url":"/tunes/5#setting-6"},"target":{"displayName":"From target"}})",
        R"({"object":"broken"})", "7"}, "1")));
    const auto refs = wait(service().fetchBookmarks(QStringLiteral("7"), {}));
    ASSERT_TRUE(refs.has_value()) << error.toStdString();
    ASSERT_EQ(refs->size(), 2u);
    EXPECT_EQ((*refs)[0], TheSessionSettingRef(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("Tune 1")));
    // This bookmark's object has no displayName, so the name comes from its target.
    EXPECT_EQ((*refs)[1].name(), QStringLiteral("From target"));
}

// One way a profile request can fail. A count of 1 means that the failure is final, and 2 that the
// service tried once more.
struct FailureCase {
    const char* name;
    ScriptedReply reply;
    std::size_t requests;
    std::optional<int> status;
    const char* message;  // a prefix
    /// The server says nothing: the request ends at its time limit.
    bool silent = false;
};

class MemberServiceFailureTest : public MemberServiceTest,
                                 public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MemberServiceFailureTest, FailsAfterTheRightNumberOfRequests) {
    // Two copies of the failing answer cover a first and a second attempt. A third attempt would
    // get the valid profile named "late" and succeed, which the checks below would catch.
    server.script(GetParam().reply);
    server.script(GetParam().reply);
    server.script(ScriptedReply::with(200, R"({"id":1,"name":"late"})"));
    const auto member = wait(service(GetParam().silent).fetchMember(QStringLiteral("1")));
    EXPECT_FALSE(member.has_value());
    EXPECT_EQ(server.requests().size(), GetParam().requests);
    // A status is kept only for failures that are not tried again. After two attempts it is empty,
    // even when the message says HTTP 500.
    EXPECT_EQ(status, GetParam().status);
    EXPECT_TRUE(error.startsWith(QString::fromUtf8(GetParam().message))) << error.toStdString();
}

// Valid JSON with a name of 5 MiB, so if it is refused, that is because of its size and not its
// form.
ScriptedReply large() {
    ScriptedReply reply = ScriptedReply::with(200, "{\"id\":1,\"name\":\"" + QByteArray(5 * 1024 * 1024, 'a') + "\"}");
    return reply;
}

// Refusals such as 404 and a profile without a name end at once. A server error, an answer that is
// no object, silence and an oversized body are tried twice, and their cause then follows the
// general connection message. The lambda takes the test's name from the case, so names must be
// unique and contain letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemberServiceFailureTest,
    ::testing::Values(
        FailureCase{"NotFound", ScriptedReply::with(404), 1u, 404, "The Session HTTP 404"},
        FailureCase{"Forbidden", ScriptedReply::with(403), 1u, 403, "The Session HTTP 403"},
        FailureCase{"ServerError", ScriptedReply::with(500), 2u, std::nullopt,
                    "无法连接 The Session，请稍后重试:The Session HTTP 500"},
        FailureCase{"NoName", ScriptedReply::with(200, R"({"id":1,"name":"  "})"), 1u, std::nullopt,
                    "The Session 返回的用户资料格式不正确。"},
        FailureCase{"NotAnObject", ScriptedReply::with(200, "[1]"), 2u, std::nullopt,
                    "无法连接 The Session，请稍后重试:The Session 返回了无法识别的数据。"},
        FailureCase{"Silent", ScriptedReply::silence(), 2u, std::nullopt,
                    "无法连接 The Session，请稍后重试:连接 The Session 超时。", true},
        FailureCase{"FiveMegabytes", large(), 2u, std::nullopt,
                    "无法连接 The Session，请稍后重试:The Session 返回了无法识别的数据。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemberServiceTest, BothListsRunSideBySideAndAFailureOfOneFailsTheImport) {
    // The server answers in arrival order, whatever was asked: each answer holds both lists.
    const QByteArray both = R"({"pages":1,"items":[)" + bookmark(1, 1) + R"(],"sets":[{"id":"4"}]})";
    ScriptedReply first = ScriptedReply::with(200, both);
    // The first answer waits: the second list is asked for before it comes.
    first.delayMs = 150;
    server.script(first);
    server.script(ScriptedReply::with(200, both));
    const auto data = wait(service().fetchImportData(QStringLiteral("7"), true, true, {}));
    ASSERT_TRUE(data.has_value()) << error.toStdString();
    ASSERT_EQ(server.requests().size(), 2u);
    QList<QByteArray> targets = {server.requests()[0].target, server.requests()[1].target};
    // The two requests may arrive in either order, so they are sorted before the comparison.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (QList<QByteArray>{"/members/7/bookmarks?format=json&page=1&perpage=50",
                                          "/members/7/sets?format=json&page=1&perpage=50"}));
    EXPECT_EQ(data->bookmarks().size(), 1u);
    EXPECT_EQ(data->sets().size(), 1u);

    // The answer holds a set as well, but sets were not asked for: just one request is sent and
    // the set is ignored.
    server.script(ScriptedReply::with(200, both));
    const auto onlyBookmarks = wait(service().fetchImportData(QStringLiteral("7"), true, false, {}));
    ASSERT_TRUE(onlyBookmarks.has_value());
    EXPECT_TRUE(onlyBookmarks->sets().empty());
    EXPECT_EQ(server.requests().size(), 3u);

    // Whichever list asks first gets the 404. The other may succeed, yet the import as a whole
    // fails and gives no partial data.
    server.script(ScriptedReply::with(404));
    server.script(ScriptedReply::with(200, both));
    EXPECT_FALSE(wait(service().fetchImportData(QStringLiteral("7"), true, true, {})).has_value());
    EXPECT_EQ(status, 404);
}

TEST_F(MemberServiceTest, ThePagesKeepOnlyWhatTheImportReadsOfEachItem) {
    // Ends in a comma so that it can be put right after an opening brace, as insert(1, pad) does
    // below, and still give valid JSON.
    const QByteArray pad = R"("pad":")" + QByteArray(100000, 'x') + R"(",)";
    QByteArray padded = bookmark(1, 1);
    padded.insert(1, pad);
    server.script(ScriptedReply::with(200, bookmarkPage({padded, bookmark(2, 3)}, "1")));
    // fetchPaged returns the reduced JSON items, one stage before they become references, so the
    // test can see what is held in memory for each.
    const auto bookmarks = wait(service().fetchPaged(QStringLiteral("/members/7/bookmarks"),
                                                     QStringLiteral("items"), {}, {}));
    ASSERT_TRUE(bookmarks.has_value()) << error.toStdString();
    ASSERT_EQ(bookmarks->size(), 2u);
    EXPECT_EQ(json::find((*bookmarks)[0], "pad"), nullptr);
    // Under 200 bytes are left of an item that arrived with 100,000 bytes of padding.
    EXPECT_LT(json::dumpCompact((*bookmarks)[0]).size(), 200u);
    EXPECT_EQ(detail::bookmarksFrom(*bookmarks),
              (std::vector<TheSessionSettingRef>{{"1", "1", "Tune 1"}, {"2", "3", "Tune 2"}}));

    // A set keeps its id, name and the settings that name a tune, up to one more than a set
    // holds; a name past the kept length is cut at a character.
    QByteArray settings = R"({"url":"nowhere"},7,)";
    // Twelve usable settings follow two unusable ones. The first kept is still tune 1, so the
    // unusable ones don't take up places in the limit.
    for (int i = 1; i <= 12; ++i) {
        settings += R"({"url":"https://thesession.org/tunes/)" + QByteArray::number(i) +
                    R"(#setting9","name":"T","pad":")" + QByteArray(1000, 'y') + R"("})";
        if (i < 12) settings += ',';
    }
    // 1,023 letters and a two-byte é make 1,025 bytes, one past the limit, so the é is dropped
    // whole.
    const QByteArray longName = QByteArray(1023, 'n') + "\u00e9";
    server.script(ScriptedReply::with(
        200, R"({"pages":1,"sets":[{"id":"5","name":")" + longName + R"(","settings":[)" +
                 settings + "]," + pad + R"("x":1}]})"));
    const auto sets = wait(service().fetchPaged(QStringLiteral("/members/7/sets"),
                                                QStringLiteral("sets"), {}, {}));
    ASSERT_TRUE(sets.has_value()) << error.toStdString();
    const std::vector<TheSessionSetRef> read = detail::setsFrom(*sets);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].id(), "5");
    EXPECT_EQ(read[0].name(), QString(1023, u'n'));
    ASSERT_EQ(read[0].settings().size(), detail::kMaxKeptSettings);
    EXPECT_EQ(read[0].settings()[0], TheSessionSettingRef("1", "9", "T"));
    // Each setting came with 1,000 bytes of padding and the set with 100,000 more, so a total
    // under 3,000 shows that the padding was dropped at both levels.
    EXPECT_LT(json::dumpCompact((*sets)[0]).size(), 3000u);
}

TEST_F(MemberServiceTest, AnUnreadablePageIsToldInTheImportsWordsNotTheParsers) {
    // Text that can't be parsed is asked for a second time, so both attempts get the same answer.
    server.script(ScriptedReply::with(200, "{not json"));
    server.script(ScriptedReply::with(200, "{not json"));
    EXPECT_FALSE(wait(service().fetchMember(QStringLiteral("1"))).has_value());
    // The message ends in the service's own fixed text, so no wording from the JSON library
    // reaches the user.
    EXPECT_EQ(error, QStringLiteral("无法连接 The Session，请稍后重试:") +
                         QString::fromUtf16(detail::unreadableData));
}

TEST_F(MemberServiceTest, AbortingStopsTheRequestAndNoSecondAttemptFollows) {
    server.script(ScriptedReply::silence());
    // Kept in a variable because abortAll() is called on it later. It uses the long limits, so the
    // request ends through the abort and not through a time-out.
    TheSessionMemberService running = service();
    QFuture<TheSessionMember> member = running.fetchMember(QStringLiteral("1"));
    // The request must have arrived before the abort, or there would be no open connection to
    // close.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1u; }, 60000));
    running.abortAll();
    EXPECT_FALSE(wait(member).has_value());
    // Gives a second attempt time to show up before the requests are counted again.
    QTest::qWait(50);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedConnections() == 1; }, 60000));
}

}  // namespace
}  // namespace reelvane::thesession_import
