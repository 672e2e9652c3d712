// The SoundFont reader of the build tool, and the built-in container's tag check: whatever
// the reader accepts writes back into bytes that read again the same.
#include "soundfont_file.h"
#include "core/audio/soundfont_asset_codec.h"
#include "fuzz_support.h"

#include <cstdlib>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fuzz::refusedCleanly([&] { audio::restoreBundledSoundfont(bytes); });
    fuzz::refusedCleanly([&] {
        const tools::SoundfontFile file = tools::SoundfontFile::parse(bytes);
        const QByteArray written = file.serialize();
        if (tools::SoundfontFile::parse(written).serialize() != written) std::abort();
    });
    return 0;
}
