// reelvane_build_room_tone --output FILE [--seconds N]: makes the player's ambience recording,
// a quiet room tone that loops, as MP3 for the resource archive.
#include <QString>

#include <cstdio>
#include <exception>

#include "file_output.h"
#include "mp3_file_encoder.h"
#include "room_tone.h"

namespace {

constexpr std::uint64_t kSeed = 0x5245454C56414E45ULL;  // fixed: the same bytes every build
constexpr int kBitrateKbps = 128;

}  // namespace

int main(int argc, char** argv) {
    using namespace reelvane::tools;
    QString output;
    int seconds = 30;
    for (int i = 1; i < argc; ++i) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        if (i + 1 < argc && name == u"--output") {
            output = QString::fromLocal8Bit(argv[++i]);
        } else if (i + 1 < argc && name == u"--seconds") {
            seconds = QString::fromLocal8Bit(argv[++i]).toInt();
        } else {
            output.clear();
            break;
        }
    }
    if (output.isEmpty() || seconds < 5 || seconds > 600) {
        std::fprintf(stderr, "usage: reelvane_build_room_tone --output FILE [--seconds 5..600]\n");
        return 2;
    }
    try {
        const auto samples = synthesizeRoomTone(seconds * kRoomToneSampleRate, kSeed);
        const QByteArray mp3 = encodeMp3(samples, kRoomToneSampleRate, kBitrateKbps);
        // Read back: a whole stream of frames that plays for the length asked for.
        const Mp3Frames frames = readMp3Frames(mp3);
        if (!frames.complete || frames.sampleRate != kRoomToneSampleRate ||
            frames.audioSeconds() < seconds)
            throw std::runtime_error("the encoded room tone does not read back");
        writeFileIfChanged(output, mp3);
        std::printf("Room tone: %.2f s in %d MP3 frames, %lld bytes\n", frames.audioSeconds(),
                    frames.count, static_cast<long long>(mp3.size()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "reelvane_build_room_tone failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
