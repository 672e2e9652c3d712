// "loadSoundfont": the file is read on a thread of its own into a scratch synthesizer, and the
// live synthesizer takes its SoundFont over on the platform thread, which so never waits for
// the decoding of an SF3 file's samples.
#include <fluidsynth.h>

#include <utility>

#include "channel_arguments.h"
#include "host.h"

namespace reelvane::host {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

namespace {

constexpr const char* kStoppedCode = "not_initialized";
constexpr const char* kStoppedMessage = "Initialize Windows audio first";
constexpr const char* kSoundfontLoadCode = "soundfont";
constexpr const char* kSoundfontLoadMessage = "Unable to load bundled SF2";

/// A synthesizer that only reads a SoundFont: no effects, one group, few voices.
fluid_synth_t* NewSoundfontScratchSynth(fluid_settings_t* settings) {
    if (settings == nullptr) return nullptr;
    fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
    fluid_settings_setint(settings, "synth.polyphony", 16);
    fluid_settings_setint(settings, "synth.audio-groups", 1);
    fluid_settings_setint(settings, "synth.effects-groups", 1);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    return new_fluid_synth(settings);
}

}  // namespace

void Host::LoadSoundfont(const SynthCall& /*call*/, MethodResult& result) {
    // The dispatch hands "loadSoundfont" to `StartSoundfontLoad` with the call's own sink, which
    // the answer needs after this turn of the platform thread; the table only names the method.
    result.error(kSoundfontLoadCode, kSoundfontLoadMessage);
}

void Host::StartSoundfontLoad(const EncodableMap& arguments, std::unique_ptr<MethodResult> result) {
    SoundfontLoad load;
    load.path = StringArgument(arguments, "path");
    load.result = std::move(result);
    load.synthGeneration = synthGeneration_;
    soundFontLoads_.push_back(std::move(load));
    if (!soundFontLoading_) RunNextSoundfontLoad();
}

void Host::RunNextSoundfontLoad() {
    // Loads for a synthesizer replaced while they waited are answered without reading.
    while (!soundFontLoads_.empty() &&
           soundFontLoads_.front().synthGeneration != synthGeneration_) {
        soundFontLoads_.front().result->error(kStoppedCode, kStoppedMessage);
        soundFontLoads_.pop_front();
    }
    if (soundFontLoads_.empty()) return;
    if (soundFontLoader_.joinable()) soundFontLoader_.join();
    soundFontLoading_ = true;
    SoundfontLoad& load = soundFontLoads_.front();
    // The thread owns the load's path and scratch fields until the platform thread joins it.
    soundFontLoader_ = std::thread([&load, token = std::weak_ptr<Host*>(aliveToken_),
                                    &runner = registrar_.platformTaskRunner()] {
        load.settings = new_fluid_settings();
        load.scratch = NewSoundfontScratchSynth(load.settings);
        load.id =
            load.scratch != nullptr ? fluid_synth_sfload(load.scratch, load.path.c_str(), 0) : -1;
        // The host joins this thread before it goes, but not necessarily the posted task.
        runner.postTask([token] {
            if (const std::shared_ptr<Host*> host = token.lock()) (*host)->HandleSoundfontLoaded();
        });
    });
}

void Host::HandleSoundfontLoaded() {
    if (soundFontLoader_.joinable()) soundFontLoader_.join();
    soundFontLoading_ = false;
    SoundfontLoad load = std::move(soundFontLoads_.front());
    soundFontLoads_.pop_front();
    const bool current = load.synthGeneration == synthGeneration_ && synth_ != nullptr;
    fluid_sfont_t* sfont =
        load.id >= 0 ? fluid_synth_get_sfont_by_id(load.scratch, load.id) : nullptr;
    if (current) {
        soundFontPath_ = load.path;
        if (sfont != nullptr) {
            fluid_synth_remove_sfont(load.scratch, sfont);
            // Kept also when negative: scheduled batches must then match no SoundFont.
            soundFontId_ = fluid_synth_add_sfont(synth_, sfont);
            // As a load that resets the presets: every channel takes its program again.
            fluid_synth_program_reset(synth_);
            soundFontHolders_.emplace_back(load.scratch, load.settings);
            load.scratch = nullptr;
            load.settings = nullptr;
        } else {
            soundFontId_ = load.id < 0 ? load.id : -1;
        }
    }
    if (load.scratch != nullptr) delete_fluid_synth(load.scratch);
    if (load.settings != nullptr) delete_fluid_settings(load.settings);
    if (!current) {
        load.result->error(kStoppedCode, kStoppedMessage);
    } else if (soundFontId_ < 0) {
        load.result->error(kSoundfontLoadCode, kSoundfontLoadMessage);
    } else {
        load.result->success(EncodableValue(soundFontId_));
    }
    RunNextSoundfontLoad();
}

}  // namespace reelvane::host
