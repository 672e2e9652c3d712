// The application's readers of what the host plug-in sends: an answer envelope read by every
// caller's rule (synth channel, file channel, audio session), or a call on the recovery, the
// audio-session or the files channel (a share file announced while the program runs, or one
// announced by its size alone, too large to be read).
#include "channels/method_call.h"
#include "channels/method_response.h"
#include "channels/standard_method_codec.h"
#include "core/platform/channel_errors.h"
#include "core/platform/files_channel.h"
#include "core/playback/audio_session_bridge.h"
#include "core/playback/synth_channel.h"
#include "core/playback/synth_recovery_handler.h"
#include "features/imports/services/share_file_bridge.h"
#include "fuzz_support.h"

using namespace reelvane;
using channels::StandardMethodCodec;

namespace {

void readAnswer(const channels::MethodResponse& response) {
    fuzz::refusedCleanly([&] { playback::synthAnswerValue(response); });
    platform::files_answers::readLayoutQuery(response);
    fuzz::refusedCleanly([&] { platform::files_answers::readSoundfontList(response); });
    fuzz::refusedCleanly([&] { platform::files_answers::readSoundfontPath(response); });
    fuzz::refusedCleanly([&] { platform::files_answers::readPendingImport(response); });
    fuzz::refusedCleanly([&] { platform::files_answers::readSaveAnswer(response); });
    fuzz::refusedCleanly([&] { playback::AudioSessionBridge::readActivateAnswer(response); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> message = fuzz::bytes(data + 1, size - 1);
    fuzz::refusedCleanly([&] {
        if (data[0] % 2 == 0) {
            readAnswer(StandardMethodCodec::decodeEnvelope(message));
        } else {
            const channels::MethodCall call = StandardMethodCodec::decodeMethodCall(message);
            playback::SynthRecoveryHandler::exportProgressFor(call.arguments(),
                                                              QStringLiteral("1700000000000000"));
            playback::AudioSessionBridge::readArguments(call.arguments());
            // A file announced too large comes without content, to be refused unread.
            const auto file = imports::ShareFileBridge::decode(call.arguments());
            if (file && file->tooLarge && !file->content.isEmpty()) __builtin_trap();
        }
    });
    return 0;
}
