// The sound of arranged takes: three tunebook reels arranged by the controller, then rendered
// by the real host's offline export with this build's SoundFont. Each program is heard alone
// and the band together, in short windows spread over the take, all in one render: no program
// is buried under the loudest, the mix stays below full scale, every note that starts also
// ends, and a set whose only instrument is a piano lead plays the tunes' melody.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "core/playback/channel_presets.h"
#include "core/playback/export_render_request.h"
#include "core/playback/synth_channel.h"
#include "core/state/settings/factory_accompaniment.h"
#include "features/library/data/abc/abc_parser.h"
#include "integration/controller_sound_stage.h"
#include "support/controller_access.h"

namespace reelvane::playback::ensemble_sound_tests {
namespace {

using Access = detail::ControllerAccess;
namespace programs = set_builder::programs;

/// Each section of a render plays three windows of the take, one in each third of it.
constexpr std::int32_t kWindowMilliseconds = 3'000;
constexpr std::array<double, 3> kWindowStarts{0.1, 0.42, 0.74};
/// Silence between sections, so that one section's reverb and releases end before the next.
constexpr std::int32_t kSectionGapMilliseconds = 1'000;

/// The first record of a tunebook file beside the checkout, as a set-local reel (its playback
/// map compiled from its text); none when the collection is not there.
std::optional<library::Tune> tunebookReel(const char* file) {
    QFile source(QStringLiteral(REELVANE_TUNE_SOURCES_DIR "/tunebook/abc/") +
                 QString::fromLatin1(file));
    if (!source.open(QIODevice::ReadOnly)) return std::nullopt;
    const std::vector<library::Tune> records =
        library::AbcParser::parseRecords(QString::fromUtf8(source.readAll()));
    if (records.empty()) return std::nullopt;
    library::Tune::Fields fields = records.front().fields();
    fields.assetPath = QStringLiteral("tests/") + QString::fromLatin1(file);
    fields.playbackPath = fields.assetPath + QStringLiteral(".playback");
    fields.sourceVersionId = QStringLiteral("test");
    return library::Tune(fields);
}

/// "The Maid Behind the Bar", "The Flowers of Edinburgh" and "Staten Island" once each with
/// the factory default ensemble's settings, the lead and accompaniment given; none without the
/// tunebook.
std::optional<set_builder::TradSet> reelSet(int lead, std::vector<int> accompaniment) {
    set_builder::TradSet::Fields fields = state::FactoryAccompaniment::defaultProfile().fields();
    fields.leadInstrumentProgram = lead;
    fields.accompanimentPrograms = std::move(accompaniment);
    fields.entries.clear();
    for (const char* file : {"0601_the-maid-behind-the-bar.abc",
                             "0602_the-flowers-of-edinburgh.abc", "0603_staten-island.abc"}) {
        const std::optional<library::Tune> tune = tunebookReel(file);
        if (!tune) return std::nullopt;
        fields.entries.emplace_back(set_builder::SetEntry::Fields{.tune = *tune, .repeats = 1});
    }
    return withFiddleSettings(set_builder::TradSet(fields));
}

/// Appends the rows of `rows` on `channels` (every channel when empty) played over `windows`
/// one after another from `start`, and answers where they end. Controllers, bends and sways
/// before a window take effect at its start, notes start only inside one, and every note still
/// sounding at a window's end stops there.
std::int32_t appendWindows(std::vector<SynthEventRow>& out, const std::vector<SynthEventRow>& rows,
                           const std::set<int>& channels,
                           const std::vector<std::pair<std::int32_t, std::int32_t>>& windows,
                           std::int32_t start) {
    std::size_t next = 0;
    for (const auto& [from, to] : windows) {
        std::set<std::pair<std::int32_t, std::int32_t>> sounding;
        for (; next < rows.size() && rows[next][0] < to; ++next) {
            SynthEventRow row = rows[next];
            if (!channels.empty() && !channels.contains(row[2])) continue;
            const bool note = row[1] == 0 || row[1] == 1;
            if (note && row[0] < from) continue;
            row[0] = start + std::max(0, row[0] - from);
            if (row[1] == 1 && row[4] > 0)
                sounding.insert({row[2], row[3]});
            else if (note)
                sounding.erase({row[2], row[3]});
            out.push_back(std::move(row));
        }
        start += to - from;
        for (const auto& [channel, key] : sounding) out.push_back({start, 0, channel, key, 0});
    }
    return start;
}

/// RMS and peak of a stretch of a rendered 16-bit stereo file, in dBFS.
struct Level {
    double rmsDb = -200.0;
    double peakDb = -200.0;
    std::int64_t clipped = 0;
};

Level levelOf(const QByteArray& wav, std::int64_t fromMs, std::int64_t toMs) {
    constexpr qsizetype kHeader = 44;
    const std::int64_t frames = (wav.size() - kHeader) / 4;
    const std::int64_t first = std::min(frames, fromMs * 441 / 10);
    const std::int64_t last = std::min(frames, toMs * 441 / 10);
    Level level;
    double sum = 0.0;
    int peak = 0;
    for (std::int64_t i = first * 2; i < last * 2; ++i) {
        std::int16_t sample = 0;
        std::memcpy(&sample, wav.constData() + kHeader + i * 2, 2);
        sum += double(sample) * double(sample);
        peak = std::max(peak, std::abs(int(sample)));
        if (sample == INT16_MAX || sample == INT16_MIN) ++level.clipped;
    }
    if (sum > 0.0)
        level.rmsDb = 10.0 * std::log10(sum / double((last - first) * 2) / 32768.0 / 32768.0);
    if (peak > 0) level.peakDb = 20.0 * std::log10(peak / 32768.0);
    return level;
}

class EnsembleSoundTest : public ::testing::Test, protected testing::ControllerSoundStage {
protected:
    /// This build's SoundFont where the controller looks for the built-in one; false when the
    /// build made none.
    bool storeBuiltSoundfont() {
        QFile built(QStringLiteral(REELVANE_BUILT_SOUNDFONT));
        if (built.fileName().isEmpty() || !built.open(QIODevice::ReadOnly)) return false;
        const QString folder = scratch.path() + QStringLiteral("/assets/assets/audio_bank");
        QDir().mkpath(folder);
        QFile stored(folder + QStringLiteral("/reelvane.rvsnd"));
        return stored.open(QIODevice::WriteOnly) && stored.write(built.readAll()) > 0;
    }

    /// The take the controller prepares for `set`, its synthesizer started.
    std::optional<PreparedTake> arrange(const set_builder::TradSet& set) {
        const auto shared = std::make_shared<const set_builder::TradSet>(set);
        std::optional<PreparedTake> take = testing::Await(
            Access::preparePlaybackTake(controller, shared, true, [] { return true; }));
        if (!take) return take;
        testing::Await(controller.ensureSynth(take->arrangement.programs(), shared).future());
        EXPECT_EQ(controller.loadedSoundfontName(), QStringLiteral("reelvane.sf2"));
        return take;
    }

    /// One export of `take` holding a section per channel set, each its three windows, with
    /// silence between; the file's bytes and where each section starts (milliseconds).
    std::pair<QByteArray, std::vector<std::int32_t>> renderSections(
        const PreparedTake& take, const set_builder::TradSet& set,
        const std::vector<std::set<int>>& sections) {
        ExportChannelSettings settings;
        settings.sound.stereoWidth = controller.appliedOutputProfile().stereoWidth;
        settings.sound.reverbStrength = controller.reverbStrength();
        settings.sound.toneBalance = controller.toneBalance();
        settings.builtInSoundfontLoaded = true;
        const std::int64_t duration = take.audio.durationMilliseconds();
        RenderAudioFileArguments request = exportRenderArguments(
            exportFileNames(scratch.path(), QStringLiteral("sections"), 1),
            *controller.soundfontId(), take.arrangement.programs(), set, settings,
            take.audio.actions(), take.audio.performanceEvents(), duration);
        std::vector<std::pair<std::int32_t, std::int32_t>> windows;
        for (const double at : kWindowStarts) {
            const auto from = static_cast<std::int32_t>(at * double(duration));
            windows.emplace_back(
                from, std::min<std::int32_t>(std::int32_t(duration), from + kWindowMilliseconds));
        }
        const std::vector<SynthEventRow> taken = request.events.rows();
        std::vector<SynthEventRow> rows;
        std::vector<std::int32_t> starts;
        std::int32_t end = 0;
        for (const std::set<int>& channels : sections) {
            starts.push_back(end);
            end = appendWindows(rows, taken, channels, windows, end) +
                  kSectionGapMilliseconds;
        }
        request.events = SynthEventBlock(rows);
        request.durationMilliseconds = end;
        QFile file(testing::Await(synth.renderAudioFile(request)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return {file.readAll(), starts};
    }

    static constexpr std::int32_t sectionLength() {
        return std::int32_t(kWindowStarts.size()) * kWindowMilliseconds;
    }

    SynthChannel synth{registrar.messenger()};
};

struct EnsembleCase {
    const char* name;
    int lead;
    std::vector<int> accompaniment;
};

class EnsembleBalanceTest : public EnsembleSoundTest,
                            public ::testing::WithParamInterface<EnsembleCase> {};

TEST_P(EnsembleBalanceTest, EveryProgramIsHeardAndTheMixStaysBelowFullScale) {
    if (!storeBuiltSoundfont()) GTEST_SKIP() << "this build made no built-in SoundFont";
    const std::optional<set_builder::TradSet> set =
        reelSet(GetParam().lead, GetParam().accompaniment);
    if (!set) GTEST_SKIP() << "the tunebook is not beside the checkout";
    const std::optional<PreparedTake> arranged = arrange(*set);
    ASSERT_TRUE(arranged);
    const PreparedTake& take = *arranged;
    ASSERT_FALSE(take.audio.actions().empty());

    // Every note-on has its note-off on the same channel and key, and none comes after the
    // take's end.
    std::map<std::pair<int, int>, int> sounding;
    for (const arrangement::MidiAction& action : take.audio.actions()) {
        sounding[{action.channel(), action.key()}] += action.isOn() ? 1 : -1;
        EXPECT_LE(action.timeMilliseconds(), take.audio.durationMilliseconds());
    }
    for (const auto& [channelKey, count] : sounding)
        EXPECT_EQ(count, 0) << "channel " << channelKey.first << ", key " << channelKey.second;

    // A section per program (all its channels), then the whole band.
    std::map<int, std::set<int>> channelsOf;
    for (const auto& [channel, program] : take.arrangement.programs())
        channelsOf[logicalProgram(program)].insert(channel);
    std::vector<std::set<int>> sections;
    for (const auto& [program, channels] : channelsOf) sections.push_back(channels);
    sections.emplace_back();
    const auto [wav, starts] = renderSections(take, *set, sections);

    std::map<int, Level> solo;
    std::size_t section = 0;
    for (const auto& [program, channels] : channelsOf) {
        solo[program] = levelOf(wav, starts[section], starts[section] + sectionLength());
        ++section;
    }
    double loudest = -200.0;
    for (const auto& [program, level] : solo) loudest = std::max(loudest, level.rmsDb);
    for (const auto& [program, level] : solo)
        EXPECT_GT(level.rmsDb, loudest - 15.0) << "program " << program << " alone";
    const Level band = levelOf(wav, starts.back(), starts.back() + sectionLength());
    EXPECT_LT(band.peakDb, 0.0);
    EXPECT_EQ(levelOf(wav, 0, starts.back() + sectionLength()).clipped, 0);
    for (const auto& [program, level] : solo)
        RecordProperty("rms_" + std::to_string(program), std::to_string(level.rmsDb));
    RecordProperty("rms_band", std::to_string(band.rmsDb));
}

INSTANTIATE_TEST_SUITE_P(
    Ensembles, EnsembleBalanceTest,
    ::testing::Values(EnsembleCase{"DefaultEnsemble",
                                   programs::noLead,
                                   {programs::guitar, programs::fiddle, programs::buttonAccordion,
                                    programs::bodhran}},
                      EnsembleCase{"WhistleOverEveryBacking",
                                   programs::tinWhistle,
                                   {programs::guitar, programs::fiddle, programs::buttonAccordion,
                                    programs::piano, programs::bodhran}},
                      EnsembleCase{"FluteOverGuitarPianoAndBodhran",
                                   programs::flute,
                                   {programs::guitar, programs::piano, programs::bodhran}}),
    [](const auto& info) { return std::string(info.param.name); });

/// The melody notes of a set entry's playback map: onset (tune quarters) and key.
std::vector<std::pair<double, int>> melodyNotes(const nlohmann::ordered_json& map) {
    std::vector<std::pair<double, int>> notes;
    const nlohmann::ordered_json& part =
        map.at("runtime").at("guitars").at("strum").at("parts").at("78");
    for (const nlohmann::ordered_json& note : part) {
        if (!note.is_object() || !note.contains("p") || note.at("p").empty()) continue;
        notes.emplace_back(note.at("o").get<double>(), note.at("p").back().get<int>());
    }
    return notes;
}

using PianoLeadSoundTest = EnsembleSoundTest;

TEST_F(PianoLeadSoundTest, APianoAloneAsTheLeadPlaysEveryMelodyNoteInItsRightHand) {
    if (!storeBuiltSoundfont()) GTEST_SKIP() << "this build made no built-in SoundFont";
    const std::optional<set_builder::TradSet> set = reelSet(programs::piano, {});
    if (!set) GTEST_SKIP() << "the tunebook is not beside the checkout";
    const std::optional<PreparedTake> arranged = arrange(*set);
    ASSERT_TRUE(arranged);
    const PreparedTake& take = *arranged;
    const std::optional<int> rightHand = take.arrangement.programs().firstChannelFor(100);
    ASSERT_TRUE(rightHand);

    // Each melody note, at its time in the take, meets a right-hand note-on of its key.
    std::multimap<std::int64_t, int> played;
    for (const arrangement::MidiAction& action : take.audio.actions())
        if (action.isOn() && action.channel() == *rightHand)
            played.emplace(action.timeMilliseconds(), action.key());
    ASSERT_FALSE(played.empty());
    const audio::TempoMap& tempo = take.arrangement.tempoMap();
    const audio::PerformanceTimingMap& timing = take.arrangement.timingMap();
    int melody = 0;
    for (const arrangement::PcPlaybackSegment& segment : take.arrangement.segments()) {
        const double offset = segment.startQuarter() - segment.sourceStartQuarter();
        for (const auto& [onset, key] :
             melodyNotes(*take.sources[std::size_t(segment.entryIndex())])) {
            if (onset < segment.sourceStartQuarter() - 0.001) continue;
            ++melody;
            const auto at = static_cast<std::int64_t>(
                std::lround(tempo.millisecondsAt(timing.scoreToPerformance(onset + offset))) +
                take.audio.leadInMilliseconds());
            const bool heard =
                std::any_of(played.lower_bound(at - 120), played.upper_bound(at + 120),
                            [key](const auto& note) { return note.second == key; });
            EXPECT_TRUE(heard) << "entry " << segment.entryIndex() << ", key " << key << " at "
                               << onset << " (" << at << " ms)";
        }
    }
    EXPECT_GT(melody, 300);

    // And the piano sounds.
    const auto [wav, starts] = renderSections(take, *set, {{}});
    EXPECT_GT(levelOf(wav, 0, sectionLength()).rmsDb, -40.0);
}

}  // namespace
}  // namespace reelvane::playback::ensemble_sound_tests
