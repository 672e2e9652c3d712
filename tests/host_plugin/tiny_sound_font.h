// Writes a tiny SoundFont for the host tests: one looped sine sample, one instrument, and the
// presets the tests select (bank 0): program 0 "Sine" and program 21 "PRESET Button Accor".
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace reelvane::host::testing {

inline constexpr int kSinePresetProgram = 0;
inline constexpr int kAccordionPresetProgram = 21;

namespace detail {

class ChunkWriter {
public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v & 0xFF));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void tag(std::string_view t) { bytes.insert(bytes.end(), t.begin(), t.end()); }
    // A fixed-length, zero-padded name field.
    void name(std::string_view n, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            u8(i < n.size() ? static_cast<std::uint8_t>(n[i]) : 0);
        }
    }
    void chunk(std::string_view id, const std::vector<std::uint8_t>& body) {
        tag(id);
        u32(static_cast<std::uint32_t>(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        if (body.size() % 2 != 0) {
            u8(0);
        }
    }
    void list(std::string_view type, const std::vector<std::uint8_t>& body) {
        std::vector<std::uint8_t> withType(type.begin(), type.end());
        withType.insert(withType.end(), body.begin(), body.end());
        chunk("LIST", withType);
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace detail

/// The SoundFont's bytes. The sample is a 441 Hz sine (exactly 100 samples a period) at half
/// of full scale, looped, with the instrument's default envelope (instant attack, full
/// sustain).
inline std::vector<std::uint8_t> TinySoundFontBytes() {
    using detail::ChunkWriter;
    constexpr std::uint32_t kPeriod = 100;
    constexpr std::uint32_t kLength = 20 * kPeriod;
    constexpr std::uint32_t kPadding = 46;  // zero samples the format requires after a sample

    ChunkWriter info;
    {
        ChunkWriter ifil;
        ifil.u16(2);
        ifil.u16(1);
        info.chunk("ifil", ifil.bytes);
        ChunkWriter isng;
        isng.name("EMU8000", 8);
        info.chunk("isng", isng.bytes);
        ChunkWriter inam;
        inam.name("Tiny test font", 16);
        info.chunk("INAM", inam.bytes);
    }

    ChunkWriter smpl;
    for (std::uint32_t i = 0; i < kLength + kPadding; ++i) {
        const double value =
            i < kLength ? 0.5 * std::sin(2.0 * std::numbers::pi * i / kPeriod) : 0.0;
        smpl.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767))));
    }
    ChunkWriter sdta;
    sdta.chunk("smpl", smpl.bytes);

    const struct {
        const char* name;
        std::uint16_t program;
    } presets[] = {{"Sine", kSinePresetProgram}, {"PRESET Button Accor", kAccordionPresetProgram}};
    constexpr std::uint16_t kPresetCount = 2;

    ChunkWriter phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    for (std::uint16_t p = 0; p < kPresetCount; ++p) {
        phdr.name(presets[p].name, 20);
        phdr.u16(presets[p].program);
        phdr.u16(0);  // bank
        phdr.u16(p);  // first bag
        phdr.u32(0);
        phdr.u32(0);
        phdr.u32(0);
        pbag.u16(p);  // one generator per preset zone
        pbag.u16(0);
        pgen.u16(41);  // instrument
        pgen.u16(0);
    }
    phdr.name("EOP", 20);
    phdr.u16(0);
    phdr.u16(0);
    phdr.u16(kPresetCount);
    phdr.u32(0);
    phdr.u32(0);
    phdr.u32(0);
    pbag.u16(kPresetCount);
    pbag.u16(0);
    pmod.bytes.assign(10, 0);
    pgen.u32(0);

    inst.name("Sine", 20);
    inst.u16(0);
    inst.name("EOI", 20);
    inst.u16(1);
    ibag.u16(0);
    ibag.u16(0);
    ibag.u16(2);
    ibag.u16(0);
    imod.bytes.assign(10, 0);
    igen.u16(54);  // sample modes: loop continuously
    igen.u16(1);
    igen.u16(53);  // sample
    igen.u16(0);
    igen.u32(0);

    shdr.name("Sine", 20);
    shdr.u32(0);
    shdr.u32(kLength);
    shdr.u32(kPeriod);
    shdr.u32(kLength - kPeriod);
    shdr.u32(44100);
    shdr.u8(69);  // original key
    shdr.u8(0);
    shdr.u16(0);
    shdr.u16(1);  // mono
    shdr.name("EOS", 20);
    for (int i = 0; i < 26; ++i) {
        shdr.u8(0);
    }

    ChunkWriter pdta;
    pdta.chunk("phdr", phdr.bytes);
    pdta.chunk("pbag", pbag.bytes);
    pdta.chunk("pmod", pmod.bytes);
    pdta.chunk("pgen", pgen.bytes);
    pdta.chunk("inst", inst.bytes);
    pdta.chunk("ibag", ibag.bytes);
    pdta.chunk("imod", imod.bytes);
    pdta.chunk("igen", igen.bytes);
    pdta.chunk("shdr", shdr.bytes);

    ChunkWriter body;
    body.tag("sfbk");
    body.list("INFO", info.bytes);
    body.list("sdta", sdta.bytes);
    body.list("pdta", pdta.bytes);
    ChunkWriter file;
    file.chunk("RIFF", body.bytes);
    return file.bytes;
}

/// A path for `fileName` in a folder of this test process's own, so that test programs running
/// side by side never read each other's half-written files.
inline std::string ProcessTempPath(const std::string& tempDir, const std::string& fileName) {
    const std::filesystem::path folder =
        std::filesystem::path(tempDir) / ("reelvane-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return (folder / fileName).string();
}

/// Writes the SoundFont to `path` and answers the path.
inline std::string WriteTinySoundFont(const std::string& path) {
    const std::vector<std::uint8_t> bytes = TinySoundFontBytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace reelvane::host::testing
