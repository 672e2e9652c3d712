// Starts of the program over one folder, as a user's machine meets them: the real preference
// file and user database in the folder, the fakes for playback and the catalogue. For the
// tests and fuzz targets of what survives from one start to the next.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/config/json_preference_store.h"
#include "core/data/sqlite_reelvane_repository.h"
#include "core/state/app_state.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/settings/settings_state.h"
#include "library_tunes.h"
#include "state_fakes.h"

namespace reelvane::state::testing {

/// What a start shows of the collections, in a form that compares: favourites, saved sets
/// ("id=name"), lists ("id=set,set") and profiles ("id=name"), each sorted.
struct ShownCollections {
    QStringList favorites;
    QStringList sets;
    QStringList lists;
    QStringList profiles;

    bool operator==(const ShownCollections&) const = default;

    /// The entries of `other` that this one lacks, as one line each ("set s1=Name").
    QStringList missingFrom(const ShownCollections& other) const {
        QStringList missing;
        const auto compare = [&missing](const char* kind, const QStringList& mine,
                                        const QStringList& theirs) {
            for (const QString& item : theirs) {
                if (!mine.contains(item)) missing << QString::fromLatin1(kind) + u' ' + item;
            }
        };
        compare("favorite", favorites, other.favorites);
        compare("set", sets, other.sets);
        compare("list", lists, other.lists);
        compare("profile", profiles, other.profiles);
        return missing;
    }
};

/// One start of the program over `folder`: "reelvane_preferences.json" and
/// "reelvane.sqlite3" in it. The catalogue holds `catalogue`.
class ProgramStart {
public:
    static constexpr const char* preferenceFile = "reelvane_preferences.json";
    /// A start and a whole write sync the disk several times, which takes seconds on a busy
    /// machine: a wait gives up only after two minutes.
    static constexpr int kWaitMilliseconds = 120000;

    ProgramStart(const QString& folder, std::vector<library::Tune> catalogue)
        : harness_(nullptr, std::make_unique<data::SqliteReelVaneRepository>(folder)),
          store_(std::make_shared<config::JsonPreferenceStore>(
              QDir(folder).filePath(QString::fromLatin1(preferenceFile)))) {
        harness_.storeOpener->store = store_;
        harness_.catalogue->tunes = std::move(catalogue);
    }
    ~ProgramStart() { end(); }
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    /// Runs the start-up load; false when it did not end.
    bool load() { return waitFor(state().loadLibrary(), kWaitMilliseconds); }
    /// Writes the whole state and waits for every write; false when one failed.
    bool persist() {
        if (!waitFor(state().persist(), kWaitMilliseconds) ||
            !waitFor(state().flushPersistence(), kWaitMilliseconds))
            return false;
        return !state().health().saveError.has_value();
    }
    /// Ends the program as closing it does, once.
    void end() {
        if (ended_) return;
        ended_ = true;
        AppState::awaitShutdown(state().dispose(), std::chrono::seconds(10));
    }

    AppState& state() { return *harness_.state; }
    config::JsonPreferenceStore& store() { return *store_; }
    const QStringList& warnings() { return state().health().warnings(); }

    ShownCollections shown() {
        ShownCollections shown;
        for (const QString& id : state().favorites().favorites) shown.favorites << id;
        for (const auto& saved : state().collections().savedSets) {
            shown.sets << saved.id() + u'=' + saved.set().name();
        }
        for (const auto& list : state().collections().savedLists) {
            shown.lists << list.id() + u'=' + list.setIds().join(u',');
        }
        for (const auto& profile : state().settings().accompanimentProfiles) {
            shown.profiles << profile.id() + u'=' + profile.name();
        }
        for (QStringList* part : {&shown.favorites, &shown.sets, &shown.lists, &shown.profiles}) {
            part->sort();
        }
        return shown;
    }

private:
    StateHarness harness_;
    std::shared_ptr<config::JsonPreferenceStore> store_;
    bool ended_ = false;
};

}  // namespace reelvane::state::testing
