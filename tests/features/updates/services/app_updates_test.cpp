/*
 * Runs update checks against a scripted local HTTP server, an in-memory preference store and a
 * clock moved by hand, so that throttling, stamps and error texts can be asserted exactly. The
 * fixture builds a new AppUpdates for nearly every call, so what one check leaves for the next has
 * to pass through the shared preferences. A reply is scripted before the check that should receive
 * it, and the server's list of requests shows whether the network was touched. Decoding is also
 * tested alone, from text to an offer, to nothing or to a FormatException. The last group follows
 * the stored release that decides which release notes are pending.
 */
#include "features/updates/services/app_updates.h"

#include <QTest>
#include <gtest/gtest.h>

#include "core/concurrency/fake_time.h"
#include "core/config/in_memory_preference_store.h"
#include "core/config/preference_keys.h"
#include "support/local_http_server.h"

namespace reelvane::updates {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::LocalServerManager;
using testing::ScriptedReply;

// The manifest is asked from the www host of this domain, and a download link is accepted on the
// www host or the bare domain.
const QString kDomain = QStringLiteral("corvan.example");
const QString kLastCheck = QString::fromLatin1(config::keys::lastSuccessfulUpdateCheck);
const QString kSeen = QString::fromLatin1(config::keys::seenDownload);
const QString kLastOpened = QString::fromLatin1(config::keys::lastOpenedRelease);
// Offers are judged against this release, version before build: 1.0.4 build 271 is newer, while
// 1.0.3 build 999 is older. In the preferences it reads "1.0.4+270".
constexpr AppRelease kInstalled(1, 0, 4, 270);
// Milliseconds since the epoch, the unit in which the last check is stored, so stamps can be
// compared with sums such as kStart + 5000.
constexpr std::int64_t kStart = 1'780'000'000'000;

// Version and build go into the JSON as they stand, so the caller chooses their type: R"("1.0.5")"
// gives a string and a bare 1.0 gives a number. The URL gets its quotes here and is therefore a
// string in each manifest built this way.
QByteArray manifest(const QByteArray& version, const QByteArray& build,
                    const QByteArray& url = "https://www.corvan.example/download") {
    // The Windows entry is a decoy. Reading the wrong platform would offer 9.9.9 and fail the
    // tests that expect the Linux release.
    return R"({"schema_version":1,"platforms":{"windows":{"version":"9.9.9","build":1,)"
           R"("download_url":"https://www.corvan.example/w"},"linux":{"version":)" +
           version + R"(,"build":)" + build + R"(,"download_url":")" + url + R"("}}})";
}

// Both members stay empty when a check ends normally without an offer; the error is filled only
// when the future carried an exception.
struct Outcome {
    std::optional<UpdateOffer> offer;
    std::optional<std::string> error;
};

class AppUpdatesTest : public ::testing::Test {
protected:
    // Each call gives a fresh instance on the same preferences and clock. The factory holds the
    // port by value, since the local variable is gone by the time a check asks for a network
    // manager.
    AppUpdates updates(const QString& domain = kDomain) {
        const quint16 port = server.port();
        AppUpdates result(preferences, time,
                          [port] { return std::make_unique<LocalServerManager>(port); }, domain);
        platform::HttpLimits limits = AppUpdates::defaultLimits();
        // Ends the case of the silent server after 400 ms, well inside the 5000 ms that run()
        // waits.
        limits.overall = 400ms;
        result.setLimits(limits);
        return result;
    }

    Outcome run(QFuture<std::optional<UpdateOffer>> future) {
        // qWaitFor keeps the event loop turning, which Qt's network classes need in order to
        // deliver a reply; a plain blocking wait would stall them.
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
        try {
            // result() rethrows an exception stored in the future, and that is how a failed check
            // reaches the handler below.
            return {future.result(), std::nullopt};
        } catch (const std::exception& error) {
            return {std::nullopt, error.what()};
        }
    }

    Outcome check(bool automatic, const QString& domain = kDomain) {
        // The temporary AppUpdates lives until the whole expression is done, so it outlasts the
        // wait inside run(). Storing only the future in a separate statement would destroy the
        // instance while its check is still under way.
        return run(updates(domain).check(kInstalled, automatic));
    }

    config::InMemoryPreferenceStore preferences;
    concurrency::FakeTime time{QDateTime::fromMSecsSinceEpoch(kStart, Qt::UTC)};
    LocalHttpServer server;
};

// A manual check leaves no stamp behind, so it does not put off the next automatic one.
TEST_F(AppUpdatesTest, AManualCheckAsksForTheManifestAndStoresNothing) {
    server.script(ScriptedReply::with(200, manifest(R"("1.0.5")", "300")));
    const Outcome outcome = check(false);
    ASSERT_TRUE(outcome.offer.has_value()) << outcome.error.value_or("");
    EXPECT_EQ(outcome.offer->release, AppRelease(1, 0, 5, 300));
    EXPECT_EQ(outcome.offer->downloadPage, QUrl(QStringLiteral("https://www.corvan.example/download")));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/apps/reelvane/latest.json");
    EXPECT_EQ(server.requests()[0].header("accept"), "application/json");
    EXPECT_EQ(preferences.writeCount(), 0);
    EXPECT_EQ(updates().manifest(),
              QUrl(QStringLiteral("https://www.corvan.example/apps/reelvane/latest.json")));
}

TEST_F(AppUpdatesTest, TheAutomaticCheckAsksAtMostOnceADay) {
    preferences.set(kLastCheck, kStart);
    // One minute short of a day: the check has to end with no offer and without a request.
    time.advanceBy(24h - 1min);
    EXPECT_FALSE(check(true).offer.has_value());
    EXPECT_TRUE(server.requests().empty());

    // Now exactly 24 hours have passed since the stamp, which shows that the limit itself already
    // allows a new check.
    time.advanceBy(1min);
    server.script(ScriptedReply::with(200, manifest(R"("1.0.4")", "270")));
    const Outcome same = check(true);
    EXPECT_FALSE(same.offer.has_value());
    EXPECT_FALSE(same.error.has_value());
    EXPECT_EQ(server.requests().size(), 1u);
    // The installed release itself is no offer, and the day starts again.
    EXPECT_EQ(preferences.getInt(kLastCheck), kStart + 24 * 3600 * 1000);
}

// The stamp lies an hour ahead, so the time elapsed is minus one hour. Tested only for being less
// than a day, it would hold the check off for another 25 hours.
TEST_F(AppUpdatesTest, AStampInTheFutureDoesNotHoldTheCheckOff) {
    preferences.set(kLastCheck, kStart + 3600 * 1000);
    server.script(ScriptedReply::with(200, manifest(R"("1.0.5")", "300")));
    EXPECT_TRUE(check(true).offer.has_value());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AppUpdatesTest, TheReleaseLastOfferedIsNotOfferedAgainAutomatically) {
    // Stored form of a release: version, plus sign, build. The manifest below names the same one.
    preferences.set(kSeen, QStringLiteral("1.0.5+300"));
    server.script(ScriptedReply::with(200, manifest(R"("1.0.5")", "300")));
    EXPECT_FALSE(check(true).offer.has_value());
    // An answer that leads to no offer still counts as a completed check, so the stamp is written
    // at once.
    EXPECT_EQ(preferences.getInt(kLastCheck), kStart);

    // A newer one is offered, and nothing is stamped until it is acknowledged.
    preferences.remove(kLastCheck);
    // The stamp had to be removed first: it equals the present time of the clock and would have
    // stopped this check before its request.
    server.script(ScriptedReply::with(200, manifest(R"("1.0.6")", "310")));
    const Outcome newer = check(true);
    ASSERT_TRUE(newer.offer.has_value());
    EXPECT_FALSE(preferences.contains(kLastCheck));

    // Moving the clock tells the two moments apart: the stamp must be kStart + 5000, the time of
    // the acknowledgement, and not kStart, the time of the check.
    time.advanceBy(5s);
    const QFuture<void> acknowledged = updates().acknowledgeDownload(newer.offer->release);
    EXPECT_TRUE(acknowledged.isFinished());
    EXPECT_EQ(preferences.getString(kSeen), QStringLiteral("1.0.6+310"));
    EXPECT_EQ(preferences.getInt(kLastCheck), kStart + 5000);
}

// Both records that would silence an automatic check are set, the seen release and a stamp of this
// very moment, and a manual check passes over both.
TEST_F(AppUpdatesTest, AManualCheckStillOffersTheReleaseSeenBefore) {
    preferences.set(kSeen, QStringLiteral("1.0.5+300"));
    preferences.set(kLastCheck, kStart);
    // Taken after the two calls above, so that only a write by the check itself can make the
    // counts differ.
    const int writes = preferences.writeCount();
    server.script(ScriptedReply::with(200, manifest(R"("1.0.5")", "300")));
    EXPECT_TRUE(check(false).offer.has_value());
    EXPECT_EQ(preferences.writeCount(), writes);
}

// An empty error means that some error must be reported but its wording is left open.
struct TransportCase {
    const char* name;
    ScriptedReply reply;
    const char* error;
};

class AppUpdatesTransportTest : public AppUpdatesTest,
                                public ::testing::WithParamInterface<TransportCase> {};

TEST_P(AppUpdatesTransportTest, AFailedCheckChangesNoPreference) {
    server.script(GetParam().reply);
    // This good reply is bait. A retry or a followed redirect would receive it and produce an
    // offer, so its being left unused proves that one failure ends the check.
    server.script(ScriptedReply::with(200, manifest(R"("1.0.5")", "300")));
    const Outcome outcome = check(true);
    EXPECT_FALSE(outcome.offer.has_value());
    ASSERT_TRUE(outcome.error.has_value());
    if (GetParam().error[0] != '\0') {
        EXPECT_EQ(*outcome.error, GetParam().error);
    }
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(preferences.writeCount(), 0);
    // The check also has to let go of its connection. The wait is needed because the server may
    // notice the close only after the check has finished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedConnections() == 1; }, 2000));
}

// The target is on the site's own www host, so the refusal concerns redirects as such and not a
// foreign address.
ScriptedReply redirect() {
    return ScriptedReply::with(301, {}, {{"Location", "https://www.corvan.example/other.json"}});
}

// Fills a valid manifest with trailing blanks, which JSON allows, so that size is the only thing
// that can make it fail. Chunked transfer announces no total length, so the limit has to be
// applied to the bytes as they arrive. The size must not be smaller than the manifest itself.
ScriptedReply padded(qsizetype size) {
    QByteArray body = manifest(R"("1.0.5")", "300");
    body += QByteArray(size - body.size(), ' ');
    ScriptedReply reply = ScriptedReply::with(200, body);
    reply.chunked = true;
    reply.chunkSize = 4096;
    return reply;
}

// 65537 is one byte over the limit, and the test after this list covers 65536. The byte 0xff never
// occurs in valid UTF-8. The last case arrives intact and fails only in decoding, which shows that
// such an error leaves the preferences alone as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppUpdatesTransportTest,
    ::testing::Values(
        TransportCase{"Redirect", redirect(), "Release manifest unavailable."},
        TransportCase{"ServerError", ScriptedReply::with(503), "Release manifest unavailable."},
        TransportCase{"TooLarge", padded(65537), "Release manifest is too large."},
        TransportCase{"MalformedUtf8", ScriptedReply::with(200, "{\"x\":\"\xff\"}"), ""},
        TransportCase{"NotJson", ScriptedReply::with(200, "<html>"), ""},
        TransportCase{"Silent", ScriptedReply::silence(), ""},
        TransportCase{"Unsupported", ScriptedReply::with(200, R"({"schema_version":2,"platforms":{}})"),
                      "Unsupported release manifest."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppUpdatesTest, AManifestOfExactlyTheLimitIsRead) {
    server.script(padded(65536));
    EXPECT_TRUE(check(false).offer.has_value());
}

// Both domains give the same error as a failed download, but before any request is made.
TEST_F(AppUpdatesTest, WithoutARealSiteNothingIsAsked) {
    for (const QString& domain : {QString(), QStringLiteral("reelvane.example")}) {
        const Outcome outcome = check(false, domain);
        EXPECT_EQ(outcome.error, std::optional<std::string>("Release manifest unavailable."));
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AppUpdatesTest, TheManualCheckNeedsAKnownInstalledRelease) {
    // A named instance, because setPackageInfo() changes this object and a second call of
    // updates() would not have the change.
    AppUpdates unknown = updates();
    unknown.setPackageInfo([] { return QtFuture::makeReadyFuture(platform::PackageInfo::unknown()); });
    EXPECT_EQ(run(unknown.checkInstalled()).error,
              std::optional<std::string>("Unknown installed version."));

    AppUpdates known = updates();
    known.setPackageInfo([] {
        return QtFuture::makeReadyFuture(platform::PackageInfo{QStringLiteral("1.0.4"), QStringLiteral("270")});
    });
    // Same version, build 271 against 270: the higher build alone is enough for an offer.
    server.script(ScriptedReply::with(200, manifest(R"("1.0.4")", "271")));
    EXPECT_EQ(run(known.checkInstalled()).offer->release, AppRelease(1, 0, 4, 271));
}

struct ManifestCase {
    const char* name;
    QByteArray text;
    const char* error;  // empty: none is offered without an error
};

class DecodeManifestTest : public ::testing::TestWithParam<ManifestCase> {};

// A case with an empty error must return normally and without an offer. A case with a text must
// throw: if decoding returns instead, the comparison with "" fails. Exceptions of other types are
// not caught and fail the test.
TEST_P(DecodeManifestTest, RefusesWhatItCannotUse) {
    try {
        const auto offer = AppUpdates::decodeManifest(QString::fromUtf8(GetParam().text), kInstalled, kDomain);
        EXPECT_STREQ(GetParam().error, "");
        EXPECT_FALSE(offer.has_value());
    } catch (const FormatException& error) {
        EXPECT_STREQ(error.what(), GetParam().error);
    }
}

// A missing entry or a wrong JSON type gives "Invalid release entry."; a value of the right type
// that cannot be used gives the URL message. 270.0 is refused although it equals 270.
// 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer. OtherHost begins with
// the site's name and SubdomainOfSite ends with it, so neither a prefix nor a suffix test of the
// host would do.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeManifestTest,
    ::testing::Values(
        ManifestCase{"BuildAsReal", manifest(R"("1.0.5")", "270.0"), "Invalid release entry."},
        ManifestCase{"VersionAsNumber", manifest("1.0", "270"), "Invalid release entry."},
        ManifestCase{"UrlAsNumber", R"({"schema_version":1,"platforms":{"linux":{"version":"1.0.5","build":1,"download_url":3}}})", "Invalid release entry."},
        ManifestCase{"NoLinuxEntry", R"({"schema_version":1,"platforms":{"windows":{"version":"1.0.5","build":300,"download_url":"https://www.corvan.example/"}}})", "Invalid release entry."},
        ManifestCase{"BuildZero", manifest(R"("1.0.5")", "0"), "Invalid release or download URL."},
        ManifestCase{"BuildNegative", manifest(R"("1.0.5")", "-2"), "Invalid release or download URL."},
        ManifestCase{"BuildTooLong", manifest(R"("1.0.5")", "18446744073709551615"), "Invalid release or download URL."},
        ManifestCase{"VersionWithBlank", manifest(R"(" 1.0.5")", "3"), "Invalid release or download URL."},
        ManifestCase{"Port8443", manifest(R"("1.0.5")", "300", "https://www.corvan.example:8443/d"), "Invalid release or download URL."},
        ManifestCase{"UserInformation", manifest(R"("1.0.5")", "300", "https://me@www.corvan.example/d"), "Invalid release or download URL."},
        ManifestCase{"PlainHttp", manifest(R"("1.0.5")", "300", "http://www.corvan.example/d"), "Invalid release or download URL."},
        ManifestCase{"OtherHost", manifest(R"("1.0.5")", "300", "https://www.corvan.example.evil.test/d"), "Invalid release or download URL."},
        ManifestCase{"SubdomainOfSite", manifest(R"("1.0.5")", "300", "https://cdn.corvan.example/d"), "Invalid release or download URL."},
        ManifestCase{"NoUrl", manifest(R"("1.0.5")", "300", ""), "Invalid release or download URL."},
        ManifestCase{"SchemaTwo", R"({"schema_version":2,"platforms":{}})", "Unsupported release manifest."},
        ManifestCase{"SchemaText", R"({"schema_version":"1","platforms":{}})", "Unsupported release manifest."},
        ManifestCase{"PlatformsList", R"({"schema_version":1,"platforms":[]})", "Unsupported release manifest."},
        ManifestCase{"NotAnObject", "[1]", "Unsupported release manifest."},
        ManifestCase{"TheInstalledRelease", manifest(R"("1.0.4")", "270"), ""},
        ManifestCase{"AnOlderRelease", manifest(R"("1.0.3")", "999"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeManifestHostTest, TheBareDomainAndTheDefaultPortAreAccepted) {
    // Host names ignore case and 443 is the default port of https, so the second address names the
    // www host; its query does no harm.
    for (const QByteArray& url : {QByteArray("https://corvan.example/d"),
                                  QByteArray("https://WWW.Corvan.Example:443/d?x=1")}) {
        const auto offer = AppUpdates::decodeManifest(QString::fromUtf8(manifest(R"("1.0.5")", "300", url)),
                                                      kInstalled, kDomain);
        ASSERT_TRUE(offer.has_value()) << url.constData();
        EXPECT_EQ(offer->release, AppRelease(1, 0, 5, 300));
    }
    // Two hundred brackets that are never closed: the parser's failure has to come out as the same
    // exception type as the other refusals.
    EXPECT_THROW(AppUpdates::decodeManifest(QString(200, QLatin1Char('[')), kInstalled, kDomain),
                 FormatException);
}

// ---- Release notes' bookkeeping -----------------------------------------------------------

class PendingNotesTest : public AppUpdatesTest {
protected:
    // The future must be finished on return, since no event loop runs here to complete it later.
    std::optional<NotesRange> pending(const AppRelease& installed, bool existingUser) {
        QFuture<std::optional<NotesRange>> future = updates().pendingNotes(installed, existingUser);
        EXPECT_TRUE(future.isFinished());
        return future.result();
    }
};

// With nothing to show, the installed release is stored without an acknowledgement. The second
// call then finds it equal to the installed one.
TEST_F(PendingNotesTest, ANewUserSeesNoNotesAndTheReleaseIsStored) {
    EXPECT_FALSE(pending(kInstalled, false).has_value());
    EXPECT_EQ(preferences.getString(kLastOpened), QStringLiteral("1.0.4+270"));
    EXPECT_FALSE(pending(kInstalled, false).has_value());
}

TEST_F(PendingNotesTest, AnEarlierUserWithoutTheKeySeesTheNotesSinceTheFirstDesktopRelease) {
    EXPECT_EQ(pending(kInstalled, true), (NotesRange{release_notes::k102, kInstalled}));
    // Asking for the range stores nothing. Until acknowledgeNotes() is called, the same notes stay
    // pending.
    EXPECT_FALSE(preferences.contains(kLastOpened));
    EXPECT_TRUE(updates().acknowledgeNotes(kInstalled).isFinished());
    EXPECT_EQ(preferences.getString(kLastOpened), QStringLiteral("1.0.4+270"));
    EXPECT_FALSE(pending(kInstalled, true).has_value());

    preferences.remove(kLastOpened);
    // Here the range would begin and end at 1.0.2, so there is nothing to show, and the release is
    // stored directly as for a new user.
    EXPECT_FALSE(pending(release_notes::k102, true).has_value());
    EXPECT_EQ(preferences.getString(kLastOpened), QStringLiteral("1.0.2+139"));
}

TEST_F(PendingNotesTest, AnUpgradeGivesTheRangeAndTheStoredReleaseOnlyMovesForward) {
    preferences.set(kLastOpened, QStringLiteral("1.0.3+220"));
    EXPECT_EQ(pending(kInstalled, true), (NotesRange{release_notes::k103, kInstalled}));
    updates().acknowledgeNotes(kInstalled);
    // Acknowledging the older 1.0.3 after 1.0.4 must not lower the stored value, or the notes
    // would appear again.
    updates().acknowledgeNotes(release_notes::k103);
    EXPECT_EQ(preferences.getString(kLastOpened), QStringLiteral("1.0.4+270"));

    // An unreadable stored value counts as none.
    preferences.set(kLastOpened, QStringLiteral("garbage"));
    EXPECT_FALSE(pending(kInstalled, false).has_value());
    EXPECT_EQ(preferences.getString(kLastOpened), QStringLiteral("1.0.4+270"));
}

}  // namespace
}  // namespace reelvane::updates
