#include "core/state/library/tune_catalog_index.h"

#include <algorithm>
#include <string_view>

#include "core/state/library/library_search_state.h"
#include "features/library/data/catalogue/library_browse_index.h"
#include "features/library/domain/normalized_abc_hash.h"

namespace reelvane::state {
namespace {

using library::Tune;

std::u16string_view units(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<size_t>(text.size())};
}

const std::vector<Tune>& noTunes() {
    static const std::vector<Tune> none;
    return none;
}

}  // namespace

QString TuneCatalogIndex::legacyRelativePath(const QString& path) {
    const qsizetype at = path.indexOf(QLatin1String(kLegacyTuneFolder));
    return at < 0 ? QString() : path.mid(at);
}

QString TuneCatalogIndex::abcHashKey(const Tune& tune) {
    const QLatin1String prefix(library::kAbcHashPrefix);
    if (!tune.abcHash().isEmpty()) {
        const QString& stored = tune.abcHash();
        return prefix + (stored.startsWith(prefix) ? stored.mid(prefix.size()) : stored);
    }
    if (tune.isMissing()) return {};
    return library::normalizedAbcHash(tune.abc());
}

TuneCatalogIndex::TuneCatalogIndex(TuneList tunes) : tunes_(std::move(tunes)) {
    const std::vector<Tune>& list = *tunes_;
    const auto size = static_cast<qsizetype>(list.size());
    facts_.resize(list.size());
    for (TuneMap* map : {&tunesById_, &tunesByPath_, &byLegacyKey_}) map->reserve(size);
    QHash<QString, std::vector<int>> titleMembers;
    QHash<QString, std::vector<int>> sourceMembers;
    QHash<QString, QString> canonicalRhythms;  // few spellings, many tunes
    QStringList rhythms;

    for (qsizetype i = 0; i < size; ++i) {
        const Tune& tune = list[static_cast<size_t>(i)];
        TuneFacts& facts = facts_[static_cast<size_t>(i)];
        facts.lowerTitle = library::lowerCasedText(tune.title());
        facts.normalizedTitle = library::normalizedLowerTitle(facts.lowerTitle);
        facts.lowerPath = library::lowerCasedText(tune.assetPath());
        facts.searchIdentity = LibrarySearchState::tuneSearchIdentity(tune, facts.normalizedTitle);
        auto canonical = canonicalRhythms.constFind(tune.rhythm());
        if (canonical == canonicalRhythms.cend()) {
            const QString rhythm = library::canonicalTuneRhythm(tune.rhythm());
            canonical = canonicalRhythms.insert(tune.rhythm(), rhythm);
            if (!rhythm.isEmpty() && !rhythms.contains(rhythm)) rhythms.append(rhythm);
        }
        facts.canonicalRhythm = canonical.value();

        titleMembers[facts.normalizedTitle].push_back(static_cast<int>(i));
        const QString id = tune.id();
        tunesById_.insert(id, &tune);
        tunesByPath_.insert(tune.assetPath(), &tune);
        if (tune.catalogSettingId()) bySettingId_.insert(*tune.catalogSettingId(), &tune);
        if (const auto& source = tune.sourceTuneId()) {
            if (!tune.isMissing() && !source->isEmpty()) {
                sourceMembers[*source].push_back(static_cast<int>(i));
            }
            if (!tune.referenceNumber().isEmpty()) {
                bySourceReference_.insert(*source + u'/' + tune.referenceNumber(), &tune);
            }
        }
        const QString hash = abcHashKey(tune);
        if (!hash.isEmpty()) byAbcHash_.insert(hash, &tune);
        byLegacyKey_.insert(tune.assetPath() + QStringLiteral("::") + tune.referenceNumber() +
                                QStringLiteral("::") + QString::number(tune.abcIndex()),
                            &tune);
        const QString relative = legacyRelativePath(tune.assetPath());
        if (!relative.isNull()) {
            byRelativeKey_.insert(
                relative + QStringLiteral("::index=") + QString::number(tune.abcIndex()), &tune);
            if (!tune.referenceNumber().isEmpty()) {
                byRelativeKey_.insert(relative + QStringLiteral("::x=") + tune.referenceNumber(),
                                      &tune);
            }
        }
        if (tune.pathFamily() == library::TunePathFamily::userAbc) importedTunes_.push_back(tune);
        if (tune.isMissing() && tune.catalogSettingId()) missingCatalogTunes_.push_back(tune);
    }
    std::stable_sort(rhythms.begin(), rhythms.end(),
                     [](const QString& a, const QString& b) { return units(a) < units(b); });
    catalogRhythms_ = std::move(rhythms);
    sortVersionLists(titleMembers, sourceMembers);
}

void TuneCatalogIndex::sortVersionLists(const QHash<QString, std::vector<int>>& titleMembers,
                                        const QHash<QString, std::vector<int>>& sourceMembers) {
    const std::vector<Tune>& list = *tunes_;
    const auto materialise = [&](const std::vector<int>& members) {
        std::vector<Tune> versions;
        versions.reserve(members.size());
        for (const int member : members) versions.push_back(list[static_cast<size_t>(member)]);
        return std::make_shared<const std::vector<Tune>>(std::move(versions));
    };
    versionsByTitle_.reserve(titleMembers.size());
    versionPositions_.reserve(static_cast<qsizetype>(list.size()));
    for (auto it = titleMembers.cbegin(); it != titleMembers.cend(); ++it) {
        std::vector<int> members = it.value();
        std::stable_sort(members.begin(), members.end(), [&](int a, int b) {
            const int path = units(facts_[static_cast<size_t>(a)].lowerPath)
                                 .compare(units(facts_[static_cast<size_t>(b)].lowerPath));
            if (path != 0) return path < 0;
            return list[static_cast<size_t>(a)].abcIndex() <
                   list[static_cast<size_t>(b)].abcIndex();
        });
        const int count = static_cast<int>(members.size());
        for (int position = 0; position < count; ++position) {
            versionPositions_.insert(list[static_cast<size_t>(members[position])].id(),
                                     VersionPosition{position + 1, count});
        }
        versionsByTitle_.insert(it.key(), materialise(members));
    }
    for (auto it = sourceMembers.cbegin(); it != sourceMembers.cend(); ++it) {
        std::vector<int> members = it.value();
        std::stable_sort(members.begin(), members.end(), [&](int a, int b) {
            return list[static_cast<size_t>(a)].abcIndex() <
                   list[static_cast<size_t>(b)].abcIndex();
        });
        versionsBySourceTuneId_.insert(it.key(), materialise(members));
    }
}

const std::vector<Tune>& TuneCatalogIndex::versionsByTitle(const QString& normalizedTitle) const {
    const auto found = versionsByTitle_.constFind(normalizedTitle);
    return found == versionsByTitle_.cend() ? noTunes() : *found.value();
}

const std::vector<Tune>& TuneCatalogIndex::versionsBySourceTuneId(const QString& id) const {
    const auto found = versionsBySourceTuneId_.constFind(id);
    return found == versionsBySourceTuneId_.cend() ? noTunes() : *found.value();
}

}  // namespace reelvane::state
