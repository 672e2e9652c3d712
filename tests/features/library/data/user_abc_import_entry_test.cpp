/*
 * Checks how a pasted ABC text and its form fields are compiled into a tune with a playback map,
 * and which input is refused with which message. The tests start from one valid request and change
 * only what a case needs. The stored record made from a compiled tune is fed back into the
 * compiler, which ties the two entry points together. Length is tried on both sides of the limit,
 * because new text is bound by it while a stored record is not.
 */
#include "features/library/data/user_abc_import.h"

#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/domain/tune.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace reelvane::library {
namespace {

const QString kSource = "T:Pasted title\nM:6/8\nK:G\n|:GAB dBG:|\n";

UserAbcCompileRequest request() {
    return {.assetPath = "user-abc/0a1b.abc",
            .source = kSource,
            .title = " The Tune ",
            .rhythm = "double  jig",
            .meter = "6/8",
            .key = "G"};
}

TEST(UserAbcImportCompileTest, BuildsTheUserTuneAndItsMap) {
    const CompiledUserAbc compiled = UserAbcImport::compile(request());
    const Tune& tune = compiled.tune();
    // Form values replace the pasted header: the title is trimmed, and "double  jig" loses its
    // extra blank and gains capitals. The X: and L: lines that the paste lacks are filled in, and
    // the body stays as it was.
    EXPECT_EQ(tune.abc(),
              QString("X:1\nT:The Tune\nR:Double Jig\nM:6/8\nL:1/8\nK:G\n|:GAB dBG:|\n"));
    EXPECT_EQ(tune.title(), QString("The Tune"));
    EXPECT_EQ(tune.rhythm(), QString("Double Jig"));
    EXPECT_EQ(tune.referenceNumber(), QString("1"));
    EXPECT_EQ(tune.playbackPath(), QString("user-abc/0a1b.abc.playback"));
    EXPECT_EQ(tune.source(), QString("用户导入"));
    EXPECT_EQ(tune.abcIndex(), 0);
    EXPECT_TRUE(tune.abcHash().isEmpty());
    EXPECT_EQ(compiled.playback()["source_abc"], tune.abc().toStdString());
    // The body has six notes and the repeat plays them twice, hence 12 events.
    EXPECT_EQ(compiled.playback()["events"].size(), 12u);
}

TEST(UserAbcImportCompileTest, StoredReferenceWinsAndEmptyRhythmIsUnknown) {
    UserAbcCompileRequest r = request();
    r.source = "X:7\n" + kSource;
    r.rhythm = "  ";
    r.storedReference = "12";
    const Tune tune = UserAbcImport::compile(r).tune();
    // The stored reference decides referenceNumber() alone. The X:7 line stays in the text, so the
    // two can differ.
    EXPECT_EQ(tune.referenceNumber(), QString("12"));
    EXPECT_EQ(tune.rhythm(), QString("Unknown"));
    EXPECT_TRUE(tune.abc().startsWith(QLatin1String("X:7\n")));
}

TEST(UserAbcImportCompileTest, StoredRecordRoundTrip) {
    const Tune first = UserAbcImport::compile(request()).tune();
    const CompiledUserAbc again =
        UserAbcImport::compileStoredRecord(UserAbcImport::storedRecord(first));
    EXPECT_EQ(again.tune(), first);

    nlohmann::ordered_json broken = UserAbcImport::storedRecord(first);
    // A record that lacks one member raises a TypeError; no default is put in its place.
    broken.erase("key");
    EXPECT_THROW(UserAbcImport::compileStoredRecord(broken), TypeError);
}

/// A tune whose stored text is `length` long: its header already in the stored order, padded
/// by a comment line (the body has a limit of its own, far below).
QString storedTextOfLength(qsizetype length) {
    // The head has 31 characters and the tail 19, so a length of 60 gets ten filler letters. The
    // length must be at least 50, or the fill count turns negative.
    const QString head = "X:1\nT:Long\nR:Reel\nM:4/4\nL:1/8\n%";
    const QString tail = "\nK:D\n|:DEFG ABcd:|\n";
    return head + QString(length - head.size() - tail.size(), u'x') + tail;
}

UserAbcCompileRequest longRequest(qsizetype length) {
    // The form fields repeat the header values of the text, so compiling leaves its length alone.
    // A different title here would move the result off the exact limit.
    return {.assetPath = "user-abc/long.abc",
            .source = storedTextOfLength(length),
            .title = "Long",
            .rhythm = "Reel",
            .meter = "4/4",
            .key = "D"};
}

TEST(UserAbcImportCompileTest, NewTextIsLimitedToWhatBackupsAndShareFilesCarry) {
    constexpr qsizetype limit = AbcCompileLimits::maxStoredAbcLength;
    const Tune atLimit = UserAbcImport::compile(longRequest(limit)).tune();
    EXPECT_EQ(atLimit.abc().size(), limit);
    EXPECT_NO_THROW(UserAbcImport::checkTextLength(storedTextOfLength(limit)));

    try {
        UserAbcImport::compile(longRequest(limit + 1));
        FAIL() << "accepted";
    } catch (const FormatException& error) {
        EXPECT_EQ(std::string(error.what()), AbcCompileLimits::textTooLongMessage);
    }
    EXPECT_THROW(UserAbcImport::checkTextLength(storedTextOfLength(limit + 1)), FormatException);
    // Blanks around the text are not part of it.
    EXPECT_NO_THROW(UserAbcImport::checkTextLength("\n\n" + storedTextOfLength(limit) + "  "));

    // A stored record from before the limit still recompiles.
    nlohmann::ordered_json record = UserAbcImport::storedRecord(atLimit);
    // The other members still describe the same tune, so the length is the only thing that sets
    // this record apart.
    record["abc"] = storedTextOfLength(limit + 100).toStdString();
    EXPECT_EQ(UserAbcImport::compileStoredRecord(record).tune().abc().size(), limit + 100);
}

struct EntryRefusal {
    std::string name;
    UserAbcCompileRequest request;
    std::string message;
};
void PrintTo(const EntryRefusal& c, std::ostream* out) { *out << c.name; }

// Takes a plain function pointer, so only lambdas without captures fit. Each change is applied to
// a fresh request, which keeps the cases independent of one another.
UserAbcCompileRequest with(void (*change)(UserAbcCompileRequest&)) {
    UserAbcCompileRequest r = request();
    change(r);
    return r;
}

class UserAbcImportRefusalTest : public testing::TestWithParam<EntryRefusal> {};

TEST_P(UserAbcImportRefusalTest, RefusesWithItsMessage) {
    try {
        UserAbcImport::compile(GetParam().request);
        // Without this a request that compiles would pass the test unnoticed, since the message is
        // compared only in the handler.
        FAIL() << "accepted";
    } catch (const FormatException& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, UserAbcImportRefusalTest,
    testing::Values(
        EntryRefusal{"InputCheckComesFirst",
                     with([](auto& r) { r.source = "X:1\n" + kSource + "X:2\n" + kSource; }),
                     "一次只能导入一首 ABC 曲谱。"},
        EntryRefusal{"BlankTitle", with([](auto& r) { r.title = "  "; }), "曲名不能为空。"},
        EntryRefusal{"FormMeter", with([](auto& r) { r.meter = "3/5"; }),
                     "拍号格式应类似 4/4 或 6/8。"},
        EntryRefusal{"HugeMeterTune", with([](auto& r) {
                         r.source = "X:1\nT:a\nM:23333331/8\nK:G\nB";
                         r.meter = "23333331/8";
                     }),
                     "第 3 行第 1 列的拍号“M:23333331/8”的小节超出了可以播放的长度（最多 64/4）。"},
        EntryRefusal{"HugeInlineMeter", with([](auto& r) { r.source += "[M:65/4] B|\n"; }),
                     "拍号格式应类似 4/4 或 6/8。"},
        EntryRefusal{"KeyH", with([](auto& r) { r.key = "H"; }), "调号必须以 A–G 开头。"},
        EntryRefusal{"EmptyKey", with([](auto& r) { r.key = " "; }), "调号必须以 A–G 开头。"},
        EntryRefusal{"RestsOnly", with([](auto& r) { r.source = "T:A\nM:6/8\nK:G\nz6|z6|\n"; }),
                     "没有可用于播放的 ABC 音符。"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace reelvane::library
