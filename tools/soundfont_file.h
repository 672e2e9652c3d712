// SoundFont 2 files (also SF3, whose samples are Ogg Vorbis streams) as plain data: read with
// every chunk size and index checked, and written back in the standard layout.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace reelvane::tools {

/// Generator operators the tools touch by name.
namespace sfgen {
inline constexpr std::uint16_t delayModEnv = 25;
inline constexpr std::uint16_t delayVolEnv = 33;
inline constexpr std::uint16_t holdVolEnv = 35;
inline constexpr std::uint16_t decayVolEnv = 36;
inline constexpr std::uint16_t sustainVolEnv = 37;
inline constexpr std::uint16_t releaseVolEnv = 38;
inline constexpr std::uint16_t instrument = 41;
inline constexpr std::uint16_t keyRange = 43;
inline constexpr std::uint16_t velRange = 44;
inline constexpr std::uint16_t keynum = 46;
inline constexpr std::uint16_t initialAttenuation = 48;
inline constexpr std::uint16_t sampleId = 53;
}  // namespace sfgen

struct SoundfontGenerator {
    std::uint16_t op = 0;
    std::uint16_t amount = 0;  ///< as stored: a signed value, an index or a range (lo, hi << 8)

    bool operator==(const SoundfontGenerator&) const = default;
};

struct SoundfontModulator {
    std::uint16_t source = 0;
    std::uint16_t destination = 0;
    std::int16_t amount = 0;
    std::uint16_t amountSource = 0;
    std::uint16_t transform = 0;

    bool operator==(const SoundfontModulator&) const = default;
};

/// One zone of a preset or instrument. A zone without its index generator (instrument or
/// sample) is the global zone, allowed only first.
struct SoundfontZone {
    std::vector<SoundfontGenerator> generators;
    std::vector<SoundfontModulator> modulators;

    std::optional<std::uint16_t> generator(std::uint16_t op) const;
    void setGenerator(std::uint16_t op, std::uint16_t amount);
    void removeGenerator(std::uint16_t op);
    /// The key or velocity range (0 to 127 when the zone has none).
    std::pair<int, int> range(std::uint16_t op) const;

    bool operator==(const SoundfontZone&) const = default;
};

struct SoundfontPreset {
    QByteArray name;  ///< at most 20 bytes
    std::uint16_t program = 0;
    std::uint16_t bank = 0;
    std::uint32_t library = 0;
    std::uint32_t genre = 0;
    std::uint32_t morphology = 0;
    std::vector<SoundfontZone> zones;
};

struct SoundfontInstrument {
    QByteArray name;
    std::vector<SoundfontZone> zones;
};

struct SoundfontSample {
    QByteArray name;
    std::uint32_t start = 0;  ///< frames; bytes of the sample data for a compressed sample
    std::uint32_t end = 0;
    std::uint32_t loopStart = 0;  ///< frames; relative to the sample's start when compressed
    std::uint32_t loopEnd = 0;
    std::uint32_t sampleRate = 0;
    std::uint8_t originalPitch = 60;
    std::int8_t pitchCorrection = 0;
    std::uint16_t sampleLink = 0;
    std::uint16_t sampleType = 1;

    /// SF3: the sample is an Ogg Vorbis stream.
    bool isCompressed() const { return (sampleType & 0x10) != 0; }
};

struct SoundfontInfoChunk {
    QByteArray id;  ///< four bytes
    QByteArray bytes;
};

/// A whole SoundFont. Indexes (a preset zone's instrument, an instrument zone's sample, a
/// sample's link) refer to the vectors of the same file.
struct SoundfontFile {
    std::vector<SoundfontInfoChunk> info;
    QByteArray sampleData;  ///< the "smpl" chunk
    QByteArray sample24;    ///< the optional "sm24" chunk
    std::vector<SoundfontPreset> presets;
    std::vector<SoundfontInstrument> instruments;
    std::vector<SoundfontSample> samples;

    /// Reads a SoundFont 2 or 3 file. Raises FormatException naming the fault for a wrong tag,
    /// a chunk that overruns its parent, a record chunk of the wrong size, or an index (bag,
    /// generator, modulator, instrument, sample, link) outside its table, and for sample
    /// bounds outside the sample data.
    static SoundfontFile parse(const QByteArray& bytes);

    /// The file's bytes: INFO, sdta and pdta lists, odd chunks padded, terminal records
    /// appended, and in each zone the range generators first and the index generator last.
    /// Raises ArgumentError for a name above 20 bytes or an index outside its table.
    QByteArray serialize() const;

    /// The first preset of that bank and program, or none.
    const SoundfontPreset* findPreset(int bank, int program) const;
};

}  // namespace reelvane::tools
