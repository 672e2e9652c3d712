// The user database on the UI thread, with the file on disk: one whole write and one load of
// 300 saved sets of five tunes, 30 play lists of ten sets, 1,000 favourites and 10 profiles.
#include <benchmark/benchmark.h>
#include <QHash>
#include <QTemporaryDir>

#include <vector>

#include "core/data/sqlite_reelvane_repository.h"
#include "support/catalogue_tunes.h"

namespace {

using reelvane::data::RepositorySnapshot;
using reelvane::data::SqliteReelVaneRepository;
using reelvane::library::Tune;
using reelvane::set_builder::AccompanimentProfile;
using reelvane::set_builder::SavedTradList;
using reelvane::set_builder::SavedTradSet;
using reelvane::set_builder::TradSet;

// Built on the first call and kept for the rest of the process. The 1,500 tunes cover the 300 sets
// of five in the fixture, whose highest index is 299 * 5 + 4 = 1499.
const QHash<QString, Tune>& library() {
    static const QHash<QString, Tune> tunes = [] {
        QHash<QString, Tune> byId;
        for (int n = 0; n < 1500; ++n) byId.insert(reelvane::bench::catalogueTune(n).id(), reelvane::bench::catalogueTune(n));
        return byId;
    }();
    return tunes;
}

// Passed to the repository's load to turn a stored tune id back into a tune; an id outside the
// library gives nullopt.
std::optional<Tune> lookup(const QString& versionId) {
    const auto it = library().constFind(versionId);
    if (it == library().constEnd()) return std::nullopt;
    return *it;
}

// The parts refer to each other by id text, so the profile and set names built here must match
// those used in the sets and lists below.
RepositorySnapshot fixture() {
    std::vector<AccompanimentProfile> profiles;
    for (int i = 0; i < 10; ++i) {
        TradSet::Fields settings;
        profiles.emplace_back(QStringLiteral("profile%1").arg(i),
                              QStringLiteral("Profile %1").arg(i), QStringLiteral("Reel"),
                              TradSet(settings));
    }
    std::vector<SavedTradSet> sets;
    for (int i = 0; i < 300; ++i) {
        TradSet::Fields f;
        f.storedName = QStringLiteral("Set %1").arg(i);
        for (int k = 0; k < 5; ++k) f.entries.emplace_back(reelvane::bench::catalogueTune(i * 5 + k));
        // Every tenth set names a profile, three sets to each: sets 0, 10 and 20 get profile0, and
        // set 290 gets profile9 (290 / 30 = 9).
        if (i % 10 == 0) f.profileId = QStringLiteral("profile%1").arg(i / 30);
        sets.emplace_back(QStringLiteral("set%1").arg(i), TradSet(f));
    }
    std::vector<SavedTradList> lists;
    for (int i = 0; i < 30; ++i) {
        QStringList ids;
        // The lists split the sets without overlap: list 0 takes set0 to set9, list 29 takes
        // set290 to set299.
        for (int k = 0; k < 10; ++k) ids.append(QStringLiteral("set%1").arg(i * 10 + k));
        lists.emplace_back(QStringLiteral("list%1").arg(i), QStringLiteral("List %1").arg(i), ids);
    }
    std::vector<QString> favorites;
    for (int i = 0; i < 1000; ++i) favorites.push_back(reelvane::bench::catalogueTune(i).id());
    return RepositorySnapshot(std::move(favorites), std::move(sets), std::move(lists),
                              std::move(profiles));
}

void BM_ReplaceAll(benchmark::State& bench) {
    // Declared before the repository, so the repository is destroyed first and the folder is
    // removed after it.
    QTemporaryDir dir;
    SqliteReelVaneRepository repository(dir.path());
    repository.open().waitForFinished();
    const RepositorySnapshot snapshot = fixture();
    // The snapshot is built before the loop, so only the write and the wait for it are timed.
    for (auto _ : bench) repository.replaceAll(snapshot).waitForFinished();
}
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& bench) {
    QTemporaryDir dir;
    SqliteReelVaneRepository repository(dir.path());
    repository.open().waitForFinished();
    repository.replaceAll(fixture()).waitForFinished();
    std::size_t sets = 0;
    for (auto _ : bench) {
        const RepositorySnapshot loaded = repository.load(lookup).result();
        sets = loaded.savedSets().size();
    }
    // Checks the set count of the last load only; it starts at 0.
    if (sets != 300) bench.SkipWithError("load lost sets");
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

}  // namespace
