// The controller's MP3 export on the recording fake plug-in: which take is rendered, the render
// request, progress and its poll, cancelling in either step, the guards and failures, playback
// paused around it, and `withPlaybackPaused`.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/playback/audio_export_cancellation.h"
#include "core/playback/audio_playback_controller.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_access.h"
#include "support/controller_harness.h"
#include "support/log_capture.h"
#include "support/playback_sets.h"

namespace reelvane::playback::controller_export_tests {
namespace {

using arrangement::ChannelProgramMap;
using arrangement::MidiAction;
using arrangement::PcArrangement;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResponse;
using set_builder::TradSet;
using Access = detail::ControllerAccess;

using testing::playbackTune;

// The programs 110 and 24 are the ones arrangement() maps to channels 0 and 1, so the scripted
// arrangement fits this set.
TradSet reels(const QString& name = QStringLiteral("Session"),
              std::vector<library::Tune> tunes = {playbackTune("x"), playbackTune("y")}) {
    TradSet::Fields fields = testing::setOf(std::move(tunes), 1);
    fields.storedName = name;
    fields.leadInstrumentProgram = 110;
    fields.accompanimentPrograms = {24};
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    return TradSet(fields);
}

/// Four seconds of a fiddle and a guitar; its tempo map retimed by a live change when asked.
PcArrangement arrangement(std::int64_t seed = 5, bool retimed = false) {
    std::vector<MidiAction> actions;
    // Eight notes 500 ms apart, one per quarter at 120 beats a minute, each sounding for 400 ms.
    // With the held note below this makes 16 + 2 = 18 actions, a number the event row check relies
    // on.
    for (int quarter = 0; quarter < 8; ++quarter) {
        actions.emplace_back(quarter * 500, 0, 67 + quarter % 3, true, 80);
        actions.emplace_back(quarter * 500 + 400, 0, 67 + quarter % 3, false, 0);
    }
    actions.emplace_back(0, 1, 43, true, 70);
    actions.emplace_back(3900, 1, 43, false, 0);
    // The held note's start at 0 was appended after the melody's last action at 3900, so the list
    // is out of time order until this sort.
    arrangement::sortActions(actions);
    audio::TempoMap tempo({audio::TempoSpan(0, 8, 120, 1, 4)}, 0);
    // Only the tempo map changes. The actions and the 4000 ms length keep their timing at 120, so
    // a retimed arrangement differs from a plain one with the same seed in its map alone.
    if (retimed) tempo = tempo.retimeAfter(audio::TempoMap({audio::TempoSpan(0, 8, 100, 1, 4)}, 0), 2);
    return PcArrangement(std::move(actions), ChannelProgramMap({{0, 110}, {1, 24}}), 4000, {}, {},
                         audio::PerformanceTimingMap({}), {}, tempo,
                         arrangement::TexturePlan({}, 0, QStringLiteral("natural")), seed);
}

/// A 16-bit stereo WAV file of `frames` frames of quiet noise.
void writeWav(const QString& path, int frames) {
    // Appends the lowest `bytes` bytes of the value, least significant first, as WAV headers and
    // samples require.
    const auto le = [](QByteArray& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    QByteArray wav("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus 4 bytes
    // per frame, so 100 frames give 436.
    le(wav, 36 + frames * 4, 4);
    wav += "WAVEfmt ";
    // The format chunk in field order: chunk length 16, PCM, two channels, the sample rate, bytes
    // per second (44,100 * 4), bytes per frame, bits per sample.
    for (const auto& [value, bytes] : std::vector<std::pair<std::uint32_t, int>>{
             {16, 4}, {1, 2}, {2, 2}, {44'100, 4}, {44'100 * 4, 4}, {4, 2}, {16, 2}})
        le(wav, value, bytes);
    wav += "data";
    le(wav, frames * 4, 4);
    // Unsigned: a long take's sample index times 7919 passes the range of int.
    for (int i = 0; i < frames * 2; ++i) le(wav, static_cast<std::uint32_t>(i) * 7919u % 512u, 2);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when `file` goes out of scope, so the whole WAV is on disk
    // before the caller answers the render.
    file.write(wav);
}

// The key has to be present and hold a string, because the result of find is used directly.
QString text(const EncodableValue& map, const char* key) {
    return QString::fromStdString(map.find(key)->get<std::string>());
}

// Runs one controller against the recording plug-in on fake time. A test starts an export, moves
// time until the render is requested, optionally holds and releases that request, and reads the
// result through outcome(). Recorded calls and progress values add up over a test, so a test with
// several exports has to count from earlier totals or clear them.
class ControllerExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness.prepareStarts());
        folder = harness.scratch.path() + QStringLiteral("/export");
        QDir().mkpath(folder);
        // A folder of its own inside the scratch directory, so exportFiles() lists what exports
        // left behind and nothing else.
        Access::setExportFolder(controller, folder);
        // The plug-in's render: a WAV file of `renderFrames` frames at the requested path.
        plugin().respondWith("renderAudioFile", [this](const EncodableValue& arguments) {
            const QString path = text(arguments, "outputPath");
            // renderFrames is read when the request arrives, so a test can change the length after
            // SetUp.
            writeWav(path, renderFrames);
            return MethodResponse::success(path.toStdString());
        });
    }

    testing::RecordingPlugin& plugin() { return harness.channels.plugin; }

    /// Moves the fake time 1 ms at a time until `future` finishes.
    template <class T>
    void settle(const QFuture<T>& future, int limit = 5000) {
        // The conversion to QFuture<void> drops the result type, which lets one harness function
        // wait for futures of any type.
        ASSERT_TRUE(harness.settle(QFuture<void>(future), limit));
    }

    /// Moves the fake time until the plug-in has been asked to render `count` times.
    void untilRendering(int count = 1) {
        // `count` is the total recorded so far, not the number of new requests, so a second export
        // in the same test waits for 2. The loop gives up after 5000 ms of fake time and the
        // assertion then reports the shortfall.
        for (int at = 0; at < 5000 && calls("renderAudioFile") < count; ++at) advance(1);
        ASSERT_EQ(calls("renderAudioFile"), count);
    }

    void advance(int ms) {
        harness.advance(ms);
        // Drains the event queue after time has moved, so that work queued by a timer has run
        // before the test looks at the outcome.
        testing::DrainEvents();
    }

    void play(const TradSet& set = reels()) {
        // The generator answers from a script, so the arrangement must be queued before the start
        // asks for it.
        harness.generatorScript->answers.push_back(arrangement());
        settle(controller.playSet(set).future());
        ASSERT_EQ(controller.status(), PlaybackStatus::playing);
    }

    QFuture<QString> startExport(const TradSet& set = reels()) {
        // Every export started here shares the fixture's cancellation token and appends to the
        // same progress list.
        return controller.exportSetToMp3(set, cancellation,
                                         [this](double value) { progress.push_back(value); });
    }

    /// The export's path, or its failure's text ("cancelled" for a cancel).
    std::string outcome(QFuture<QString> future) {
        // An export gets 60,000 ms of fake time instead of the default 5,000.
        [&] { settle(future, 60'000); }();
        try {
            // result() rethrows the failure held by the future, which turns a failed export into
            // text a test can compare. A cancel has its own catch, so it reads the same whatever
            // its message is.
            return future.result().toStdString();
        } catch (const AudioExportCancelled&) {
            return "cancelled";
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    int calls(const std::string& method) const {
        return static_cast<int>(harness.channels.plugin.callsOf(method).size());
    }
    EncodableValue renderArguments() const {
        const std::vector<testing::RecordedCall> renders =
            harness.channels.plugin.callsOf("renderAudioFile");
        // The latest render's arguments, or a null value when nothing was rendered yet.
        return renders.empty() ? EncodableValue() : renders.back().arguments;
    }
    QStringList exportFiles() const { return QDir(folder).entryList(QDir::Files); }

    testing::ControllerHarness harness;
    // Must stay below `harness`: members are initialised in declaration order, and this one calls
    // create() on it.
    AudioPlaybackController& controller = harness.create();
    std::shared_ptr<AudioExportCancellation> cancellation =
        std::make_shared<AudioExportCancellation>();
    std::vector<double> progress;
    QString folder;
    // One second of sound at the rate written by writeWav.
    int renderFrames = 44'100;
};

TEST_F(ControllerExportTest, ASetNotPlayingIsArrangedAfreshRenderedAndEncoded) {
    harness.generatorScript->answers.push_back(arrangement());
    const std::string path = outcome(startExport(reels(QStringLiteral("Reel: A/B?"))));

    const EncodableValue render = renderArguments();
    ASSERT_FALSE(render.isNull());
    const QString id = text(render, "exportId");
    // The colon, slash and question mark each become an underscore while the space stays, so
    // "Reel: A/B?" turns into "Reel_ A_B_". The export id follows, and the temporary WAV carries
    // the same id.
    EXPECT_EQ(path, (folder + QStringLiteral("/Reel_ A_B_-") + id + QStringLiteral(".mp3"))
                        .toStdString());
    EXPECT_EQ(text(render, "outputPath"),
              folder + QStringLiteral("/reelvane_export_") + id + QStringLiteral(".wav"));
    EXPECT_EQ(render.find("durationMilliseconds")->get<std::int32_t>(),
              arrangement().forAudio().durationMilliseconds());
    // The MP3 is the only file left, which shows that the temporary WAV was removed after
    // encoding.
    EXPECT_EQ(exportFiles(), QStringList{QFileInfo(QString::fromStdString(path)).fileName()});

    // Arranged from both sources with a fresh seed and the ending.
    ASSERT_EQ(harness.generatorScript->requests.size(), 1u);
    const PerformanceRequest& request = harness.generatorScript->requests.front();
    EXPECT_TRUE(request.ending);
    EXPECT_EQ(request.sources.size(), 2u);
    // The underscores belong to the file name alone; the set sent to the generator keeps its real
    // name.
    EXPECT_EQ(request.set->name(), QStringLiteral("Reel: A/B?"));

    // 0, the SoundFont, the render's start, its end, the chunks, the finished file.
    ASSERT_GE(progress.size(), 6u);
    // The render answers at once here, so no polled value comes between 0.1 and 0.8. A held render
    // puts its polled values from index 3 on.
    EXPECT_EQ(std::vector<double>(progress.begin(), progress.begin() + 4),
              (std::vector<double>{0.0, 0.08, 0.1, 0.8}));
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FALSE(controller.isExporting());
    EXPECT_FALSE(controller.exportId().has_value());
}

TEST_F(ControllerExportTest, EntriesWithoutAMapAreLeftOutAndNoneLeftFails) {
    harness.generatorScript->answers.push_back(arrangement());
    outcome(startExport(reels(QStringLiteral("Mixed"), {playbackTune("x", false), playbackTune("y")})));
    ASSERT_EQ(harness.generatorScript->requests.size(), 1u);
    ASSERT_EQ(harness.generatorScript->requests.front().set->entries().size(), 1u);
    EXPECT_EQ(harness.generatorScript->requests.front().set->entries()[0].tune().assetPath(), "y");

    // No arrangement is queued for this export because it has to fail before asking for one. The
    // render count stays at 1, from the export above.
    EXPECT_EQ(outcome(startExport(reels(QStringLiteral("None"), {playbackTune("x", false)}))),
              "没有可导出的曲目。");
    EXPECT_EQ(calls("renderAudioFile"), 1);
}

TEST_F(ControllerExportTest, ThePlayingTakeIsRenderedAsItIsAndPlaysOnAfterwards) {
    play();
    const std::size_t generated = harness.generatorScript->requests.size();
    const std::int64_t seed = controller.take().takeSeed;
    std::vector<PlaybackStatus> statuses;
    // The pause lasts only as long as the export, so it has to be caught through the signal; the
    // status before and after is playing.
    QObject::connect(&controller, &AudioPlaybackController::changed,
                     [&] { statuses.push_back(controller.status()); });
    // startExport builds its own set equal to the playing one, so the take must be recognised by
    // content and not by object identity.
    EXPECT_NE(outcome(startExport()), "");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), PlaybackStatus::paused), statuses.end());

    EXPECT_EQ(harness.generatorScript->requests.size(), generated) << "the take is reused";
    // Set-up rows (six for the fiddle, five for the guitar), then the take's notes in order.
    const EncodableValue render = renderArguments();
    // The rows travel as one block of numbers, five to a row.
    const auto& rows = render.find("events")->get<std::vector<std::int32_t>>();
    // 11 set-up rows and 18 note actions make 29 rows, or 145 numbers. Index r * 5 + 1 is the
    // second number of row r, which tells a set-up row (2) from a note (1).
    ASSERT_EQ(rows.size(), (11u + 18u) * 5u);
    EXPECT_EQ(rows[0 * 5 + 1], 2);
    EXPECT_EQ(rows[11 * 5 + 1], 1);
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);

    // After a live tempo change the take is arranged again from the same seed.
    Access::take(controller).currentArrangement =
        std::make_shared<const PcArrangement>(arrangement(seed, true));
    // The retimed take is not reused, so the generator is asked once more and needs an answer. The
    // request must carry the playing take's own seed and set.
    harness.generatorScript->answers.push_back(arrangement(seed));
    EXPECT_NE(outcome(startExport()), "");
    ASSERT_EQ(harness.generatorScript->requests.size(), generated + 1);
    EXPECT_EQ(harness.generatorScript->requests.back().seed, seed);
    EXPECT_EQ(harness.generatorScript->requests.back().set, controller.take().currentSet);
}

TEST_F(ControllerExportTest, PlaybackIsRestoredOnlyWhenItWasPlayingAndNothingMovedIt) {
    play();
    settle(controller.pause().future());
    const std::string first = outcome(startExport());
    // Clears the first MP3 away, so the empty folder checked at the end speaks for the second
    // export alone.
    EXPECT_TRUE(QFile::remove(QString::fromStdString(first)));
    EXPECT_EQ(controller.status(), PlaybackStatus::paused) << "paused by the user, stays paused";

    settle(controller.resume().future());
    plugin().holdNext("renderAudioFile");
    const QFuture<QString> exporting = startExport();
    untilRendering(2);
    Access::bumpGeneration(controller);  // another start took over meanwhile
    ASSERT_TRUE(plugin().releaseHeld("renderAudioFile", MethodResponse::error("render_failed",
                                                                              "Export write failed")));
    EXPECT_EQ(outcome(exporting), "Export write failed");
    // The export had paused playback itself, but the changed generation keeps it from resuming
    // over the newer start.
    EXPECT_EQ(controller.status(), PlaybackStatus::paused);
    EXPECT_TRUE(exportFiles().isEmpty());
    EXPECT_FALSE(controller.isExporting());
}

TEST_F(ControllerExportTest, RenderProgressIsPolledOneCallAtATimeAndNeverFalls) {
    harness.generatorScript->answers.push_back(arrangement());
    plugin().holdNext("renderAudioFile");
    // Render progress p is reported as 0.1 + 0.7 * p. The first answer gives 0.45; the second
    // would give 0.38, a step back, and is not reported.
    plugin().answerOnce("getAudioExportProgress", MethodResponse::success(0.5));
    plugin().answerOnce("getAudioExportProgress", MethodResponse::success(0.4));
    const QFuture<QString> exporting = startExport();
    untilRendering();
    advance(200);
    EXPECT_EQ(calls("getAudioExportProgress"), 1);
    advance(200);
    EXPECT_EQ(calls("getAudioExportProgress"), 2);
    ASSERT_TRUE(controller.exportId().has_value());
    EXPECT_EQ(text(plugin().callsOf("getAudioExportProgress").back().arguments, "exportId"),
              *controller.exportId());

    plugin().holdNext("getAudioExportProgress");
    // Long enough for three polls at the 200 ms pace seen above, yet only the held one may be
    // sent.
    advance(600);
    EXPECT_EQ(calls("getAudioExportProgress"), 3) << "no poll while one waits";
    ASSERT_TRUE(plugin().releaseHeld("getAudioExportProgress", MethodResponse::success(0.6)));
    advance(1);
    const QString wav = text(renderArguments(), "outputPath");
    // The render call is held, so the test writes the WAV itself before releasing it; encoding
    // reads this file.
    writeWav(wav, renderFrames);
    ASSERT_TRUE(plugin().releaseHeld("renderAudioFile", MethodResponse::success(wav.toStdString())));
    EXPECT_NE(outcome(exporting), "");
    // Skips 0, 0.08 and 0.1. What follows is the answer 0.5, the answer 0.6 and the render's end,
    // with no entry for 0.4.
    const std::vector<double> render(progress.begin() + 3, progress.begin() + 6);
    EXPECT_DOUBLE_EQ(render[0], 0.45);
    EXPECT_DOUBLE_EQ(render[1], 0.1 + 0.7 * 0.6);
    EXPECT_EQ(render[2], 0.8);
    const int polls = calls("getAudioExportProgress");
    advance(1000);
    EXPECT_EQ(calls("getAudioExportProgress"), polls) << "polling ends with the render";
}

TEST_F(ControllerExportTest, AProgressChannelErrorIsLoggedAndAMissingPluginEndsPollingQuietly) {
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing plug-in" : "channel error");
        // A new capture for each pass, so the second pass does not find the first one's message.
        testing::QtLogCapture log;
        harness.generatorScript->answers.push_back(arrangement());
        plugin().holdNext("renderAudioFile");
        plugin().answerOnce("getAudioExportProgress",
                            missing ? MethodResponse::notImplemented()
                                    : MethodResponse::error("busy", "Progress lost"));
        // Both passes share one fixture, so the poll count is compared with its value before this
        // export, and the second pass waits for render number 2.
        const int before = calls("getAudioExportProgress");
        const QFuture<QString> exporting = startExport();
        untilRendering(missing ? 2 : 1);
        // Time for several polls, but just one more is counted: after either failure polling
        // stops, while the export itself still finishes.
        advance(1000);
        EXPECT_EQ(calls("getAudioExportProgress"), before + 1);
        EXPECT_EQ(log.contains(QStringLiteral("Audio export progress unavailable: Progress lost")),
                  !missing);
        const QString wav = text(renderArguments(), "outputPath");
        writeWav(wav, renderFrames);
        ASSERT_TRUE(
            plugin().releaseHeld("renderAudioFile", MethodResponse::success(wav.toStdString())));
        EXPECT_NE(outcome(exporting), "");
        EXPECT_EQ(progress.back(), 1.0);
        // Without this the second pass could read its closing 1.0 from the first pass.
        progress.clear();
    }
}

TEST_F(ControllerExportTest, ACancelDuringTheRenderAsksThePlugInOnceAndLeavesNoFile) {
    harness.generatorScript->answers.push_back(arrangement());
    plugin().holdNext("renderAudioFile");
    const QFuture<QString> exporting = startExport();
    untilRendering();
    // Copied before the cancel, because the controller drops its id when the export ends.
    const QString id = *controller.exportId();
    cancellation->cancel();
    cancellation->cancel();
    testing::DrainEvents();
    ASSERT_EQ(calls("cancelAudioExport"), 1);
    EXPECT_EQ(text(plugin().callsOf("cancelAudioExport").front().arguments, "exportId"), id);
    // The plug-in ends the render with its error, after writing part of the file.
    writeWav(text(renderArguments(), "outputPath"), 100);
    ASSERT_TRUE(plugin().releaseHeld("renderAudioFile",
                                     MethodResponse::error("render_failed", "Export cancelled")));
    // The plug-in's own text "Export cancelled" does not come through: once the token is
    // cancelled, the render error is reported as a cancel.
    EXPECT_EQ(outcome(exporting), "cancelled");
    EXPECT_TRUE(exportFiles().isEmpty());
    EXPECT_NE(progress.back(), 1.0);
}

TEST_F(ControllerExportTest, ACancelDuringEncodingStopsAfterTheChunkWithoutACancelRequest) {
    renderFrames = 44'100 * 4;  // 22 chunks
    harness.generatorScript->answers.push_back(arrangement());
    const QFuture<QString> exporting = controller.exportSetToMp3(reels(), cancellation, [this](double value) {
        progress.push_back(value);
        // 0.8 marks the end of the render, so the first larger value comes from encoding. The
        // cancel therefore lands inside a progress callback, when the plug-in has no render left
        // to stop.
        if (value > 0.8) cancellation->cancel();
    });
    EXPECT_EQ(outcome(exporting), "cancelled");
    EXPECT_EQ(calls("cancelAudioExport"), 0);
    EXPECT_TRUE(exportFiles().isEmpty());
    // Shows that encoding stopped early and did not run through the remaining chunks.
    EXPECT_LT(progress.back(), 0.9);
}

TEST_F(ControllerExportTest, GuardsEndAnExportBeforeAnythingIsPaused) {
    play();
    // Cancelled beforehand: ends at once.
    auto cancelled = std::make_shared<AudioExportCancellation>();
    cancelled->cancel();
    // Empties the record left by play(), so that the check below proves this export sent the
    // plug-in nothing, not even a pause.
    plugin().clearCalls();
    EXPECT_EQ(outcome(controller.exportSetToMp3(reels(), cancelled, {})), "cancelled");
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_TRUE(plugin().calls().empty());

    // A second export while one runs.
    plugin().holdNext("renderAudioFile");
    const QFuture<QString> first = startExport();
    untilRendering();
    ASSERT_TRUE(controller.isExporting());
    EXPECT_EQ(outcome(controller.exportSetToMp3(reels(), std::make_shared<AudioExportCancellation>(),
                                                {})),
              "已有音频正在导出。");
    EXPECT_EQ(calls("renderAudioFile"), 1);
    const QString wav = text(renderArguments(), "outputPath");
    writeWav(wav, renderFrames);
    ASSERT_TRUE(plugin().releaseHeld("renderAudioFile", MethodResponse::success(wav.toStdString())));
    // The refused second export must leave the first one's state alone, so the first still
    // completes and playback resumes.
    EXPECT_NE(outcome(first), "");
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
}

TEST_F(ControllerExportTest, WithPlaybackPausedRunsTheActionPausedAndResumes) {
    play();
    std::optional<PlaybackStatus> during;
    QFuture<int> answered = controller.withPlaybackPaused<int>([&] {
        // Read inside the action, because playback has resumed by the time the returned future
        // finishes.
        during = controller.status();
        return concurrency::readyFuture(7);
    });
    settle(answered);
    EXPECT_EQ(answered.result(), 7);
    EXPECT_EQ(during, PlaybackStatus::paused);
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);

    // A failing action must still resume playback, and its exception must reach the caller;
    // waitForFinished() rethrows it.
    QFuture<void> failing = controller.withPlaybackPaused<void>([] {
        return concurrency::failedFuture<void>(std::make_exception_ptr(StateError("PDF failed")));
    });
    settle(failing);
    EXPECT_THROW(failing.waitForFinished(), StateError);
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);

    // Sets the status directly, with no start behind it, to reach the refusal. The action must not
    // run at all, which `ran` records.
    Access::setStatus(controller, PlaybackStatus::loading);
    bool ran = false;
    QFuture<void> refused = controller.withPlaybackPaused<void>([&] {
        ran = true;
        return concurrency::readyFuture<bool>(true).then([](bool) {});
    });
    settle(refused);
    try {
        refused.waitForFinished();
        ADD_FAILURE() << "a loading take refuses the action";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "Audio is preparing; retry the export shortly.");
    }
    EXPECT_FALSE(ran);
    Access::setStatus(controller, PlaybackStatus::playing);
}

}  // namespace
}  // namespace reelvane::playback::controller_export_tests
