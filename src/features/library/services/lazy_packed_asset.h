// A data set decoded on first use and kept, success or failure, for the rest of the run.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "features/library/services/packed_json_asset_loader.h"

namespace reelvane::library {

/// One lazily loaded data set. The first `use` starts the load; every use, also those made
/// while it is pending, waits on that one load and sees its value or its error. Nothing is
/// loaded before the first use, and nothing is loaded twice.
///
/// Readers get the decoded value as shared, immutable data and may run on the thread that
/// finished the load (a worker) or on the caller's thread when it is already done; continue
/// the returned future on the UI thread with `then(context, …)`.
template <class T>
class LazyPackedAsset {
public:
    using Decoder = std::function<T(const QByteArray&)>;

    LazyPackedAsset(AssetBytesSource source, concurrency::Executor& executor, QString key,
                    Decoder decode)
        : source_(std::move(source)),
          executor_(&executor),
          key_(std::move(key)),
          decode_(std::move(decode)),
          state_(std::make_shared<State>()) {}

    /// `read` applied to the loaded value; the future fails with the load's error, or with what
    /// `read` raises.
    template <class R>
    QFuture<R> use(std::function<R(const T&)> read) {
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> result = promise->future();
        promise->start();
        whenSettled([promise, read = std::move(read)](const T* value, std::exception_ptr error) {
            if (value == nullptr) {
                promise->setException(error);
            } else {
                try {
                    promise->addResult(read(*value));
                } catch (...) {
                    promise->setException(std::current_exception());
                }
            }
            promise->finish();
        });
        return result;
    }

    /// True once the first use has started the load.
    bool started() const {
        std::lock_guard lock(state_->mutex);
        return state_->started;
    }

private:
    using Waiter = std::function<void(const T*, std::exception_ptr)>;

    struct State {
        mutable std::mutex mutex;
        bool started = false;
        bool settled = false;
        std::shared_ptr<const T> value;
        std::exception_ptr error;
        std::vector<Waiter> waiters;
    };

    void whenSettled(Waiter waiter) {
        bool settled = false;
        bool startLoad = false;
        {
            std::lock_guard lock(state_->mutex);
            settled = state_->settled;
            if (!settled) {
                state_->waiters.push_back(std::move(waiter));
                startLoad = !state_->started;
                state_->started = true;
            }
        }
        if (settled) {
            // Settled: the value and error no longer change, so they are read without the lock.
            waiter(state_->value.get(), state_->error);
            return;
        }
        if (startLoad) load();
    }

    void load() {
        using Shared = std::shared_ptr<const T>;
        Decoder decode = decode_;
        std::function<Shared(const QByteArray&)> decodeShared = [decode](const QByteArray& bytes) {
            return std::make_shared<const T>(decode(bytes));
        };
        loadPackedAsset<Shared>(source_, *executor_, key_, std::move(decodeShared))
            .then(QtFuture::Launch::Sync, [state = state_](QFuture<Shared> loaded) {
                Shared value;
                std::exception_ptr error;
                try {
                    value = loaded.result();
                } catch (...) {
                    error = std::current_exception();
                }
                settle(*state, std::move(value), std::move(error));
            });
    }

    static void settle(State& state, std::shared_ptr<const T> value, std::exception_ptr error) {
        std::vector<Waiter> waiters;
        {
            std::lock_guard lock(state.mutex);
            state.value = std::move(value);
            state.error = std::move(error);
            state.settled = true;
            waiters.swap(state.waiters);
        }
        for (Waiter& waiter : waiters) waiter(state.value.get(), state.error);
    }

    AssetBytesSource source_;
    concurrency::Executor* executor_;
    QString key_;
    Decoder decode_;
    std::shared_ptr<State> state_;
};

}  // namespace reelvane::library
