// The running program's reader of what a second start sends over the local socket.
#include "core/platform/single_instance.h"
#include "fuzz_support.h"

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const platform::open_request::Decoded decoded = platform::open_request::decode(bytes);
    // A complete request encodes back to exactly what was read.
    if (decoded.status == platform::open_request::Decoded::Status::complete &&
        platform::open_request::encode(decoded.paths) != bytes) {
        __builtin_trap();
    }
    return 0;
}
