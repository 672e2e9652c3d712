// The plug-in's three method channels, registered with the host program's registrar.
#pragma once

#include <memory>

#include "channels/method_channel.h"
#include "channels/plugin_registrar.h"
#include "reelvane/host_plugin.h"

namespace reelvane::host {

inline constexpr const char* kSynthChannelName = "synth_bridge";
inline constexpr const char* kFilesChannelName = "com.kestrow.reelvane/files";
inline constexpr const char* kPowerChannelName = "com.kestrow.reelvane/power";

/// Owns the synth, files and power channels, created in that order. Until their handlers
/// are built, every method on them is answered as not implemented, which the application
/// treats as an absent feature.
class PluginChannels : public channels::Plugin {
public:
    explicit PluginChannels(channels::BinaryMessenger& messenger);

    channels::MethodChannel& synth() { return synth_; }
    channels::MethodChannel& files() { return files_; }
    channels::MethodChannel& power() { return power_; }

private:
    channels::MethodChannel synth_;
    channels::MethodChannel files_;
    channels::MethodChannel power_;
};

/// Creates the plug-in's channels and hands them to the registrar, which owns them.
void registerPluginChannels(channels::PluginRegistrar& registrar);

/// The body of the exported registration entry: reads the registrar behind the C reference
/// (ignoring a null one) and registers the channels. Never lets an exception escape; a
/// failure is printed as one line.
void registerWithRegistrarRef(ReelVanePluginRegistrarRef registrar) noexcept;

}  // namespace reelvane::host
