// What the home shell asks at start-up about release notes and the offer of a newer release.
#pragma once

#include <QFuture>

#include <functional>
#include <memory>

class QWidget;

namespace reelvane::home {

/// One thing to show once: the release notes of the installed version, or the offer of a newer
/// one. Shown over a parent, then acknowledged so that it is not shown again.
class StartupUpdateItem {
public:
    virtual ~StartupUpdateItem() = default;
    /// Completes when the user closed it.
    virtual QFuture<void> show(QWidget* parent) = 0;
    virtual QFuture<void> acknowledge() = 0;
};

/// The release check's side of the start-up hooks; an unset function answers none. Failures
/// are the hooks' to swallow.
struct StartupUpdates {
    /// The notes not yet seen of the installed release; `existingUser` is false for a user who
    /// had not completed the tutorial when the program started (no old notes for a new user).
    /// A null item: none.
    std::function<QFuture<std::shared_ptr<StartupUpdateItem>>(bool existingUser)> pendingNotes;
    /// The offer of a newer release from the automatic check; a null item: none.
    std::function<QFuture<std::shared_ptr<StartupUpdateItem>>()> pendingOffer;
};

}  // namespace reelvane::home
