// The catalogue index: every lookup map and list over the library's tunes, built in one pass.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "features/library/domain/tune.h"

namespace reelvane::concurrency {
class Executor;
}

namespace reelvane::state {

/// Where a version stands among the versions of its title: position from 1, and how many.
struct VersionPosition {
    int position = 1;
    int count = 1;
    bool operator==(const VersionPosition&) const = default;
};

/// The folder older releases put into stored tune paths ("<anything>/<this><rest>"); ids
/// stored that way are matched on the path from this folder on.
inline constexpr const char* kLegacyTuneFolder = "assets/tunes/";

/// An immutable index over one list of tunes. When a key repeats, the later tune wins. Tunes
/// handed out point into the indexed list, which the index keeps alive; lists are shared and
/// read-only. The maps of stored identities written by older releases (legacy and relative
/// keys) and of ABC hashes are built on their first use, and a title's version list is made
/// the first time it is asked for; neither changes what a lookup answers. UI thread only.
class TuneCatalogIndex {
public:
    using TuneList = std::shared_ptr<const std::vector<library::Tune>>;

    /// What the library views need of each tune, worked out once; by position in the list.
    struct TuneFacts {
        QString normalizedTitle;
        QString lowerTitle;
        QString lowerPath;
        QString searchIdentity;
        QString canonicalRhythm;
        VersionPosition position;
    };

    /// With `helpers`, the facts of a large list are worked out in runs side by side on its
    /// threads and the calling one.
    explicit TuneCatalogIndex(TuneList tunes, concurrency::Executor* helpers = nullptr);
    ~TuneCatalogIndex();

    const TuneList& tunes() const { return tunes_; }
    const std::vector<TuneFacts>& facts() const { return facts_; }
    /// The position of an indexed tune in the list.
    std::size_t positionOf(const library::Tune& tune) const {
        return static_cast<std::size_t>(&tune - tunes_->data());
    }

    /// The tune under a key, or null.
    const library::Tune* byId(const QString& id) const { return tunesById_.value(id); }
    const library::Tune* byPath(const QString& path) const { return tunesByPath_.value(path); }
    const library::Tune* bySettingId(const QString& id) const { return bySettingId_.value(id); }
    /// "<outside-site tune id>/<reference>".
    const library::Tune* bySourceReference(const QString& key) const {
        return bySourceReference_.value(key);
    }
    /// "sha256:<hex digest>".
    const library::Tune* byAbcHash(const QString& hash) const;
    /// "<path>::<reference>::<version index>".
    const library::Tune* byLegacyKey(const QString& key) const;
    /// "<path from the legacy folder on>::index=<n>" or "…::x=<reference>".
    const library::Tune* byRelativeKey(const QString& key) const;

    /// True when some tune has this normalised title.
    bool hasTitle(const QString& normalizedTitle) const {
        return titleMembers_.contains(normalizedTitle);
    }
    /// The positions of a title's versions in version order; empty when absent.
    const std::vector<int>& titleMembers(const QString& normalizedTitle) const;
    /// The versions of a normalised title by lower-cased path, then version index; empty when
    /// absent.
    const std::vector<library::Tune>& versionsByTitle(const QString& normalizedTitle) const;
    /// The non-placeholder versions of an outside-site tune id by version index; empty when
    /// absent.
    const std::vector<library::Tune>& versionsBySourceTuneId(const QString& id) const;
    /// (1, 1) when the id is not indexed.
    VersionPosition versionPosition(const QString& tuneId) const;

    /// Tunes whose path starts with "user-abc/", in list order.
    const std::vector<library::Tune>& importedTunes() const { return importedTunes_; }
    /// Placeholders that carry a catalogue setting id, in list order.
    const std::vector<library::Tune>& missingCatalogTunes() const { return missingCatalogTunes_; }
    /// The distinct canonical rhythms, by UTF-16 code unit.
    const QStringList& catalogRhythms() const { return catalogRhythms_; }

    /// The path from the legacy folder on, or null text when the path has no such folder.
    static QString legacyRelativePath(const QString& path);
    /// The hash under which a tune is indexed: a stored hash with one leading "sha256:"
    /// removed and put back, else the normalised hash of a tune that is not a placeholder;
    /// empty for none.
    static QString abcHashKey(const library::Tune& tune);

private:
    using TuneMap = QHash<QString, const library::Tune*>;
    using Members = QHash<QString, std::vector<int>>;
    struct StoredIdentityMaps {
        TuneMap byLegacyKey;
        TuneMap byRelativeKey;
        TuneMap byAbcHash;
    };

    void sortMembers();
    const StoredIdentityMaps& storedIdentityMaps() const;
    const std::vector<library::Tune>& materialised(
        const Members& members,
        QHash<QString, std::shared_ptr<const std::vector<library::Tune>>>& made,
        const QString& key) const;

    TuneList tunes_;
    std::vector<TuneFacts> facts_;
    TuneMap tunesById_;
    TuneMap tunesByPath_;
    TuneMap bySettingId_;
    TuneMap bySourceReference_;
    Members titleMembers_;
    Members sourceMembers_;
    std::vector<library::Tune> importedTunes_;
    std::vector<library::Tune> missingCatalogTunes_;
    QStringList catalogRhythms_;
    // Made on first use.
    mutable std::unique_ptr<const StoredIdentityMaps> storedIdentityMaps_;
    mutable QHash<QString, std::shared_ptr<const std::vector<library::Tune>>> titleLists_;
    mutable QHash<QString, std::shared_ptr<const std::vector<library::Tune>>> sourceLists_;
};

}  // namespace reelvane::state
