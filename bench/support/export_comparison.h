// Benchmark helper: what the export benchmarks compare our offline render with — the same
// events as a Standard MIDI File, rendered by the fluidsynth program (with the export's
// synthesis settings or its own defaults) and encoded by the lame program, timed as commands.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

namespace reelvane::bench {

/// Waits for `future` in this thread's event loop without spinning, so that the worker that
/// completes it has the processor to itself (a pinned run shares one core), and answers it.
template <class T>
T awaitFinished(QFuture<T> future) {
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) loop.exec();
    }
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

/// A channel's instrument: bank (128 and above: the drum kit, no bank select) and program.
struct MidiProgram {
    int channel = 0;
    int bank = 0;
    int program = 0;
};

/// One timed event: [milliseconds, kind (0 off, 1 on, 2 controller, 3 pitch bend), channel,
/// data 1, data 2]; a pitch bend's value is data 2.
using MidiRow = std::array<int, 5>;

/// A type-0 MIDI file at one tick per millisecond (500 ticks a quarter at 120 beats a minute):
/// bank and program of every channel at 0, then the rows in their order (time-ordered), the
/// track ending at `endMilliseconds` or at the last row.
inline std::string standardMidiFile(const std::vector<MidiProgram>& programs,
                                    const std::vector<MidiRow>& rows, int endMilliseconds) {
    std::string track;
    const auto vlq = [&](std::uint32_t value) {
        char bytes[5];
        int count = 0;
        bytes[count++] = static_cast<char>(value & 0x7F);
        while ((value >>= 7) != 0) bytes[count++] = static_cast<char>(0x80 | (value & 0x7F));
        while (count > 0) track.push_back(bytes[--count]);
    };
    const auto bytes = [&](std::initializer_list<int> values) {
        for (const int value : values) track.push_back(static_cast<char>(value));
    };
    for (const MidiProgram& p : programs) {
        if (p.bank < 128) {
            vlq(0);
            bytes({0xB0 | p.channel, 0, p.bank});
        }
        vlq(0);
        bytes({0xC0 | p.channel, p.program & 0x7F});
    }
    int last = 0;
    for (const MidiRow& row : rows) {
        vlq(static_cast<std::uint32_t>(std::max(0, row[0] - last)));
        last = std::max(last, row[0]);
        const int channel = row[2];
        switch (row[1]) {
            case 0:
                bytes({0x80 | channel, row[3] & 0x7F, 0});
                break;
            case 1:
                bytes({0x90 | channel, row[3] & 0x7F, row[4] & 0x7F});
                break;
            case 2:
                bytes({0xB0 | channel, row[3] & 0x7F, row[4] & 0x7F});
                break;
            default:
                bytes({0xE0 | channel, row[4] & 0x7F, (row[4] >> 7) & 0x7F});
                break;
        }
    }
    vlq(static_cast<std::uint32_t>(std::max(0, endMilliseconds - last)));
    bytes({0xFF, 0x2F, 0x00});
    std::string file = "MThd";
    const auto be = [&](std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) file.push_back(static_cast<char>(value >> (8 * i)));
    };
    be(6, 4);
    be(0, 2);
    be(1, 2);
    be(500, 2);
    file += "MTrk";
    be(static_cast<std::uint32_t>(track.size()), 4);
    return file + track;
}

inline bool programInstalled(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string shellQuoted(const std::string& path) { return "'" + path + "'"; }

/// The mean wall time of `runs` runs of a shell command; 0 when it fails.
inline double commandSeconds(const std::string& command, int runs = 3) {
    double total = 0.0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return 0.0;
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return total / runs;
}

/// The shortest wall time of `runs` runs of a shell command; 0 when it fails.
inline double fastestCommandSeconds(const std::string& command, int runs = 5) {
    double fastest = 0.0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return 0.0;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fastest = run == 0 ? seconds : std::min(fastest, seconds);
    }
    return fastest;
}

/// The reverb of an export as the fluidsynth program's settings: the room of the export's
/// room size at full level.
struct FluidsynthReverb {
    double roomSize = 0.0;
    double damping = 0.0;
    double width = 0.0;
};

/// The fluidsynth program rendering `midi` to one stereo WAV file `output` with the export's
/// SoundFont, gain and reverb room, every other setting at its default: the plain render an
/// export is measured against.
inline std::string fluidsynthStereoCommand(const std::string& soundFont, const std::string& midi,
                                           const std::string& output, double gain,
                                           const FluidsynthReverb& reverb) {
    return "fluidsynth -ni -q -F " + shellQuoted(output) + " -r 44100 -T wav -O s16 -g " +
           std::to_string(gain) + " -R 1 -o synth.reverb.room-size=" +
           std::to_string(reverb.roomSize) + " -o synth.reverb.damp=" +
           std::to_string(reverb.damping) + " -o synth.reverb.width=" +
           std::to_string(reverb.width) + " -o synth.reverb.level=1 " + shellQuoted(soundFont) +
           " " + shellQuoted(midi);
}

/// The fluidsynth program rendering `midi` with `soundFont` into the WAV file `output`: with
/// the export's synthesis settings, or at its own defaults.
inline std::string fluidsynthCommand(const std::string& soundFont, const std::string& midi,
                                     const std::string& output, bool exportSettings) {
    std::string command = "fluidsynth -ni -q -F " + shellQuoted(output) + " -r 44100 -T wav -O s16";
    if (exportSettings) {
        command +=
            " -o synth.midi-channels=32 -o synth.audio-groups=17 -o synth.audio-channels=17"
            " -o synth.effects-groups=1 -o synth.polyphony=256";
    }
    return command + " " + shellQuoted(soundFont) + " " + shellQuoted(midi);
}

/// The lame program encoding `wav` as the export does: constant 192 kbit/s.
inline std::string lameCommand(const std::string& wav, const std::string& mp3) {
    return "lame -S --cbr -b 192 " + shellQuoted(wav) + " " + shellQuoted(mp3);
}

}  // namespace reelvane::bench
