/*
 * Decides whether a newer release is on offer and which notes are still unseen, with three
 * preference keys as its memory. A check goes from the interval test through the manifest's
 * address and the request to `decodeManifest`, which returns an offer or none. Both kinds of
 * question are answered without recording that the user saw the answer: the caller follows up with
 * `acknowledgeDownload` or `acknowledgeNotes`. The coroutines work on their own copy of
 * `AppUpdates`, which still points at the shared preference store and clock.
 */
#include "features/updates/services/app_updates.h"

#include <QDateTime>

#include <string>
#include <utility>

#include "core/concurrency/clock.h"
#include "core/concurrency/ui_task.h"
#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/foundation/build_info.h"
#include "core/foundation/json.h"
#include "core/state/app_state.h"

namespace reelvane::updates {

namespace {

const QString kLastCheckKey = QString::fromLatin1(config::keys::lastSuccessfulUpdateCheck);
const QString kSeenDownloadKey = QString::fromLatin1(config::keys::seenDownload);
const QString kLastOpenedKey = QString::fromLatin1(config::keys::lastOpenedRelease);

/// The stored string under `key`; empty when absent or of another kind.
QString storedText(const config::PreferenceStore& preferences, const QString& key) {
    // A value of another kind counts as absent, so a damaged entry cannot block a check or the
    // notes.
    try {
        return preferences.getString(key).value_or(QString());
    } catch (const TypeError&) {
        return {};
    }
}

// Turns a refused write into an exception, so callers cannot mistake it for a stored value.
void store(config::PreferenceStore& preferences, const QString& key,
           const config::PreferenceValue& value) {
    if (!preferences.set(key, value))
        throw StateError("Could not store " + key.toStdString() + ".");
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references to the caller's objects could dangle after the first suspension.
concurrency::UiTask<std::optional<UpdateOffer>> runCheck(AppUpdates updates, AppRelease installed,
                                                         bool automatic) {
    const std::int64_t now = updates.nowMs();
    const std::int64_t last = updates.lastSuccessfulCheck();
    // A stored time in the future (a clock set back) does not hold the check off.
    if (automatic && now >= last && now - last < AppUpdates::kCheckIntervalMs)
        co_return std::nullopt;
    const std::optional<QUrl> manifest = updates.manifest();
    if (!manifest) throw ReleaseCheckError("Release manifest unavailable.");

    platform::HttpRequestOptions options;
    options.method = "GET";
    options.url = *manifest;
    options.headers.append(qMakePair(QByteArray("accept"), QByteArray("application/json")));
    // The manifest is to come from the address built here and not from wherever a redirect points.
    options.followRedirects = false;
    options.maxBodyBytes = AppUpdates::kMaxManifestBytes;
    options.limits = updates.limits();

    platform::HttpResponse response;
    try {
        // The request's manager, and with it every connection, goes on every path.
        QFuture<platform::HttpResponse> sent =
            platform::HttpRequest::send(updates.networkFactory(), std::move(options));
        response = co_await sent;
    } catch (const platform::HttpFailure& failure) {
        // An oversized body is reported as a bad manifest, like other unusable content; the
        // remaining transport failures go to the caller unchanged.
        if (failure.kind() == platform::HttpFailureKind::bodyTooLarge)
            throw FormatException("Release manifest is too large.");
        throw;
    }
    if (response.status != 200) throw ReleaseCheckError("Release manifest unavailable.");
    const QString text = platform::decodeUtf8Strictly(response.body);
    std::optional<UpdateOffer> offer = updates.decodeManifest(text, installed);

    // Reached only once the manifest has been fetched and decoded, so a failed check leaves the
    // old time in place and the next automatic one may try again at once.
    if (!offer) {
        if (automatic) updates.stampCheck(now);
        co_return std::nullopt;
    }
    // Equality with the last acknowledged release silences that one release; a later one has
    // another stored form and is offered.
    if (automatic && updates.seenDownload() == offer->release.storage()) {
        updates.stampCheck(now);
        co_return std::nullopt;
    }
    // No time is stamped with an offer. `acknowledgeDownload` does that, so an offer nobody
    // acknowledged comes up again at the next automatic check.
    co_return offer;
}

// Chains the package lookup into a manual check, so neither the interval nor the last offered
// release holds the answer back.
concurrency::UiTask<std::optional<UpdateOffer>> runCheckInstalled(AppUpdates updates) {
    QFuture<std::optional<AppRelease>> lookup = updates.installed();
    const std::optional<AppRelease> installed = co_await lookup;
    if (!installed) throw StateError("Unknown installed version.");
    QFuture<std::optional<UpdateOffer>> checked = updates.check(*installed, false);
    co_return co_await checked;
}

/// The manifest's platform entry for this build.
const char* platformName() { return build::kPlatformName; }

}  // namespace

AppUpdates::AppUpdates(config::PreferenceStore& preferences, const concurrency::Clock& clock,
                       platform::NetworkManagerFactory factory, QString domain)
    : preferences_(&preferences),
      clock_(&clock),
      factory_(std::move(factory)),
      domain_(std::move(domain)),
      packageInfo_([] { return platform::PackageInfo::fromPlatform(); }) {}

AppUpdates AppUpdates::of(state::AppState& state) {
    config::PreferenceStore* preferences = state.context().preferences();
    if (preferences == nullptr) throw StateError("The preferences are not loaded yet.");
    return AppUpdates(*preferences, state.context().clock());
}

QString AppUpdates::defaultDomain() { return QString::fromUtf8(build::kWebsiteDomain); }

platform::HttpLimits AppUpdates::defaultLimits() {
    platform::HttpLimits limits;
    limits.connection = std::chrono::seconds(6);
    limits.overall = std::chrono::seconds(10);
    return limits;
}

std::optional<QUrl> AppUpdates::manifest() const {
    const QString domain = domain_.trimmed().toLower();
    // Trimming and lowercasing come first, so " ReelVane.Example " is still recognised as the
    // placeholder and gives no address.
    if (domain.isEmpty() || domain == QLatin1String(kPlaceholderDomain)) return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("www.") + domain);
    url.setPath(QStringLiteral("/apps/reelvane/latest.json"));
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

std::optional<AppRelease> AppUpdates::installedFrom(const platform::PackageInfo& info) {
    return AppRelease::installed(info.version, info.buildNumber);
}

QFuture<std::optional<AppRelease>> AppUpdates::installed() const {
    // A failure of the package lookup passes through the continuation into the returned future.
    return packageInfo_().then(
        [](const platform::PackageInfo& info) { return installedFrom(info); });
}

std::int64_t AppUpdates::nowMs() const {
    return clock_->currentDateTimeUtc().toMSecsSinceEpoch();
}

std::int64_t AppUpdates::lastSuccessfulCheck() const {
    try {
        return preferences_->getInt(kLastCheckKey).value_or(0);
    } catch (const TypeError&) {
        // 0 makes the next automatic check due, as if none had been made.
        return 0;
    }
}

QString AppUpdates::seenDownload() const { return storedText(*preferences_, kSeenDownloadKey); }

void AppUpdates::stampCheck(std::int64_t now) const {
    store(*preferences_, kLastCheckKey, config::PreferenceValue(now));
}

QFuture<std::optional<UpdateOffer>> AppUpdates::check(const AppRelease& installed,
                                                      bool automatic) const {
    return runCheck(*this, installed, automatic).future();
}

QFuture<std::optional<UpdateOffer>> AppUpdates::checkInstalled() const {
    return runCheckInstalled(*this).future();
}

// Writes the release before the time. If the first write fails the time stays as it was; if the
// second fails the release is already recorded. Either failure arrives through the future, not as
// a throw.
QFuture<void> AppUpdates::acknowledgeDownload(const AppRelease& release) const {
    try {
        store(*preferences_, kSeenDownloadKey, config::PreferenceValue(release.storage()));
        stampCheck(nowMs());
    } catch (...) {
        return concurrency::failedFuture<void>(std::current_exception());
    }
    return QtFuture::makeReadyFuture();
}

std::optional<UpdateOffer> AppUpdates::decodeManifest(const QString& text,
                                                      const AppRelease& installed,
                                                      const QString& domain) {
    // The depth limit bounds nesting in text that comes from the network.
    const json::Json document = json::parse(text, kMaxManifestDepth);
    // Looked up only in an object, so a manifest that is an array or a bare value ends in the same
    // FormatException as a missing field.
    const json::Json* schema = document.is_object() ? json::find(document, "schema_version") : nullptr;
    const json::Json* platforms = document.is_object() ? json::find(document, "platforms") : nullptr;
    if (schema == nullptr || !schema->is_number() || *schema != 1 || platforms == nullptr ||
        !platforms->is_object())
        throw FormatException("Unsupported release manifest.");

    const json::Json* entry = json::find(*platforms, platformName());
    const json::Json* version = entry && entry->is_object() ? json::find(*entry, "version") : nullptr;
    const json::Json* build = entry && entry->is_object() ? json::find(*entry, "build") : nullptr;
    const json::Json* url = entry && entry->is_object() ? json::find(*entry, "download_url") : nullptr;
    if (version == nullptr || !version->is_string() || build == nullptr || !json::isInt(*build) ||
        url == nullptr || !url->is_string())
        throw FormatException("Invalid release entry.");

    // Read with the signedness the parser chose, since an unsigned value above the signed range
    // would turn negative as `int64_t`.
    const std::string buildText = build->is_number_unsigned()
                                      ? std::to_string(build->get<std::uint64_t>())
                                      : std::to_string(build->get<std::int64_t>());
    // Joins both fields into the form `parse` reads: version "1.0.3" with build 140 becomes
    // "1.0.3+140".
    const std::optional<AppRelease> release = AppRelease::parse(
        QString::fromStdString(version->get<std::string>() + "+" + buildText));
    const QUrl address(QString::fromStdString(url->get<std::string>()), QUrl::TolerantMode);

    const QString site = domain.trimmed().toLower();
    const QString host = address.host().toLower();
    const bool allowedHost =
        !site.isEmpty() && (host == site || host == QStringLiteral("www.") + site);
    // `port(443)` yields 443 when the address names no port, so an explicit 443 passes and 8443
    // does not. The address is judged before the releases are compared, so a bad one is an error
    // even when there is nothing newer.
    if (!release || release->build() <= 0 || !address.isValid() ||
        address.scheme() != QLatin1String("https") || !address.userInfo().isEmpty() ||
        address.port(443) != 443 || !allowedHost)
        throw FormatException("Invalid release or download URL.");

    if (*release <= installed) return std::nullopt;
    return UpdateOffer{address, *release};
}

// Three outcomes: without a readable stored release, an existing user on `k103` or later gets the
// range from `k102` and anyone else has `installed` stored; with one, a newer `installed` gives
// the range between them; otherwise there is nothing to show. A returned range is not stored, so
// it comes back at each start until `acknowledgeNotes` records it.
QFuture<std::optional<NotesRange>> AppUpdates::pendingNotes(const AppRelease& installed,
                                                            bool existingUser) const {
    try {
        const std::optional<AppRelease> stored =
            AppRelease::parse(storedText(*preferences_, kLastOpenedKey));
        if (!stored) {
            if (existingUser && installed >= release_notes::k103) {
                return QtFuture::makeReadyFuture(
                    std::optional<NotesRange>(NotesRange{release_notes::k102, installed}));
            }
            store(*preferences_, kLastOpenedKey, config::PreferenceValue(installed.storage()));
            return QtFuture::makeReadyFuture(std::optional<NotesRange>());
        }
        if (installed > *stored)
            return QtFuture::makeReadyFuture(std::optional<NotesRange>(NotesRange{*stored, installed}));
        return QtFuture::makeReadyFuture(std::optional<NotesRange>());
    } catch (...) {
        return concurrency::failedFuture<std::optional<NotesRange>>(std::current_exception());
    }
}

QFuture<void> AppUpdates::acknowledgeNotes(const AppRelease& release) const {
    try {
        const std::optional<AppRelease> stored =
            AppRelease::parse(storedText(*preferences_, kLastOpenedKey));
        // A first or newer release is written. With 1.0.4 stored, acknowledging 1.0.3 changes
        // nothing, so notes already seen do not return after a downgrade.
        if (!stored || release > *stored)
            store(*preferences_, kLastOpenedKey, config::PreferenceValue(release.storage()));
    } catch (...) {
        return concurrency::failedFuture<void>(std::current_exception());
    }
    return QtFuture::makeReadyFuture();
}

}  // namespace reelvane::updates
