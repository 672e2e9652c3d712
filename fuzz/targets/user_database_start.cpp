// The program's start over a user database file as found on disk: the input is the bytes of
// "reelvane.sqlite3", beside the preference file of an installation whose collections moved
// into the database long ago. The program starts, the user adds a favourite and a set, and
// the program starts again. Whatever the file holds: the second start shows everything the
// first one showed plus the change, and every favourite and saved set that SQLite itself
// still reads from the file is shown by the first start unless that start reported a loss.
#include "../../tests/support/state/program_start.h"
#include "core/foundation/sqlite_database.h"
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <iostream>

using namespace reelvane;

namespace {

/// The event loop the start's continuations run on; libFuzzer gives the target none.
void ensureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "fuzz_user_database_start";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

std::vector<library::Tune> catalogue() { return state::testing::numberedCatalogue(8); }

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
}

/// What SQLite reads of the favourites and saved-set ids in the file, up to the first error.
struct ReadableRows {
    QStringList favorites;
    QStringList setIds;
};

ReadableRows readDirectly(const QString& path) {
    ReadableRows rows;
    const auto collect = [&path](const char* sql, QStringList& into) {
        fuzz::refusedCleanly([&] {
            sqlite::Connection db(path, "probe");
            sqlite::Statement query(db, sql);
            while (query.step()) {
                if (const std::optional<QString> text = query.optionalText(0, "id")) into << *text;
            }
        });
    };
    collect("SELECT version_id FROM favorites WHERE typeof(version_id) = 'text'", rows.favorites);
    collect("SELECT id FROM saved_sets WHERE typeof(id) = 'text'", rows.setIds);
    return rows;
}

[[noreturn]] void finding(const char* what, const QStringList& details) {
    std::cerr << what << ":\n" << details.join(u'\n').toStdString() << std::endl;
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    QTemporaryDir folder;
    QTemporaryDir probeFolder;
    if (!folder.isValid() || !probeFolder.isValid()) std::abort();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    writeFile(folder.filePath(QString::fromLatin1(data::ReelVaneRepository::fileName)), bytes);
    const QString probe = probeFolder.filePath(QStringLiteral("probe.sqlite3"));
    writeFile(probe, bytes);
    {
        config::JsonPreferenceStore store(
            folder.filePath(QString::fromLatin1(state::testing::ProgramStart::preferenceFile)));
        if (!store.commit({{QStringLiteral("collections.sqlite.v1.migrated"), true},
                           {QStringLiteral("collections.database_demo_sets.v3.installed"), true},
                           {QStringLiteral("collections.popular_top10_favorites.v1"), true},
                           {QStringLiteral("collections.tempo.primary_pulse_v4.completed"), true}})) {
            std::abort();
        }
    }
    const ReadableRows readable = readDirectly(probe);

    state::testing::ShownCollections expected;
    bool firstReported = false;
    {
        state::testing::ProgramStart first(folder.path(), catalogue());
        if (!first.load()) finding("the first start did not end", {});
        const state::testing::ShownCollections shown = first.shown();
        const state::StateHealth& health = first.state().health();
        firstReported = !health.warnings().isEmpty() || health.saveError.has_value();
        QStringList unreported;
        for (const QString& id : readable.favorites) {
            if (!shown.favorites.contains(id)) unreported << QStringLiteral("favorite ") + id;
        }
        for (const QString& id : readable.setIds) {
            const bool present = std::any_of(shown.sets.begin(), shown.sets.end(),
                                             [&id](const QString& s) { return s.startsWith(id + u'='); });
            if (!present) unreported << QStringLiteral("set ") + id;
        }
        if (!unreported.isEmpty() && !firstReported) {
            finding("readable rows the first start neither showed nor reported", unreported);
        }

        state::AppState& s = first.state();
        const library::Tune added = catalogue().back();
        s.favorites().favorites.push_back(added.id());
        set_builder::TradSet::Fields fields;
        fields.storedName = QStringLiteral("Added by the fuzzer");
        fields.entries.emplace_back(catalogue().front());
        const QString setId = QStringLiteral("fuzz-added-set");
        s.collections().savedSets.emplace_back(setId, set_builder::TradSet(std::move(fields)));
        if (!first.persist()) {
            finding("the change was not saved",
                    {first.state().health().saveError.value_or(QString())});
        }
        expected = first.shown();
    }

    state::testing::ProgramStart second(folder.path(), catalogue());
    if (!second.load()) finding("the second start did not end", {});
    const QStringList missing = second.shown().missingFrom(expected);
    if (!missing.isEmpty()) finding("the second start lost what the first showed", missing);
    return 0;
}
