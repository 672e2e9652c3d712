// What every gallery screen is built over: the application state of the program with fake
// playback, its own preference file and database, this build's catalogue and a few saved sets.
#pragma once

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace reelvane::app {
class DesktopResourceBundle;
}
namespace reelvane::state {
class AppState;
namespace testing {
class FakePlayback;
}
}  // namespace reelvane::state

namespace reelvane::gallery {

/// Owns an `AppState` over `FakePlayback`, a preference file and a SQLite database in a
/// temporary folder, and the build's resource archive. `load` runs the start-up load to its end
/// and saves three sets. UI thread.
class GalleryContext {
public:
    /// `archive` is the build's resource archive.
    explicit GalleryContext(const QString& archive);
    ~GalleryContext();
    GalleryContext(const GalleryContext&) = delete;
    GalleryContext& operator=(const GalleryContext&) = delete;

    /// Loads the preferences and the library (waiting at most 60 s) and saves the three sets
    /// once; throws StateError when the load fails.
    void load();

    state::AppState& state() { return *state_; }
    state::testing::FakePlayback& playback() { return *playback_; }
    app::DesktopResourceBundle& assets() { return *assets_; }
    QString folder() const { return home_.path(); }

    /// Runs `undo` once the screen being rendered is drawn: for a screen that puts the shared
    /// state into the moment it shows (a load in progress, a failed load).
    void afterRender(std::function<void()> undo) { undo_.push_back(std::move(undo)); }
    /// Runs the pending `afterRender` work, newest first.
    void finishRender() {
        while (!undo_.empty()) {
            std::function<void()> undo = std::move(undo_.back());
            undo_.pop_back();
            undo();
        }
    }

private:
    QTemporaryDir home_;
    std::shared_ptr<app::DesktopResourceBundle> assets_;
    std::unique_ptr<class GalleryServices> services_;
    state::testing::FakePlayback* playback_ = nullptr;
    std::unique_ptr<state::AppState> state_;
    bool loaded_ = false;
    std::vector<std::function<void()>> undo_;
};

}  // namespace reelvane::gallery
