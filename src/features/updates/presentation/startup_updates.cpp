/*
 * Adapts the update service to the two start-up hooks of the home shell. Each hook obtains an
 * `AppUpdates`, looks up the installed release, asks for what is pending and wraps a result in an
 * item. The item carries its own copy of the service and data, so that `show` and `acknowledge`
 * can be called later, after the lookup coroutine has ended. An empty item pointer stands for
 * nothing to show.
 */
#include "features/updates/presentation/startup_updates.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "core/concurrency/ui_task.h"
#include "features/updates/presentation/upgrade_notes_dialog.h"
#include "features/updates/services/app_updates.h"

namespace reelvane::updates {

namespace {

using Item = std::shared_ptr<home::StartupUpdateItem>;

class NotesItem : public home::StartupUpdateItem {
public:
    NotesItem(AppUpdates updates, NotesRange range) : updates_(std::move(updates)), range_(range) {}
    QFuture<void> show(QWidget* parent) override {
        return showUpgradeNotes(parent, range_.from, range_.to);
    }
    // Records the upper end of the range, the release whose notes were the newest that `show`
    // could include.
    QFuture<void> acknowledge() override { return updates_.acknowledgeNotes(range_.to); }

private:
    AppUpdates updates_;
    NotesRange range_;
};

class OfferItem : public home::StartupUpdateItem {
public:
    OfferItem(AppUpdates updates, UpdateOffer offer, UrlLauncher launcher)
        : updates_(std::move(updates)), offer_(std::move(offer)), launcher_(std::move(launcher)) {}
    QFuture<void> show(QWidget* parent) override {
        // The launcher is passed as a copy, so the item keeps its own and can be shown again.
        return showDownloadOffer(parent, offer_, launcher_);
    }
    QFuture<void> acknowledge() override { return updates_.acknowledgeDownload(offer_.release); }

private:
    AppUpdates updates_;
    UpdateOffer offer_;
    UrlLauncher launcher_;
};

// `updates` is a by-value parameter and therefore lives in the coroutine across both waits; a
// reference to the caller's temporary would not.
concurrency::UiTask<Item> pendingNotes(AppUpdates updates, bool existingUser) {
    QFuture<std::optional<AppRelease>> lookup = updates.installed();
    const std::optional<AppRelease> installed = co_await lookup;
    // Without a readable installed release there is no upper end for the notes, so the lookup
    // stops here.
    if (!installed) co_return Item();
    QFuture<std::optional<NotesRange>> pending = updates.pendingNotes(*installed, existingUser);
    const std::optional<NotesRange> range = co_await pending;
    if (!range) co_return Item();
    co_return std::make_shared<NotesItem>(updates, *range);
}

concurrency::UiTask<Item> pendingOffer(AppUpdates updates, UrlLauncher launcher) {
    QFuture<std::optional<AppRelease>> lookup = updates.installed();
    const std::optional<AppRelease> installed = co_await lookup;
    // With no installed release there is nothing to compare against, so no check is made.
    if (!installed) co_return Item();
    QFuture<std::optional<UpdateOffer>> checked = updates.check(*installed, true);
    const std::optional<UpdateOffer> offer = co_await checked;
    if (!offer) co_return Item();
    co_return std::make_shared<OfferItem>(updates, *offer, launcher);
}

}  // namespace

home::StartupUpdates startupUpdates(std::function<AppUpdates()> updates, UrlLauncher launcher) {
    home::StartupUpdates seam;
    // `updates` is called at each use of the hook, not when the hooks are built, so creating them
    // early does not touch the service.
    seam.pendingNotes = [updates](bool existingUser) -> QFuture<Item> {
        return pendingNotes(updates(), existingUser).future();
    };
    seam.pendingOffer = [updates, launcher]() -> QFuture<Item> {
        return pendingOffer(updates(), launcher).future();
    };
    return seam;
}

home::StartupUpdates startupUpdates(state::AppState& state) {
    // The state is captured by reference and must outlive the hooks. No launcher is given, so
    // pages open through the platform's.
    return startupUpdates([&state] { return AppUpdates::of(state); });
}

}  // namespace reelvane::updates
