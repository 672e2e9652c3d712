/*
 * Checks the SoundFont that buildBuiltInSoundfont makes from a source SoundFont: its bytes are
 * reproducible, its presets and sample data are the expected ones, it decodes to PCM, and its
 * chord and drum keys are laid out as planned. The source is parsed once into a static pointer
 * that the whole suite shares, and each test builds its own result from it, so the tests can run
 * in any order. The key layout tests go from a preset to its instrument and then compare the zones
 * that sound on single keys.
 */
#include "built_in_soundfont.h"

#include <gtest/gtest.h>

#include <QFile>

#include "core/audio/soundfont_asset_codec.h"
#include "file_output.h"
#include "soundfont_sample_decoder.h"
#include "reelvane_test_paths.h"

#include <set>

namespace reelvane::tools {
namespace {

/// The source SoundFont, read once for the whole suite.
class BuiltInSoundfontTest : public ::testing::Test {
protected:
    // Leaves source_ null when the file isn't installed, which is the state SetUp checks for.
    static void SetUpTestSuite() {
        if (QFile::exists(QStringLiteral(REELVANE_SOUNDFONT_SOURCE)))
            source_ = new SoundfontFile(
                SoundfontFile::parse(readWholeFile(QStringLiteral(REELVANE_SOUNDFONT_SOURCE))));
    }
    static void TearDownTestSuite() {
        delete source_;
        source_ = nullptr;
    }
    // A skip raised in SetUp keeps the test body from running, so source() is not dereferenced
    // while source_ is null.
    void SetUp() override {
        if (source_ == nullptr)
            GTEST_SKIP() << "no source SoundFont at " REELVANE_SOUNDFONT_SOURCE
                            " (install musescore-general-soundfont-small)";
    }
    static const SoundfontFile& source() { return *source_; }

    // Returns a reference into `file`, so the caller has to keep that SoundfontFile alive while
    // using the instrument.
    static const SoundfontInstrument& onlyInstrument(const SoundfontFile& file, int bank,
                                                     int program) {
        const SoundfontPreset* preset = file.findPreset(bank, program);
        EXPECT_NE(preset, nullptr);
        // In a SoundFont preset only the first zone may be a global one without an instrument, so
        // the last zone is the one to ask.
        return file.instruments.at(*preset->zones.back().generator(sfgen::instrument));
    }

    /// The zones sounding on a key, their key range left out.
    static std::vector<SoundfontZone> zonesOn(const SoundfontInstrument& instrument, int key) {
        std::vector<SoundfontZone> zones;
        // Copied by value, because the key range is removed below and the instrument itself must
        // stay as it is.
        for (SoundfontZone zone : instrument.zones) {
            const auto [low, high] = zone.range(sfgen::keyRange);
            if (key < low || key > high) continue;
            // Without its key range a zone can equal a zone of another key, which is how the tests
            // show that two keys sound alike.
            zone.removeGenerator(sfgen::keyRange);
            zones.push_back(zone);
        }
        return zones;
    }

private:
    // Static because GoogleTest makes a new fixture object for each test; the suite owns it and
    // deletes it in TearDownTestSuite.
    static inline SoundfontFile* source_ = nullptr;
};

TEST_F(BuiltInSoundfontTest, SameSourceGivesTheSameBytesAsTheBuild) {
    const QByteArray once = buildBuiltInSoundfont(source(), true).file.serialize();
    EXPECT_EQ(buildBuiltInSoundfont(source(), true).file.serialize(), once);
    const QString built = QStringLiteral(REELVANE_BUILT_SOUNDFONT);
    // The comparison with the build's own output runs only where that file exists. The file goes
    // through restoreBundledSoundfont first, so it is the restored SoundFont that must match, byte
    // for byte.
    if (!built.isEmpty() && QFile::exists(built)) {
        EXPECT_EQ(audio::restoreBundledSoundfont(readWholeFile(built)), once);
    }
    EXPECT_LT(once.size(), 64LL * 1024 * 1024);
}

TEST_F(BuiltInSoundfontTest, HoldsTheTablesPresetsOverUnchangedSampleData) {
    // Serialized and parsed again, so the checks see what a reader of the written file would get.
    const SoundfontFile file =
        SoundfontFile::parse(buildBuiltInSoundfont(source(), false).file.serialize());
    const std::set<std::pair<int, int>> expected{
        {0, 0},    {0, 21},   {0, 24},   {0, 25},  {0, 26}, {1, 26},  {0, 73},
        {1, 73},   {0, 78},   {1, 78},   {2, 78},  {3, 78}, {0, 109}, {19, 110},
        {24, 110}, {25, 110}, {26, 110}, {128, 0}, {128, 1}};
    std::set<std::pair<int, int>> found;
    for (const SoundfontPreset& preset : file.presets) found.insert({preset.bank, preset.program});
    EXPECT_EQ(found, expected);
    EXPECT_EQ(file.findPreset(0, 21)->name, "PRESET Button Accor");

    // Every kept sample is a source sample, its (compressed) data and loop points unchanged.
    std::set<QByteArray> names;
    for (const SoundfontSample& sample : file.samples) {
        const SoundfontSample* original = nullptr;
        // A name already in `names` is not matched again, so a sample kept twice leaves `original`
        // null and fails the assertion below.
        for (const SoundfontSample& candidate : source().samples)
            if (candidate.name == sample.name && !names.contains(sample.name))
                original = &candidate;
        ASSERT_NE(original, nullptr) << sample.name.toStdString();
        names.insert(sample.name);
        ASSERT_TRUE(sample.isCompressed());
        // Start and end are used as plain byte offsets here because the data is compressed; in
        // decoded files they count 16-bit points and need a factor of 2.
        EXPECT_EQ(file.sampleData.mid(sample.start, sample.end - sample.start),
                  source().sampleData.mid(original->start, original->end - original->start));
        // Loop points of a compressed sample count from the sample's own start, so they stay equal
        // even though the sample has moved within the data.
        EXPECT_EQ(sample.loopStart, original->loopStart);
        EXPECT_EQ(sample.loopEnd, original->loopEnd);
    }
    EXPECT_LT(file.samples.size(), source().samples.size() / 2);
}

TEST_F(BuiltInSoundfontTest, DecodedSamplesArePcmWithTheirLoopsAndTrailingSilence) {
    const SoundfontFile compressed = buildBuiltInSoundfont(source(), true).file;
    const SoundfontFile decoded =
        SoundfontFile::parse(withDecodedSamples(compressed).serialize());
    // Two little-endian 16-bit words: 02 00 is major version 2 and 01 00 is minor version 1.
    EXPECT_EQ(decoded.info.front().bytes.toHex(), "02000100") << "version 2.1";
    ASSERT_EQ(decoded.samples.size(), compressed.samples.size());
    // The start expected for the next sample, in 16-bit points. A sample from 0 to 1000 is
    // followed by 46 silent points, bytes 2000 to 2091, so the next one starts at 1046.
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < decoded.samples.size(); ++i) {
        const SoundfontSample& sample = decoded.samples[i];
        const SoundfontSample& original = compressed.samples[i];
        SCOPED_TRACE(sample.name.toStdString());
        EXPECT_FALSE(sample.isCompressed());
        EXPECT_EQ(sample.start, next) << "in sample order, one after the other";
        // Decoded loop points are absolute, so the start is taken off before comparing them with
        // the relative ones of the compressed file.
        EXPECT_EQ(sample.loopStart - sample.start, original.loopStart);
        EXPECT_EQ(sample.loopEnd - sample.start, original.loopEnd);
        EXPECT_LE(sample.loopEnd, sample.end);
        EXPECT_EQ(decoded.sampleData.mid(2 * sample.end, 92), QByteArray(92, '\0'));
        EXPECT_NE(decoded.sampleData.mid(2 * sample.start, 2 * (sample.end - sample.start)),
                  QByteArray(2 * static_cast<qsizetype>(sample.end - sample.start), '\0'))
            << "it sounds";
        next = sample.end + 46;
    }
    EXPECT_EQ(decoded.sampleData.size(), 2 * static_cast<qsizetype>(next));
}

TEST_F(BuiltInSoundfontTest, GuitarChordKeysLayerRootFifthAndOctave) {
    const SoundfontFile file = buildBuiltInSoundfont(source(), true).file;
    // The casts restore the sign of the 16-bit generator amounts. A zone without keynum gives
    // 0xFFFF, which becomes -1 and can't be mistaken for a key; a zone without a delay gives 0.
    auto notes = [](const std::vector<SoundfontZone>& zones) {
        std::vector<std::pair<int, int>> found;  // (note, delay)
        for (const SoundfontZone& zone : zones)
            found.emplace_back(
                static_cast<std::int16_t>(zone.generator(sfgen::keynum).value_or(0xFFFF)),
                static_cast<std::int16_t>(zone.generator(sfgen::delayVolEnv).value_or(0)));
        return found;
    };
    const SoundfontInstrument& down = onlyInstrument(file, 0, 24);
    const auto key45 = notes(zonesOn(down, 45));
    ASSERT_EQ(key45.size(), 3u);
    // Key 45 is the root, 52 lies 7 semitones above it (the fifth) and 57 lies 12 above it (the
    // octave).
    EXPECT_EQ(key45[0].first, 45);
    EXPECT_EQ(key45[1].first, 52);
    EXPECT_EQ(key45[2].first, 57);
    EXPECT_EQ(key45[0].second, 0);  // the low string first
    EXPECT_LT(key45[1].second, key45[2].second);
    EXPECT_EQ(zonesOn(down, 57), zonesOn(down, 45));  // 52 to 63: the chord 12 keys lower
    // Above the chord keys a key sounds one zone only.
    EXPECT_EQ(notes(zonesOn(down, 70)).size(), 1u);
    const SoundfontInstrument& up = onlyInstrument(file, 0, 25);
    const auto upKey45 = notes(zonesOn(up, 45));
    ASSERT_EQ(upKey45.size(), 3u);
    EXPECT_EQ(upKey45[2].second, 0);  // the high string first
    // Key 57 carries a chord in the down preset but a single zone in this one.
    EXPECT_EQ(notes(zonesOn(up, 57)).size(), 1u);
}

TEST_F(BuiltInSoundfontTest, BodhranKeysRepeatTheNineStrokes) {
    const SoundfontFile file = buildBuiltInSoundfont(source(), true).file;
    for (const int program : {0, 1}) {
        const SoundfontInstrument& kit = onlyInstrument(file, 128, program);
        // Keys 36 to 107 are 72 keys, eight rounds of nine. Key 50 must equal key 41, since 14 % 9
        // is 5 and 36 + 5 is 41.
        for (int key = 36; key <= 107; ++key) {
            // Checked first because two keys without zones would also compare equal.
            ASSERT_FALSE(zonesOn(kit, key).empty()) << program << ":" << key;
            EXPECT_EQ(zonesOn(kit, key), zonesOn(kit, 36 + (key - 36) % 9)) << key;
        }
        EXPECT_TRUE(zonesOn(kit, 35).empty());
        EXPECT_NE(zonesOn(kit, 36), zonesOn(kit, 39));  // open and closed differ
    }
}

}  // namespace
}  // namespace reelvane::tools
