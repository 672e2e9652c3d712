// The release check and the release notes' bookkeeping: reads the release manifest on the
// maker's site, judges it against the running release, and remembers in the preferences what
// was offered and which release's notes were seen.
#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/foundation/errors.h"
#include "core/platform/http_request.h"
#include "core/platform/package_info.h"
#include "features/updates/domain/app_release.h"
#include "features/updates/domain/release_notes.h"
#include "features/updates/domain/update_offer.h"

namespace reelvane::config {
class PreferenceStore;
}
namespace reelvane::concurrency {
class Clock;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::updates {

/// The manifest could not be fetched: a status other than 200, or no site to ask.
class ReleaseCheckError : public ReelVaneError {
public:
    using ReelVaneError::ReelVaneError;
};

/// A cheap value over the preference store, a clock, the network and the site's domain; all
/// three must outlive every operation started on it. UI thread.
class AppUpdates {
public:
    static constexpr qint64 kMaxManifestBytes = 65536;
    static constexpr std::int64_t kCheckIntervalMs = 86'400'000;
    /// The depth a manifest may nest to.
    static constexpr int kMaxManifestDepth = 32;
    /// The domain a build has when none was set: it reaches no one, so nothing is asked.
    static constexpr const char* kPlaceholderDomain = "reelvane.example";

    AppUpdates(config::PreferenceStore& preferences, const concurrency::Clock& clock,
               platform::NetworkManagerFactory factory = platform::defaultNetworkManagerFactory(),
               QString domain = defaultDomain());

    /// The updates of the state's preference store and clock on this build's site. Throws
    /// StateError while the state has no preference store.
    static AppUpdates of(state::AppState& state);
    /// This build's site domain.
    static QString defaultDomain();

    /// https://www.<domain>/apps/reelvane/latest.json; none without a real domain.
    std::optional<QUrl> manifest() const;

    /// The running release from package information; none when it cannot be read.
    static std::optional<AppRelease> installedFrom(const platform::PackageInfo& info);
    /// The running release of this program.
    QFuture<std::optional<AppRelease>> installed() const;

    /// Fetches and judges the manifest. An automatic check asks at most once in 24 hours and
    /// does not offer the release last offered; a manual one always asks and stores nothing.
    /// Fails with ReleaseCheckError, FormatException or HttpFailure; a failed check writes no
    /// preference.
    QFuture<std::optional<UpdateOffer>> check(const AppRelease& installed, bool automatic) const;
    /// The manual check of the running release; StateError "Unknown installed version." when
    /// package information gives none.
    QFuture<std::optional<UpdateOffer>> checkInstalled() const;
    /// Records `release` as offered, and the time.
    QFuture<void> acknowledgeDownload(const AppRelease& release) const;

    /// The offer in a manifest, or none when its release is not newer than `installed`.
    /// FormatException "Unsupported release manifest.", "Invalid release entry." or "Invalid
    /// release or download URL." for an unusable manifest.
    static std::optional<UpdateOffer> decodeManifest(const QString& text,
                                                     const AppRelease& installed,
                                                     const QString& domain);
    std::optional<UpdateOffer> decodeManifest(const QString& text,
                                              const AppRelease& installed) const {
        return decodeManifest(text, installed, domain_);
    }

    /// The built-in note lines of every release after `from` up to `to`.
    static std::vector<NoteLine> notes(const AppRelease& from, const AppRelease& to) {
        return notesBetween(from, to);
    }
    /// The notes not yet seen. A first start stores `installed` and gives none, except for a
    /// user who used an older release before the notes were kept (`existingUser`), who gets
    /// the notes since 1.0.2+139.
    QFuture<std::optional<NotesRange>> pendingNotes(const AppRelease& installed,
                                                    bool existingUser) const;
    /// Records `release` as opened, never moving the stored release back.
    QFuture<void> acknowledgeNotes(const AppRelease& release) const;

    /// Replaces the request's time limits (tests shorten them).
    void setLimits(const platform::HttpLimits& limits) { limits_ = limits; }
    /// Replaces the package information `installed` reads (tests).
    void setPackageInfo(std::function<QFuture<platform::PackageInfo>()> source) {
        packageInfo_ = std::move(source);
    }

    config::PreferenceStore& preferences() const { return *preferences_; }
    const QString& domain() const { return domain_; }
    const platform::NetworkManagerFactory& networkFactory() const { return factory_; }
    const platform::HttpLimits& limits() const { return limits_; }
    /// Milliseconds since the epoch on the clock.
    std::int64_t nowMs() const;
    /// The stored time of the last automatic check; 0 when absent or unreadable.
    std::int64_t lastSuccessfulCheck() const;
    /// The stored release last offered, in its stored form; empty when absent.
    QString seenDownload() const;
    /// Stores the time of a check; throws StateError when the store refuses.
    void stampCheck(std::int64_t nowMs) const;

    /// The limits of a check: 6 s to connect, 10 s for the whole request.
    static platform::HttpLimits defaultLimits();

private:
    config::PreferenceStore* preferences_;
    const concurrency::Clock* clock_;
    platform::NetworkManagerFactory factory_;
    QString domain_;
    platform::HttpLimits limits_ = defaultLimits();
    std::function<QFuture<platform::PackageInfo>()> packageInfo_;
};

}  // namespace reelvane::updates
