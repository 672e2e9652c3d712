/*
 * Checks the plugin's entry point from the application's side. A fake registrar goes in as an
 * opaque reference, and a channel opened on that registrar's messenger then shows by its answer
 * whether a handler is attached. Answers come as futures, read with a time limit.
 */
#include "host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "channels/fake_plugin_registrar.h"
#include "reelvane/host_plugin.h"

namespace reelvane::host {
namespace {

using namespace std::chrono_literals;
using channels::MethodResponse;

MethodResponse await(std::future<MethodResponse> future) {
    // Calling get() on an unanswered future would block for good, so a timeout records a failure
    // and returns an error value instead.
    if (future.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within 5 s";
        return MethodResponse::error("test_timeout");
    }
    return future.get();
}

// The reference is the registrar's own address, so it is valid only while the registrar lives.
ReelVanePluginRegistrarRef refOf(channels::PluginRegistrar& registrar) {
    return reinterpret_cast<ReelVanePluginRegistrarRef>(&registrar);
}

class PluginRegistrationTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PluginRegistrationTest, EntryRegistersChannelThatAnswersNotImplemented) {
    channels::FakePluginRegistrar registrar;
    RegisterWithRegistrarRef(refOf(registrar));
    EXPECT_EQ(registrar.pluginCount(), 1u);
    channels::MethodChannel app(registrar.messenger(), GetParam());
    // NotImplemented proves a handler received the call; a channel without one answers
    // MissingPlugin.
    const MethodResponse response =
        await(app.invokeMethod("noSuchMethod", channels::EncodableMap{{"channel", 0}}));
    EXPECT_EQ(response.kind(), MethodResponse::Kind::NotImplemented);
}

INSTANTIATE_TEST_SUITE_P(ThreeChannels, PluginRegistrationTest,
                         ::testing::Values(std::string(kSynthChannelName),
                                           std::string(kFilesChannelName),
                                           std::string(kPowerChannelName)),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 // GoogleTest allows only letters, digits and underscores in
                                 // parameter names, so "a.b/c" becomes "a_b_c".
                                 if (c == '.' || c == '/') c = '_';
                             }
                             return name;
                         });

TEST(PluginRegistrationTest, ChannelsCloseWhenTheRegistrarDestroysThePlugin) {
    channels::FakePluginRegistrar registrar;
    RegisterWithRegistrarRef(refOf(registrar));
    registrar.destroyPlugins();
    channels::MethodChannel app(registrar.messenger(), kSynthChannelName);
    EXPECT_EQ(await(app.invokeMethod("init")).kind(), MethodResponse::Kind::MissingPlugin);
}

TEST(PluginRegistrationTest, NullRegistrarIsIgnored) {
    EXPECT_NO_FATAL_FAILURE(RegisterWithRegistrarRef(nullptr));
}

}  // namespace
}  // namespace reelvane::host
