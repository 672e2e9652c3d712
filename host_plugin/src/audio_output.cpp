#include "audio_output.h"

#include <fluidsynth.h>

#include <cstdlib>

namespace reelvane::host {
namespace {

class FluidAudioOutput : public AudioOutput {
public:
    explicit FluidAudioOutput(fluid_audio_driver_t* driver) : driver_(driver) {}
    ~FluidAudioOutput() override { delete_fluid_audio_driver(driver_); }

    FluidAudioOutput(const FluidAudioOutput&) = delete;
    FluidAudioOutput& operator=(const FluidAudioOutput&) = delete;

private:
    fluid_audio_driver_t* driver_;
};

}  // namespace

std::vector<std::string> PreferredAudioDrivers() {
    const char* named = std::getenv(kAudioDriverVariable);
    if (named != nullptr && *named != '\0') return {named};
    return {"pulseaudio", "alsa"};
}

std::unique_ptr<AudioOutput> OpenFluidAudioOutput(fluid_settings_t* settings,
                                                  AudioCallback callback, void* data) {
    for (const std::string& driver : PreferredAudioDrivers()) {
        if (fluid_settings_setstr(settings, "audio.driver", driver.c_str()) != FLUID_OK) continue;
        if (fluid_audio_driver_t* opened = new_fluid_audio_driver2(settings, callback, data)) {
            return std::make_unique<FluidAudioOutput>(opened);
        }
    }
    return nullptr;
}

}  // namespace reelvane::host
