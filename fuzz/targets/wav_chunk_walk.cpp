// The chunk walk of the MP3 export over a WAV file the plug-in wrote: header, chunks up to the
// samples, the format checks.
#include "core/playback/mp3_export.h"
#include "fuzz_support.h"

#include <QBuffer>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer wav(&bytes);
    if (!wav.open(QIODevice::ReadOnly)) return 0;
    fuzz::refusedCleanly([&] { playback::detail::readWavAudioLayout(wav); });
    return 0;
}
