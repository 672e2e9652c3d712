/*
 * Checks how an export becomes one render call for the synthesizer, from the channel map, the set
 * and the settings to rows, presets and paths. exportSetupRows lays down the channels' time-0
 * controllers, exportEventRows merges them with note actions and performance events, and
 * exportRenderArguments packs the result with presets, equalizers and gains. exportFileNames has
 * to run before that last step, which takes its paths and export id. Some expected values are
 * fixed numbers; others come from channelPan, chorusSendFor or presetFor, so those checks prove
 * agreement with the helper and not the number itself.
 */
#include "core/playback/export_render_request.h"

#include "core/foundation/atomic_file.h"
#include "features/set_builder/domain/trad_set.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace reelvane::playback::export_render_request_tests {
namespace {

using arrangement::ChannelProgramMap;
using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using set_builder::TradSet;

// The value -1 in the list is the bodhrán, which the channel maps below place on channel 9. The
// fields pass through withFiddleSettings, so the tests work on its result and not on the bare
// fields.
TradSet session(std::vector<int> accompaniment = {24, 0, -1}) {
    TradSet::Fields fields;
    fields.leadInstrumentProgram = 78;
    fields.accompanimentPrograms = std::move(accompaniment);
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    return withFiddleSettings(TradSet(fields));
}

/// Controller → value of one channel's set-up rows, checking every row is a time-0 change.
std::map<int, int> controllersOf(const std::vector<SynthEventRow>& rows, int channel) {
    std::map<int, int> values;
    for (const SynthEventRow& row : rows) {
        EXPECT_EQ(row.size(), 5u);
        EXPECT_EQ(row[0], 0);
        EXPECT_EQ(row[1], 2);
        // Rows of other channels are checked too but not stored. A second row for the same
        // controller would overwrite the first unnoticed here; the order check in the first test
        // is what catches a duplicate.
        if (row[2] == channel) values[row[3]] = row[4];
    }
    return values;
}

TEST(ExportRenderRequest, SetUpRowsCarryEachChannelsMixPanExpressionAndSends) {
    // Channel 4 is listed after 9, so rows sorted by channel number instead of map order would
    // fail the order check below.
    const ChannelProgramMap channels({{0, 78}, {1, 24}, {2, 0}, {3, 100}, {9, -1}, {4, 410}});
    const TradSet set = session({24, 0, -1, 110});
    ExportChannelSettings settings;
    settings.midiExpressionBoost = 4;
    const std::vector<SynthEventRow> rows = exportSetupRows(channels, set, settings);

    // Per channel in map order, controllers 7, 10, 11, 91, 93 and 72 for the fiddle only.
    std::vector<std::pair<int, int>> order;
    for (const SynthEventRow& row : rows) order.emplace_back(row[2], row[3]);
    std::vector<std::pair<int, int>> expected;
    for (const int channel : {0, 1, 2, 3, 9, 4}) {
        for (const int controller : {7, 10, 11, 91, 93}) expected.emplace_back(channel, controller);
    }
    expected.emplace_back(4, 72);
    EXPECT_EQ(order, expected);

    // Default mix volumes 60, 64, 62, 62 and 95 scaled to 0..127.
    const std::map<int, int> volumes = {{0, 76}, {1, 81}, {2, 79}, {3, 79}, {9, 121}};
    // 60 becomes 60 × 127 / 100 = 76.2, so 76, and 62 becomes 78.74, so 79: the value is rounded
    // to the nearest, not cut. A channel without a volume row would read as 0 through operator[]
    // and fail.
    for (const auto& [channel, volume] : volumes)
        EXPECT_EQ(controllersOf(rows, channel)[7], volume) << channel;
    EXPECT_EQ(controllersOf(rows, 2)[10], 53);
    EXPECT_EQ(controllersOf(rows, 3)[10], 68);
    EXPECT_EQ(controllersOf(rows, 1)[10], channelPan(set, 24, 1.0));
    for (const auto& [channel, program] : channels) {
        const std::map<int, int> values = controllersOf(rows, channel);
        EXPECT_EQ(values.at(11), 127) << channel;
        EXPECT_EQ(values.at(93), chorusSendFor(set, program, true)) << channel;
        EXPECT_EQ(values.contains(72), channel == 4) << channel;
        // at() throws on a missing key, so the value is read only for the one channel that must
        // have this controller.
        if (channel == 4) {
            EXPECT_EQ(values.at(72), 72);
        }
    }

    settings.sound.chorusSends = false;
    EXPECT_EQ(controllersOf(exportSetupRows(channels, set, settings), 0).at(93), 0);
}

TEST(ExportRenderRequest, TheBodhransReverbSendFollowsTheStrength) {
    const ChannelProgramMap channels({{0, 78}, {9, -1}});
    // The bodhrán's send does not grow with the strength: medium gives 15, less than small at 30
    // and large at 20. The lead on channel 0 stays at 30 in all three cases.
    const std::pair<ReverbStrength, int> cases[] = {
        {ReverbStrength::small, 30}, {ReverbStrength::medium, 15}, {ReverbStrength::large, 20}};
    for (const auto& [strength, send] : cases) {
        ExportChannelSettings settings;
        settings.sound.reverbStrength = strength;
        const std::vector<SynthEventRow> rows = exportSetupRows(channels, session(), settings);
        EXPECT_EQ(controllersOf(rows, 9)[91], send);
        EXPECT_EQ(controllersOf(rows, 0)[91], 30);
    }
}

TEST(ExportRenderRequest, RowsAreSortedByTimeWithSetUpActionsAndEventsInThatOrderAtOneTime) {
    const std::vector<SynthEventRow> setup = {{0, 2, 0, 7, 76}};
    const std::vector<MidiAction> actions = {MidiAction(0, 0, 62, true, 90),
                                             MidiAction(250, 0, 62, false, 0)};
    const std::vector<MidiPerformanceEvent> events = {
        MidiPerformanceEvent(0, MidiPerformanceEventType::controlChange, 0, 11, 100),
        MidiPerformanceEvent(100, MidiPerformanceEventType::pitchBend, 0, 0, 8300),
        MidiPerformanceEvent(250, MidiPerformanceEventType::stageSway, 0, 40, -1500)};
    // The second value of a row is its kind: 0 note-off, 1 note-on, 2 controller, 3 pitch bend, 4
    // stage sway. At time 0 the kinds run 2, 1, 2, so a tie is decided by the source of the row
    // and not by its kind.
    const std::vector<SynthEventRow> expected = {{0, 2, 0, 7, 76},   {0, 1, 0, 62, 90},
                                                 {0, 2, 0, 11, 100}, {100, 3, 0, 0, 8300},
                                                 {250, 0, 0, 62, 0}, {250, 4, 0, 40, -1500}};
    EXPECT_EQ(exportEventRows(setup, actions, events).rows(), expected);
}

TEST(ExportRenderRequest, ArgumentsGivePresetsEqualisersAndGainsPerChannel) {
    const ChannelProgramMap channels({{0, 78}, {1, 21}, {2, 410}, {3, 26}, {4, 178}, {9, -1}});
    const TradSet set = session({21, 110, 24, -1});
    const ExportFileNames files = exportFileNames(QStringLiteral("/cache/export"), set.name(), 17);
    ExportChannelSettings settings;
    // Has to agree with the true passed to presetFor below; otherwise the two sides could pick
    // presets for different soundfonts.
    settings.builtInSoundfontLoaded = true;
    const std::vector<MidiAction> actions = {MidiAction(10, 0, 62, true, 90)};
    const RenderAudioFileArguments render =
        exportRenderArguments(files, 5, channels, set, settings, actions, {}, 64'000);

    EXPECT_EQ(render.exportId, QStringLiteral("17"));
    EXPECT_EQ(render.sfId, 5);
    EXPECT_EQ(render.durationMilliseconds, 64'000);
    EXPECT_EQ(render.outputPath, QStringLiteral("/cache/export/reelvane_export_17.wav"));
    // The single action adds one row to the set-up rows. At 10 ms it sorts behind the time-0 rows
    // and is therefore the last one.
    EXPECT_EQ(render.events.size(), exportSetupRows(channels, set, settings).size() + 1);
    EXPECT_EQ(render.events.back(), (SynthEventRow{10, 1, 0, 62, 90}));
    for (const auto& [channel, program] : channels) {
        const ChannelPreset preset = presetFor(channel, program, set, true);
        EXPECT_EQ(render.instruments.at(channel), std::make_pair(preset.bank, preset.program));
    }
    // The gain rule by the channel's logical program and preset bank.
    const std::map<std::int32_t, double> gains = {
        {0, 3.0}, {1, 0.0}, {2, instrumentOutputGainDb(410, render.instruments.at(2).first)},
        {3, 1.0}, {4, 3.0}, {9, 0.0}};
    // Comparing whole maps also fails on a missing or an extra channel. The gain of channel 2
    // depends on the bank of its preset, so the expected value is computed from the bank in the
    // returned arguments.
    EXPECT_EQ(render.channelGains, gains);
    // The three lists run in parallel, six entries each. Only the third entry departs from 0 and
    // 1: 600 goes with -1.5 and 1.2.
    EXPECT_EQ(render.channelEqualizers.at(1),
              (ChannelEqualizer{
                  {180, 350, 600, 1200, 2500, 5000}, {0, 0, -1.5, 0, 0, 0}, {1, 1, 1.2, 1, 1, 1}}));
    EXPECT_EQ(render.channelEqualizers.at(9), ChannelEqualizer{});  // the bodhrán has none

    settings.sound.toneBalance =
        performance::ToneBalanceSettings(performance::ToneBalanceMode::flat, {});
    EXPECT_EQ(
        exportRenderArguments(files, 5, channels, set, settings, {}, {}, 1).channelEqualizers.at(1),
        ChannelEqualizer{});
}

TEST(ExportRenderRequest, FileNamesShareOneStampAndASafeSetName) {
    // Outer blanks are trimmed, an inner space stays, and a forbidden character becomes one
    // underscore, so the six in the second case give six. A blank or null name falls back to
    // ReelVane.
    const struct {
        QString name;
        QString mp3;
    } cases[] = {
        {QStringLiteral("Reel: A/B?"), QStringLiteral("/f/Reel_ A_B_-1765700000123456.mp3")},
        {QStringLiteral("  \\*<>|\"  "), QStringLiteral("/f/______-1765700000123456.mp3")},
        {QStringLiteral("   "), QStringLiteral("/f/ReelVane-1765700000123456.mp3")},
        {QString(), QStringLiteral("/f/ReelVane-1765700000123456.mp3")},
        {QStringLiteral(" 茉莉花 "), QStringLiteral("/f/茉莉花-1765700000123456.mp3")},
    };
    for (const auto& c : cases) {
        const ExportFileNames files =
            exportFileNames(QStringLiteral("/f"), c.name, 1'765'700'000'123'456);
        EXPECT_EQ(files.mp3Path, c.mp3) << c.name.toStdString();
        EXPECT_EQ(files.wavPath, QStringLiteral("/f/reelvane_export_1765700000123456.wav"));
        EXPECT_EQ(files.exportId, QStringLiteral("1765700000123456"));
    }
}

// Set names may hold 256 characters: the cache file keeps its stamp and ".mp3", its name is
// cut between characters to 255 UTF-8 bytes, and the export's atomic write of it works.
TEST(ExportRenderRequest, ALongSetNameIsCutSoTheMp3FileFitsAndCanBeWritten) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString stamp = QStringLiteral("1765700000123456");
    const QString suffix = u'-' + stamp + QStringLiteral(".mp3");
    // The suffix takes 1 + 16 + 4 = 21 of the 255 bytes and leaves 234. In the third case 58 × 4 =
    // 232, and two bytes stay free because half a pair may not be kept. In the last case 1 + 116 ×
    // 2 = 233 leaves one byte free.
    const struct {
        QString name;
        QString kept;  ///< the start of the name the file keeps
    } cases[] = {
        {QString(256, u'a'), QString(255 - 21, u'a')},
        // Three bytes a character: 78 of them fit in the 234 bytes left.
        {QString(256, QChar(0x8309)), QString(78, QChar(0x8309))},
        // Four bytes (a surrogate pair) a character: never split.
        {QString::fromUtf16(u"\U0001F3BB").repeated(128), QString::fromUtf16(u"\U0001F3BB").repeated(58)},
        {QStringLiteral("a") + QString(255, QChar(0xE9)), QStringLiteral("a") + QString(116, QChar(0xE9))},
    };
    for (const auto& c : cases) {
        const ExportFileNames files = exportFileNames(folder.path(), c.name, 1'765'700'000'123'456);
        const QString fileName = QFileInfo(files.mp3Path).fileName();
        // Measured in UTF-8 bytes because QString's own size counts UTF-16 units: the 78 units
        // kept in the second case are 234 bytes.
        EXPECT_LE(fileName.toUtf8().size(), 255) << fileName.toStdString();
        EXPECT_EQ(fileName, c.kept + suffix);
        QString error;
        EXPECT_TRUE(files::writeAtomically(files.mp3Path, "ID3", &error)) << error.toStdString();
        EXPECT_TRUE(QFileInfo::exists(files.mp3Path));
    }
}

}  // namespace
}  // namespace reelvane::playback::export_render_request_tests
