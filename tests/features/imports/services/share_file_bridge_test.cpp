/*
 * Runs the bridge that passes .reelvane files between the program and its host, with a fake plugin
 * standing in for the host. Announcements go out through a second channel object on the same
 * messenger, reach the handler that initialize() sets, and come out as the incoming signal. While
 * nobody is connected to that signal the bridge holds the files and hands them over later from the
 * event loop, so the tests drain events before they count. The opposite direction, share() and
 * takePendingImport(), is awaited against answers queued on the fake plugin. File-name cleaning is
 * a static function and is tested without any channel.
 */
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

// One row of the name table. The first field also becomes the suffix of the test's name, so it
// must be unique and hold nothing but letters, digits and underscores.
struct SafeNameCase {
    const char* name;
    QString given;
    QString expected;
};

class SafeFilenameTest : public ::testing::TestWithParam<SafeNameCase> {};

TEST_P(SafeFilenameTest, GivesANameEveryFileSystemTakes) {
    EXPECT_EQ(ShareFileBridge::safeFilename(GetParam().given), GetParam().expected);
}

// A refused character turns into one underscore and inner spaces stay, so "Reels: A/B" gives
// "Reels_ A_B". Two spaces trim to nothing and fall back to "ReelVane". The extension is compared
// without regard to case, which is why "Set.REELVANE" gets no second one. In the last row the
// space after \x1b is needed: C is a hex digit and would otherwise be read as part of the escape.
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
    // The limit counts UTF-8 bytes and includes the extension. The nine bytes of ".reelvane" leave
    // 246, which is 82 characters of three bytes, so this name fills all 255.
    EXPECT_LE(name.toUtf8().size(), 255);
    // Dropping a three-byte character that does not fit wastes two bytes at most, so a shorter
    // result would mean that too much was cut.
    EXPECT_GE(name.toUtf8().size(), 255 - 2) << "cut at the last whole character";
    EXPECT_TRUE(name.endsWith(QStringLiteral(".reelvane")));
    // A cut inside a character's bytes would show up here, since decoding the broken sequence
    // yields the replacement character.
    EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));
    // Nine is the length of ".reelvane"; what stands before it must be the original character
    // throughout.
    EXPECT_EQ(name.chopped(9), QString(name.size() - 9, QChar(0x91CC)));

    // An extension the name already has is kept, not doubled, when the rest is cut.
    const QString withExtension = ShareFileBridge::safeFilename(QString(300, u'a') + ".ReelVane");
    // 255 less the nine bytes of the extension leaves room for 246 one-byte letters, and the
    // extension's own capitals survive the cut.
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

    // Must stay the first member: host and bridge are built from its messenger, and members are
    // destroyed in reverse order, so both are gone before it.
    testing::FakePluginChannels fake;
    channels::MethodChannel host{fake.messenger, kFakeFilesChannel};
    ShareFileBridge bridge{fake.messenger};
};

TEST_F(ShareFileBridgeTest, AnAnnouncementReachesIncomingOnceTheBridgeIsInitialised) {
    // The spy counts as a receiver, so nothing in this test is held back for later.
    QSignalSpy spy(&bridge, &ShareFileBridge::incoming);
    const EncodableValue file = ArgumentMap({{"name", "a.reelvane"}, {"content", "{}"}});
    announce(file);
    EXPECT_EQ(spy.count(), 0);  // no handler yet
    bridge.initialize();
    // A second call must change nothing. The count of one below shows that the file is not
    // delivered twice, and also that the announcement made before initialisation was dropped, not
    // queued.
    bridge.initialize();
    announce(file);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<IncomingReelVaneFile>(),
              (IncomingReelVaneFile{.content = "{}", .name = "a.reelvane"}));
}

TEST_F(ShareFileBridgeTest, AnnouncementsWithNobodyListeningWaitForTheFirstReceiverInOrder) {
    // The start-up page shows: nobody is connected yet. Every file is kept, oldest first.
    bridge.initialize();
    announce(ArgumentMap({{"name", "a.reelvane"}, {"content", "first"}}));
    // A failed read takes its place in the same queue as the files with content, so the order
    // holds across both kinds.
    announce(ArgumentMap({{"name", "b.reelvane"}, {"error", "missing"}, {"path", "/x/b.reelvane"}}));
    announce(ArgumentMap({{"name", "c.reelvane"}, {"content", "third"}}));
    EXPECT_TRUE(bridge.holdsFile());
    // The home shell connects; the kept files follow from the event loop, in order, once.
    QSignalSpy spy(&bridge, &ShareFileBridge::incoming);
    // Connecting by itself emits nothing. The held files wait for the next turn of the event loop,
    // so a receiver is not called in the middle of its own connect.
    EXPECT_EQ(spy.count(), 0);
    DrainEvents();
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).value<IncomingReelVaneFile>(),
              (IncomingReelVaneFile{.content = "first", .name = "a.reelvane"}));
    EXPECT_EQ(spy.at(1).at(0).value<IncomingReelVaneFile>(),
              (IncomingReelVaneFile{.name = "b.reelvane",
                                    .path = "/x/b.reelvane",
                                    .readFailure = ShareFileReadFailure::missing}));
    EXPECT_EQ(spy.at(2).at(0).value<IncomingReelVaneFile>(),
              (IncomingReelVaneFile{.content = "third", .name = "c.reelvane"}));
    EXPECT_FALSE(bridge.holdsFile());
    // A receiver that comes after the hand-over gets no replay, because the queue was emptied by
    // the first one.
    QSignalSpy later(&bridge, &ShareFileBridge::incoming);
    DrainEvents();
    EXPECT_EQ(later.count(), 0);
    // With a receiver, files pass straight on.
    announce(ArgumentMap({{"name", "d.reelvane"}, {"content", "fourth"}}));
    EXPECT_EQ(spy.count(), 4);
    EXPECT_FALSE(bridge.holdsFile());
}

// A file the host could not read comes with why and where: the user is told of it.
TEST_F(ShareFileBridgeTest, AFileTheHostCouldNotReadComesWithItsReasonAndPath) {
    bridge.initialize();
    QSignalSpy spy(&bridge, &ShareFileBridge::incoming);
    const struct {
        const char* error;
        ShareFileReadFailure failure;
    } cases[] = {{"missing", ShareFileReadFailure::missing},
                 {"not_a_file", ShareFileReadFailure::notAFile},
                 {"unreadable", ShareFileReadFailure::unreadable},
                 {"a word of a later host", ShareFileReadFailure::unreadable}};
    // The last row is a word the bridge does not know; it falls back to unreadable, so the user
    // still hears of the file.
    for (const auto& c : cases) {
        announce(ArgumentMap({{"name", "x.reelvane"}, {"path", "/d/x.reelvane"}, {"error", c.error}}));
        // Stops the test before takeLast() is called on an empty list.
        ASSERT_FALSE(spy.isEmpty()) << c.error;
        // Taking the signal out leaves the spy empty after each round; the counts of one and zero
        // further down rely on that.
        EXPECT_EQ(spy.takeLast().at(0).value<IncomingReelVaneFile>(),
                  (IncomingReelVaneFile{
                      .name = "x.reelvane", .path = "/d/x.reelvane", .readFailure = c.failure}))
            << c.error;
    }
    // Without a path the name alone is told; without a name, or with an error that is no
    // text, it is nothing.
    announce(ArgumentMap({{"name", "x.reelvane"}, {"error", "missing"}}));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeLast().at(0).value<IncomingReelVaneFile>(),
              (IncomingReelVaneFile{.name = "x.reelvane",
                                    .readFailure = ShareFileReadFailure::missing}));
    announce(ArgumentMap({{"path", "/d/x.reelvane"}, {"error", "missing"}}));
    announce(ArgumentMap({{"name", "x.reelvane"}, {"error", 2}}));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ShareFileBridgeTest, MalformedAnnouncementsAndOtherMethodsEmitNothing) {
    bridge.initialize();
    QSignalSpy spy(&bridge, &ShareFileBridge::incoming);
    // In turn: a name that is a number, no content at all, content that is null, arguments that
    // are no map, and a good file under another method name.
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
    // One byte past the limit is the smallest size that counts as too large.
    announce(ArgumentMap({{"name", "big.reelvane"}, {"size", limit + 1}}));
    // The same kind of size held as a 32-bit integer; both integer widths have to be understood.
    announce(ArgumentMap({{"name", "big.reelvane"}, {"size", std::int32_t{2000000000}}}));
    ASSERT_EQ(spy.count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(spy.at(i).at(0).value<IncomingReelVaneFile>(),
                  (IncomingReelVaneFile{.content = {}, .tooLarge = true, .name = "big.reelvane"}));
    }
    // The limit itself is still readable, so it is refused as an announcement by size, as are a
    // negative number, a text and a floating-point value, even where 6000000 is meant.
    for (const EncodableValue& size : {EncodableValue(limit), EncodableValue(std::int64_t{-1}),
                                       EncodableValue("6000000"), EncodableValue(6e6)}) {
        announce(ArgumentMap({{"name", "big.reelvane"}, {"size", size}}));
    }
    announce(ArgumentMap({{"name", 3}, {"size", limit + 1}}));
    // A content key that is present but null makes the announcement malformed; the size beside it
    // does not rescue it.
    announce(ArgumentMap({{"name", "a.reelvane"}, {"content", EncodableValue()}, {"size", limit + 1}}));
    // Still the two from the start of the test: none of the later announcements added a signal.
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ShareFileBridgeTest, ShareSendsTheSafeNameAndPassesErrorsOn) {
    Await(bridge.share("{\"kind\":\"set\"}", "Reels: A/B"));
    const auto calls = fake.plugin.callsOf("shareReelVane");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, ArgumentMap({{"filename", "Reels_ A_B.reelvane"},
                                               {"content", "{\"kind\":\"set\"}"}}));
    // No test step called initialize(), so share() must have done it on its own.
    EXPECT_TRUE(bridge.initialized());

    // The queued answer serves a single call. The host's error reply surfaces as a ChannelError,
    // while a channel with no handler, as set up next, gives a MissingPluginError.
    fake.plugin.answerOnce(kFakeFilesChannel, "shareReelVane",
                           MethodResponse::error("save_failed", "disk full"));
    EXPECT_THROW(Await(bridge.share("{}", "x")), platform::ChannelError);
    fake.plugin.removeHandler(kFakeFilesChannel);
    EXPECT_THROW(Await(bridge.share("{}", "x")), platform::MissingPluginError);
}

TEST_F(ShareFileBridgeTest, TakePendingImportKeepsTheContentAndTheName) {
    fake.plugin.answerOnce(kFakeFilesChannel, "takePendingReelVaneImport",
                           MethodResponse::success(
                               ArgumentMap({{"name", "b.reelvane"}, {"content", "text"}})));
    EXPECT_EQ(Await(bridge.takePendingImport()),
              (IncomingReelVaneFile{.content = "text", .name = "b.reelvane"}));
    // The queued answer is used up, so the second call finds nothing pending and gives an empty
    // optional.
    EXPECT_EQ(Await(bridge.takePendingImport()), std::nullopt);
    fake.plugin.removeHandler(kFakeFilesChannel);
    // Unlike share(), asking for a pending import on a host without a handler is no error; it
    // reads as nothing waiting.
    EXPECT_EQ(Await(bridge.takePendingImport()), std::nullopt);
}

}  // namespace
}  // namespace reelvane::imports
