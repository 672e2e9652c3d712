// A file chooser whose answers a test scripts and whose requests it reads back.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "core/widgets/dialogs/file_chooser.h"

namespace reelvane::testing {

/// Answers each request with the next scripted path (none: cancelled), at once or, when held,
/// once the test releases it.
class ScriptedFileChooser : public widgets::FileChooser {
public:
    struct Request {
        bool save = false;
        QString title;
        QString suggestedName;
        QString nameFilter;
    };

    /// The next request chooses `path`; none cancels it.
    void answer(std::optional<QString> path) { answers_.push_back(std::move(path)); }
    /// The next request waits for `release`.
    void hold() { held_ = true; }
    /// Answers the held request with `path`.
    void release(std::optional<QString> path) {
        if (!pending_) return;
        auto pending = std::move(pending_);
        pending->addResult(std::move(path));
        pending->finish();
    }
    bool waiting() const { return pending_ != nullptr; }
    const std::vector<Request>& requests() const { return requests_; }

    QFuture<std::optional<QString>> openFile(QWidget*, const QString& title,
                                             const QString& nameFilter) override {
        requests_.push_back({false, title, {}, nameFilter});
        return next();
    }
    QFuture<std::optional<QString>> saveFile(QWidget*, const QString& title,
                                             const QString& suggestedName,
                                             const QString& nameFilter) override {
        requests_.push_back({true, title, suggestedName, nameFilter});
        return next();
    }

private:
    QFuture<std::optional<QString>> next() {
        auto promise = std::make_unique<QPromise<std::optional<QString>>>();
        promise->start();
        QFuture<std::optional<QString>> future = promise->future();
        if (held_) {
            held_ = false;
            pending_ = std::move(promise);
            return future;
        }
        std::optional<QString> path;
        if (!answers_.empty()) {
            path = answers_.front();
            answers_.pop_front();
        }
        promise->addResult(path);
        promise->finish();
        return future;
    }

    std::deque<std::optional<QString>> answers_;
    std::vector<Request> requests_;
    std::unique_ptr<QPromise<std::optional<QString>>> pending_;
    bool held_ = false;
};

}  // namespace reelvane::testing
