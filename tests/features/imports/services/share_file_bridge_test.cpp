#include "features/imports/services/share_file_bridge.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstdint>
#include <string>
#include <vector>

#include "channels/method_channel.h"
#include "channels/standard_method_codec.h"
#include "core/platform/channel_errors.h"
#include "features/sharing/data/share_decoder.h"
#include "support/recording_plugin.h"

namespace reelvane::imports {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResponse;
using testing::ArgumentMap;
using testing::Await;
using testing::DrainEvents;
using testing::kFakeFilesChannel;

struct SafeNameCase {
    const char* name;
    QString given;
    QString expected;
};

class SafeFilenameTest : public ::testing::TestWithParam<SafeNameCase> {};

TEST_P(SafeFilenameTest, GivesANameEveryFileSystemTakes) {
    EXPECT_EQ(ShareFileBridge::safeFilename(GetParam().given), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeFilenameTest,
    ::testing::Values(
        SafeNameCase{"ReservedCharacters", "Reels: A/B", "Reels_ A_B.reelvane"},
        SafeNameCase{"OnlySpaces", "  ", "ReelVane.reelvane"},
        SafeNameCase{"ExtensionKeepsItsCase", "Set.REELVANE", "Set.REELVANE"},
        SafeNameCase{"EveryRefusedCharacter", "a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h.reelvane"},
        SafeNameCase{"TrimmedAfterReplacing", " Jigs ", "Jigs.reelvane"},
        SafeNameCase{"NonLatinKept", "里尔 ✓", "里尔 ✓.reelvane"},
        SafeNameCase{"ControlCharacters", "Bell\a Esc\x1b Cr\r Lf\n Tab\t Del\x7f",
                     "Bell_ Esc_ Cr_ Lf_ Tab_ Del_.reelvane"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SafeFilenameLengthTest, ALongNameIsCutToTheByteLimitAtACharacterAndKeepsItsExtension) {
    // 256 code units (a set name's longest) of three-byte characters: 768 bytes.
    const QString name = ShareFileBridge::safeFilename(QString(256, QChar(0x91CC)));
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_GE(name.toUtf8().size(), 255 - 2) << "cut at the last whole character";
    EXPECT_TRUE(name.endsWith(QStringLiteral(".reelvane")));
    EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(name.chopped(9), QString(name.size() - 9, QChar(0x91CC)));

    // An extension the name already has is kept, not doubled, when the rest is cut.
    const QString withExtension = ShareFileBridge::safeFilename(QString(300, u'a') + ".ReelVane");
    EXPECT_EQ(withExtension, QString(246, u'a') + ".ReelVane");
}

class ShareFileBridgeTest : public ::testing::Test {
protected:
    /// Sends an announcement from the host's side and lets it arrive.
    void announce(const EncodableValue& arguments,
                  const std::string& method = ShareFileBridge::importAvailableMethod) {
        host.notifyApplication(method, arguments);
        DrainEvents();
    }

    testing::FakePluginChannels fake;
    channels::MethodChannel host{fake.messenger, kFakeFilesChannel};
    ShareFileBridge bridge{fake.messenger};
};

TEST_F(ShareFileBridgeTest, AnAnnouncementReachesIncomingOnceTheBridgeIsInitialised) {
    QSignalSpy spy(&bridge, &ShareFileBridge::incoming);
    const EncodableValue file = ArgumentMap({{"name", "a.reelvane"}, {"content", "{}"}});
    announce(file);
    EXPECT_EQ(spy.count(), 0);  // no handler yet
    bridge.initialize();
    bridge.initialize();
    announce(file);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<IncomingReelVaneFile>(), IncomingReelVaneFile{"{}"});
}

TEST_F(ShareFileBridgeTest, AnAnnouncementWithNobodyListeningWaitsForTheFirstReceiver) {
    // The start-up page shows: nobody is connected yet. A newer file replaces the older.
    bridge.initialize();
    announce(ArgumentMap({{"name", "a.reelvane"}, {"content", "first"}}));
    announce(ArgumentMap({{"name", "b.reelvane"}, {"content", "second"}}));
    EXPECT_TRUE(bridge.holdsFile());
    // The home shell connects; the kept file follows from the event loop, once.
    QSignalSpy spy(&bridge, &ShareFileBridge::incoming);
    EXPECT_EQ(spy.count(), 0);
    DrainEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<IncomingReelVaneFile>(), IncomingReelVaneFile{"second"});
    EXPECT_FALSE(bridge.holdsFile());
    QSignalSpy later(&bridge, &ShareFileBridge::incoming);
    DrainEvents();
    EXPECT_EQ(later.count(), 0);
    // With a receiver, files pass straight on.
    announce(ArgumentMap({{"name", "c.reelvane"}, {"content", "third"}}));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(bridge.holdsFile());
}

TEST_F(ShareFileBridgeTest, MalformedAnnouncementsAndOtherMethodsEmitNothing) {
    bridge.initialize();
    QSignalSpy spy(&bridge, &ShareFileBridge::incoming);
    announce(ArgumentMap({{"name", 3}, {"content", "{}"}}));
    announce(ArgumentMap({{"name", "a.reelvane"}}));
    announce(ArgumentMap({{"name", "a.reelvane"}, {"content", EncodableValue()}}));
    announce(EncodableValue("a.reelvane"));
    announce(ArgumentMap({{"name", "a.reelvane"}, {"content", "{}"}}), "somethingElse");
    EXPECT_EQ(spy.count(), 0);
}

// A file longer than the decoder reads is announced by its size alone, unread, and reaches the
// program as too large; a size the decoder would read, or one that is no integer, is nothing.
TEST_F(ShareFileBridgeTest, AFileAnnouncedByASizePastTheDecodersLimitComesAsTooLarge) {
    bridge.initialize();
    QSignalSpy spy(&bridge, &ShareFileBridge::incoming);
    const std::int64_t limit = sharing::ReelVaneShareDecoder::maxFileBytes;
    announce(ArgumentMap({{"name", "big.reelvane"}, {"size", limit + 1}}));
    announce(ArgumentMap({{"name", "big.reelvane"}, {"size", std::int32_t{2000000000}}}));
    ASSERT_EQ(spy.count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(spy.at(i).at(0).value<IncomingReelVaneFile>(),
                  (IncomingReelVaneFile{.content = {}, .tooLarge = true}));
    }
    for (const EncodableValue& size : {EncodableValue(limit), EncodableValue(std::int64_t{-1}),
                                       EncodableValue("6000000"), EncodableValue(6e6)}) {
        announce(ArgumentMap({{"name", "big.reelvane"}, {"size", size}}));
    }
    announce(ArgumentMap({{"name", 3}, {"size", limit + 1}}));
    announce(ArgumentMap({{"name", "a.reelvane"}, {"content", EncodableValue()}, {"size", limit + 1}}));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ShareFileBridgeTest, ShareSendsTheSafeNameAndPassesErrorsOn) {
    Await(bridge.share("{\"kind\":\"set\"}", "Reels: A/B"));
    const auto calls = fake.plugin.callsOf("shareReelVane");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, ArgumentMap({{"filename", "Reels_ A_B.reelvane"},
                                               {"content", "{\"kind\":\"set\"}"}}));
    EXPECT_TRUE(bridge.initialized());

    fake.plugin.answerOnce(kFakeFilesChannel, "shareReelVane",
                           MethodResponse::error("save_failed", "disk full"));
    EXPECT_THROW(Await(bridge.share("{}", "x")), platform::ChannelError);
    fake.plugin.removeHandler(kFakeFilesChannel);
    EXPECT_THROW(Await(bridge.share("{}", "x")), platform::MissingPluginError);
}

TEST_F(ShareFileBridgeTest, TakePendingImportKeepsOnlyTheContent) {
    fake.plugin.answerOnce(kFakeFilesChannel, "takePendingReelVaneImport",
                           MethodResponse::success(
                               ArgumentMap({{"name", "b.reelvane"}, {"content", "text"}})));
    EXPECT_EQ(Await(bridge.takePendingImport()), IncomingReelVaneFile{"text"});
    EXPECT_EQ(Await(bridge.takePendingImport()), std::nullopt);
    fake.plugin.removeHandler(kFakeFilesChannel);
    EXPECT_EQ(Await(bridge.takePendingImport()), std::nullopt);
}

}  // namespace
}  // namespace reelvane::imports
