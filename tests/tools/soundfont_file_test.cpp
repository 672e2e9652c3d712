/*
 * Builds a small SoundFont in memory, writes it and reads it back, then damages the written bytes
 * to see the parser refuse them. The patches find a chunk by its four-letter id and count from
 * there: the size stands at +4 and the content starts at +8. Faults in the bytes raise
 * FormatException on reading, while a name that cannot be stored raises ArgumentError on writing.
 */
#include "soundfont_file.h"

#include <gtest/gtest.h>

#include "core/foundation/errors.h"

#include <functional>

namespace reelvane::tools {
namespace {

/// A small SoundFont: one uncompressed 8-frame sample (with its 46 zero frames), an
/// instrument with a global zone and one sample zone, a preset with a global zone.
SoundfontFile smallFont() {
    SoundfontFile file;
    file.info = {{"ifil", QByteArray("\x02\x00\x04\x00", 4)}, {"INAM", QByteArray("Small\0", 6)}};
    file.sampleData = QByteArray(2 * (8 + 46), '\0');
    // Sets only the high byte of each little-endian frame, so frame 3 becomes 30 * 256 = 7680.
    for (int i = 0; i < 8; ++i) file.sampleData[2 * i + 1] = static_cast<char>(i * 10);
    SoundfontSample sample;
    sample.name = "Saw";
    sample.start = 0;
    sample.end = 8;
    sample.loopStart = 1;
    sample.loopEnd = 7;
    sample.sampleRate = 44100;
    file.samples = {sample};
    SoundfontZone instrumentGlobal{{{sfgen::releaseVolEnv, 1200}}, {{2, 48, 960, 0, 0}}};
    // The sample index is put before the key range on purpose, the reverse of the file's order, so
    // the round trip shows the writer sorting them. The range packs its low key in the low byte:
    // 40 | (80 << 8) is 20520.
    SoundfontZone sampleZone{{{sfgen::sampleId, 0}, {sfgen::keyRange, 40 | (80 << 8)}}, {}};
    file.instruments = {{"Saw Inst", {instrumentGlobal, sampleZone}}};
    SoundfontZone presetGlobal{{{sfgen::initialAttenuation, 30}}, {}};
    SoundfontZone presetZone{{{sfgen::instrument, 0}}, {}};
    // The program, 5, comes before the bank, 1.
    file.presets = {{"Saw", 5, 1, 0, 0, 0, {presetGlobal, presetZone}}};
    return file;
}

// Takes the first match anywhere in the bytes, without walking the chunks, so an id must not occur
// earlier as ordinary data. Gives -1 when there is none.
qsizetype chunkAt(const QByteArray& bytes, const char* id) { return bytes.indexOf(id); }

// Writes the low 16 bits, little-endian. In a 32-bit size field the upper half stays as it was,
// which is enough for files as small as these.
void putU16(QByteArray& bytes, qsizetype at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

TEST(SoundfontFile, WrittenFileReadsBackTheSameAndWritesTheSameBytes) {
    const QByteArray bytes = smallFont().serialize();
    const SoundfontFile back = SoundfontFile::parse(bytes);
    ASSERT_EQ(back.presets.size(), 1u);
    EXPECT_EQ(back.presets[0].name, "Saw");
    EXPECT_EQ(back.presets[0].bank, 1);
    EXPECT_EQ(back.presets[0].program, 5);
    EXPECT_EQ(back.presets[0].zones, smallFont().presets[0].zones);
    ASSERT_EQ(back.instruments.size(), 1u);
    // The range generator is written first and the sample index last, as the format asks.
    EXPECT_EQ(back.instruments[0].zones[1].generators.front().op, sfgen::keyRange);
    EXPECT_EQ(back.instruments[0].zones[1].generators.back().op, sfgen::sampleId);
    EXPECT_EQ(back.instruments[0].zones[0], smallFont().instruments[0].zones[0]);
    EXPECT_EQ(back.samples[0].loopEnd, 7u);
    EXPECT_EQ(back.sampleData, smallFont().sampleData);
    EXPECT_EQ(back.info[1].bytes, QByteArray("Small\0", 6));
    EXPECT_EQ(back.serialize(), bytes);
    EXPECT_EQ(back.instruments[0].zones[1].range(sfgen::keyRange), std::make_pair(40, 80));
    // The zone sets no velocity range, so the full range is reported.
    EXPECT_EQ(back.instruments[0].zones[1].range(sfgen::velRange), std::make_pair(0, 127));
}

TEST(SoundfontFile, RefusesBrokenSizesAndIndexes) {
    const QByteArray good = smallFont().serialize();
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> breakIt;
    };
    // Generator records take 4 bytes with the amount at +2. The igen patch hits record 2, after
    // the global zone's one generator and the key range, and names sample 3 where only sample 0
    // exists. In shdr the end frame stands at +24 of a record, and 999 lies far beyond the 54
    // frames stored.
    const Case cases[] = {
        {"not sfbk", [](QByteArray& b) { b.replace(8, 4, "sfbx"); }},
        {"truncated", [](QByteArray& b) { b.chop(30); }},
        {"smpl overruns its list",
         [](QByteArray& b) { putU16(b, chunkAt(b, "smpl") + 4, 0x7FFF); }},
        {"pgen not whole records", [](QByteArray& b) { putU16(b, chunkAt(b, "pgen") + 4, 6); }},
        {"preset zone names a missing instrument",
         [](QByteArray& b) {
             // The preset zone's instrument generator is the second record.
             putU16(b, chunkAt(b, "pgen") + 8 + 4 * 1 + 2, 7);
         }},
        {"instrument zone names a missing sample",
         [](QByteArray& b) { putU16(b, chunkAt(b, "igen") + 8 + 4 * 2 + 2, 3); }},
        {"bag past the generators", [](QByteArray& b) { putU16(b, chunkAt(b, "ibag") + 8, 40); }},
        {"sample outside the data",
         [](QByteArray& b) { putU16(b, chunkAt(b, "shdr") + 8 + 24, 999); }},
        {"missing pdta", [](QByteArray& b) { b.replace(chunkAt(b, "pdta"), 4, "pdtx"); }},
    };
    // The undamaged bytes must parse, or the refusals below could come from the fixture itself.
    ASSERT_NO_THROW(SoundfontFile::parse(good));
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one damage cannot hide behind another.
        QByteArray bytes = good;
        c.breakIt(bytes);
        EXPECT_THROW(SoundfontFile::parse(bytes), FormatException) << c.name;
    }
}

TEST(SoundfontFile, ReadsAnOddChunkWithOrWithoutItsPadByte) {
    SoundfontFile file = smallFont();
    // Three bytes of text give the chunk an odd size, which RIFF evens out with a pad byte.
    file.info.push_back({"ICMT", "odd"});
    const QByteArray padded = file.serialize();
    EXPECT_EQ(SoundfontFile::parse(padded).info.back().bytes, "odd");
    // Some writers leave the pad byte out; the lists' sizes then say so.
    QByteArray unpadded = padded;
    const qsizetype comment = chunkAt(unpadded, "ICMT");
    // Skips the 8-byte header and the three letters to reach the pad byte.
    unpadded.remove(comment + 8 + 3, 1);
    // A list's size counts from its type id, so the four bytes of "INFO" are included; the comment
    // is the last chunk in the list and ends it.
    const qsizetype infoSize = comment + 8 + 3 - (chunkAt(unpadded, "INFO"));
    putU16(unpadded, chunkAt(unpadded, "INFO") - 4, static_cast<int>(infoSize));
    // The outermost size leaves out its own 8-byte header.
    putU16(unpadded, 4, static_cast<int>(unpadded.size() - 8));
    EXPECT_EQ(SoundfontFile::parse(unpadded).info.back().bytes, "odd");
}

TEST(SoundfontFile, RefusesLongNames) {
    SoundfontFile file = smallFont();
    // One byte more than the format's 20-byte name field.
    file.presets[0].name = QByteArray(21, 'x');
    EXPECT_THROW(file.serialize(), ArgumentError);
}

}  // namespace
}  // namespace reelvane::tools
