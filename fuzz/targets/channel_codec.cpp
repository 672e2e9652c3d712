// The channel codecs on bytes from the other side of a channel: a message value, a method
// call and a reply envelope (the first byte chooses), each decoded value encoded again.
#include "channels/method_call.h"
#include "channels/method_response.h"
#include "channels/standard_message_codec.h"
#include "channels/standard_method_codec.h"
#include "fuzz_support.h"

using namespace reelvane;
using channels::StandardMessageCodec;
using channels::StandardMethodCodec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> message = fuzz::bytes(data + 1, size - 1);
    fuzz::refusedCleanly([&] {
        switch (data[0] % 3) {
            case 0:
                StandardMessageCodec::decode(
                    StandardMessageCodec::encode(StandardMessageCodec::decode(message)));
                break;
            case 1:
                StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(
                    StandardMethodCodec::decodeMethodCall(message)));
                break;
            default:
                StandardMethodCodec::decodeEnvelope(message);
                break;
        }
    });
    return 0;
}
