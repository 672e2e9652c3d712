// The catalogue index: every lookup map and list over the library's tunes, built in one pass.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "features/library/domain/tune.h"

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
/// read-only.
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
    };

    explicit TuneCatalogIndex(TuneList tunes);

    const TuneList& tunes() const { return tunes_; }
    const std::vector<TuneFacts>& facts() const { return facts_; }

    /// The tune under a key, or null.
    const library::Tune* byId(const QString& id) const { return tunesById_.value(id); }
    const library::Tune* byPath(const QString& path) const { return tunesByPath_.value(path); }
    const library::Tune* bySettingId(const QString& id) const { return bySettingId_.value(id); }
    /// "<outside-site tune id>/<reference>".
    const library::Tune* bySourceReference(const QString& key) const {
        return bySourceReference_.value(key);
    }
    /// "sha256:<hex digest>".
    const library::Tune* byAbcHash(const QString& hash) const { return byAbcHash_.value(hash); }
    /// "<path>::<reference>::<version index>".
    const library::Tune* byLegacyKey(const QString& key) const { return byLegacyKey_.value(key); }
    /// "<path from the legacy folder on>::index=<n>" or "…::x=<reference>".
    const library::Tune* byRelativeKey(const QString& key) const {
        return byRelativeKey_.value(key);
    }

    /// The versions of a normalised title by lower-cased path, then version index; empty when
    /// absent.
    const std::vector<library::Tune>& versionsByTitle(const QString& normalizedTitle) const;
    /// The non-placeholder versions of an outside-site tune id by version index; empty when
    /// absent.
    const std::vector<library::Tune>& versionsBySourceTuneId(const QString& id) const;
    /// Every normalised title with its versions.
    const QHash<QString, std::shared_ptr<const std::vector<library::Tune>>>& titleLists() const {
        return versionsByTitle_;
    }
    /// (1, 1) when the id is not indexed.
    VersionPosition versionPosition(const QString& tuneId) const {
        return versionPositions_.value(tuneId, VersionPosition{});
    }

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
    using VersionList = std::shared_ptr<const std::vector<library::Tune>>;

    void sortVersionLists(const QHash<QString, std::vector<int>>& titleMembers,
                          const QHash<QString, std::vector<int>>& sourceMembers);

    TuneList tunes_;
    std::vector<TuneFacts> facts_;
    TuneMap tunesById_;
    TuneMap tunesByPath_;
    TuneMap bySettingId_;
    TuneMap bySourceReference_;
    TuneMap byAbcHash_;
    TuneMap byLegacyKey_;
    TuneMap byRelativeKey_;
    QHash<QString, VersionList> versionsByTitle_;
    QHash<QString, VersionList> versionsBySourceTuneId_;
    QHash<QString, VersionPosition> versionPositions_;
    std::vector<library::Tune> importedTunes_;
    std::vector<library::Tune> missingCatalogTunes_;
    QStringList catalogRhythms_;
};

}  // namespace reelvane::state
