// A stand-in for the host plug-in on the synth, files and power channels: it answers from a
// script and keeps every call, for tests of the application's channel clients.
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QThread>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "channels/binary_messenger.h"
#include "channels/encodable_value.h"
#include "channels/in_process_messenger.h"
#include "channels/method_channel.h"
#include "channels/method_response.h"
#include "core/concurrency/qt_task_runner.h"

namespace reelvane::testing {

inline constexpr const char* kFakeSynthChannel = "synth_bridge";
inline constexpr const char* kFakeFilesChannel = "com.kestrow.reelvane/files";
inline constexpr const char* kFakePowerChannel = "com.kestrow.reelvane/power";

/// Builds an argument map from key and value pairs.
inline channels::EncodableValue ArgumentMap(
    std::initializer_list<std::pair<const char*, channels::EncodableValue>> entries) {
    channels::EncodableMap map;
    for (const auto& [key, value] : entries) map.emplace(channels::EncodableValue(key), value);
    return map;
}

/// One call the fake received.
struct RecordedCall {
    std::string channel;
    std::string method;
    channels::EncodableValue arguments;
};

/// Answers calls on the three plug-in channels of `messenger`. Each (channel, method) answers
/// the next scripted answer (`answerOnce`), else its standing answer (`answer`), else null;
/// "loadSoundfont" answers ids 0, 1, 2 … by default. Not-implemented answers come from
/// `answerNotImplemented`; `removeHandler` makes a channel a missing plug-in.
class RecordingPlugin {
public:
    explicit RecordingPlugin(channels::BinaryMessenger& messenger) {
        for (const char* name : {kFakeSynthChannel, kFakeFilesChannel, kFakePowerChannel}) {
            auto channel = std::make_unique<channels::MethodChannel>(messenger, name);
            channel->setMethodCallHandler(
                [this, name](const channels::MethodCall& call,
                             std::unique_ptr<channels::MethodResult> result) {
                    calls_.push_back({name, call.method(), call.arguments()});
                    const Key key{name, call.method()};
                    if (auto hold = holds_.find(key); hold != holds_.end() && hold->second > 0) {
                        --hold->second;
                        held_[key].push_back(std::move(result));
                        return;
                    }
                    if (auto responder = responders_.find(key); responder != responders_.end()) {
                        deliver(responder->second(call.arguments()), *result);
                        return;
                    }
                    deliver(respond(name, call.method()), *result);
                });
            channels_.emplace(name, std::move(channel));
        }
    }

    /// Every later call of `method` on `channel` answers `response`.
    void answer(const std::string& channel, const std::string& method,
                channels::MethodResponse response) {
        standing_.insert_or_assign(Key{channel, method}, std::move(response));
    }
    void answer(const std::string& method, channels::MethodResponse response) {
        answer(kFakeSynthChannel, method, std::move(response));
    }
    /// The next call of `method` on `channel` answers `response`.
    void answerOnce(const std::string& channel, const std::string& method,
                    channels::MethodResponse response) {
        scripted_[{channel, method}].push_back(std::move(response));
    }
    void answerOnce(const std::string& method, channels::MethodResponse response) {
        answerOnce(kFakeSynthChannel, method, std::move(response));
    }
    /// Every later call of `method` on the synth channel answers what `responder` makes of its
    /// arguments (before any scripted answer).
    void respondWith(const std::string& method,
                     std::function<channels::MethodResponse(const channels::EncodableValue&)>
                         responder) {
        responders_.insert_or_assign(Key{kFakeSynthChannel, method}, std::move(responder));
    }
    /// The same on any of the plug-in's channels.
    void respondWith(const std::string& channel, const std::string& method,
                     std::function<channels::MethodResponse(const channels::EncodableValue&)>
                         responder) {
        responders_.insert_or_assign(Key{channel, method}, std::move(responder));
    }
    /// The next call of `method` on the synth channel waits for `releaseHeld`.
    void holdNext(const std::string& method) { ++holds_[Key{kFakeSynthChannel, method}]; }
    /// Answers the oldest held call of `method`; false when none waits.
    bool releaseHeld(const std::string& method, const channels::MethodResponse& response) {
        auto held = held_.find(Key{kFakeSynthChannel, method});
        if (held == held_.end() || held->second.empty()) return false;
        std::unique_ptr<channels::MethodResult> result = std::move(held->second.front());
        held->second.pop_front();
        deliver(response, *result);
        return true;
    }
    /// Takes the handler off `channel`: calls then answer as a missing plug-in.
    void removeHandler(const std::string& channel) {
        channels_.at(channel)->setMethodCallHandler(nullptr);
    }

    const std::vector<RecordedCall>& calls() const { return calls_; }
    /// The calls of `method` (on any channel), oldest first.
    std::vector<RecordedCall> callsOf(const std::string& method) const {
        std::vector<RecordedCall> found;
        for (const RecordedCall& call : calls_) {
            if (call.method == method) found.push_back(call);
        }
        return found;
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> names;
        for (const RecordedCall& call : calls_) names.push_back(call.method);
        return names;
    }
    void clearCalls() { calls_.clear(); }

private:
    using Key = std::pair<std::string, std::string>;

    channels::MethodResponse respond(const std::string& channel, const std::string& method) {
        auto queued = scripted_.find({channel, method});
        if (queued != scripted_.end() && !queued->second.empty()) {
            channels::MethodResponse response = std::move(queued->second.front());
            queued->second.pop_front();
            return response;
        }
        if (auto standing = standing_.find({channel, method}); standing != standing_.end()) {
            return standing->second;
        }
        if (channel == kFakeSynthChannel && method == "loadSoundfont") {
            return channels::MethodResponse::success(nextSoundfontId_++);
        }
        return channels::MethodResponse::success();
    }

    static void deliver(const channels::MethodResponse& response, channels::MethodResult& result) {
        switch (response.kind()) {
            case channels::MethodResponse::Kind::Success:
                result.success(response.value());
                break;
            case channels::MethodResponse::Kind::Error:
                result.error(response.errorCode(), response.errorMessage(),
                             response.errorDetails());
                break;
            case channels::MethodResponse::Kind::NotImplemented:
            case channels::MethodResponse::Kind::MissingPlugin:
                result.notImplemented();
                break;
        }
    }

    std::map<std::string, std::unique_ptr<channels::MethodChannel>> channels_;
    std::map<Key, std::deque<channels::MethodResponse>> scripted_;
    std::map<Key, channels::MethodResponse> standing_;
    std::map<Key, std::function<channels::MethodResponse(const channels::EncodableValue&)>>
        responders_;
    std::map<Key, int> holds_;
    std::map<Key, std::deque<std::unique_ptr<channels::MethodResult>>> held_;
    std::vector<RecordedCall> calls_;
    std::int32_t nextSoundfontId_ = 0;
};

/// A messenger that delivers on the Qt main thread, as in the program, with the recording
/// plug-in on it.
struct FakePluginChannels {
    concurrency::QtTaskRunner runner;
    channels::InProcessMessenger messenger{runner};
    RecordingPlugin plugin{messenger};
};

/// Runs the event loop until `future` has finished (failing the test after 30 s).
template <class T>
void WaitFor(const QFuture<T>& future) {
    QDeadlineTimer deadline(30000);
    while (!future.isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(future.isFinished()) << "the future did not finish within 30 s";
}

/// Runs the event loop until the future finishes and answers its value (raising its failure).
template <class T>
T Await(QFuture<T> future) {
    WaitFor(future);
    if (!future.isFinished()) throw std::runtime_error("the future did not finish");
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
    } else {
        return future.result();
    }
}

/// Runs the events already posted (and those they post) until none is left.
inline void DrainEvents() {
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
}

}  // namespace reelvane::testing
