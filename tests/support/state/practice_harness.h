// An application state over fakes with a small library, for the tests of the practice
// session, the scene switch and the playback relay.
#pragma once

#include <QCoreApplication>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "core/concurrency/background.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/practice/playback_relay.h"
#include "core/state/practice/playback_scene.h"
#include "core/state/practice/practice_session.h"
#include "support/state/library_tunes.h"
#include "core/concurrency/background.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::testing {

/// Player hooks that record every call; the futures they give are ready.
struct PlayerHookRecorder {
    /// Each kept place, as (progress, entry index).
    std::vector<std::pair<double, std::optional<int>>> places;
    int stateWrites = 0;
    /// The `force` of each now-playing sync.
    std::vector<bool> nowPlayingSyncs;
    int forgottenNowPlaying = 0;
    int lookaheads = 0;
    int completions = 0;
    /// Each resumption after a preview, as (paused, progress).
    std::vector<std::pair<bool, double>> resumes;

    PlayerHooks hooks() {
        return PlayerHooks{
            .keepPlace = [this](double progress,
                                std::optional<int> entry) { places.emplace_back(progress, entry); },
            .persistState =
                [this] {
                    ++stateWrites;
                    return QtFuture::makeReadyFuture();
                },
            .syncNowPlaying = [this](bool force) { nowPlayingSyncs.push_back(force); },
            .forgetNowPlaying = [this] { ++forgottenNowPlaying; },
            .scheduleLookahead = [this] { ++lookaheads; },
            .handleCompletion = [this] { ++completions; },
            .resumeAfterPreview =
                [this](bool paused, double progress) {
                    resumes.emplace_back(paused, progress);
                    return QtFuture::makeReadyFuture();
                },
        };
    }
};

struct PracticeHarness {
    /// The write chain's writes run inline, so `settle` sees them landed; the write worker has
    /// tests of its own.
    concurrency::InlineExecutor inlineWrites;
    StateHarness harness{nullptr, nullptr, &inlineWrites};
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());
    FakePlayback& playback = *harness.playback;
    PracticeSession& practice = harness.state->practice();
    PlaybackScene& scene = harness.state->scene();
    std::vector<library::Tune> tunes = numberedCatalogue(6);
    /// Workspace writes that ran on the write chain.
    int workspaceWrites = 0;

    PracticeHarness() {
        harness.state->library().setTunes(tunes);
        practice.workspaceWriter = [this] {
            ++workspaceWrites;
            return QtFuture::makeReadyFuture();
        };
    }

    /// A set of the library tunes at `indexes`, named `name`.
    set_builder::TradSet setOf(std::initializer_list<int> indexes,
                               const QString& name = QStringLiteral("Set")) const {
        set_builder::TradSet::Fields fields;
        fields.storedName = name;
        for (int i : indexes) {
            fields.entries.push_back(SavedCollections::newSetEntry(tunes[static_cast<size_t>(i)]));
        }
        return set_builder::TradSet(fields);
    }

    /// A session of one set per name, each of one tune.
    void loadSets(std::initializer_list<const char*> names) {
        std::vector<set_builder::TradSet> sets;
        int tune = 0;
        for (const char* name : names) sets.push_back(setOf({tune++}, QString::fromUtf8(name)));
        practice.loadPracticeQueue(sets, PracticeKind::list, QStringLiteral("Session"));
    }

    /// Runs the queued steps and awaited continuations until none is left.
    static void settle() {
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    /// Names of the sets the controller was asked to play, in order.
    QStringList playedNames() const {
        QStringList names;
        for (const auto& play : playback.practicePlays) names.append(play.set.storedName());
        return names;
    }
};

}  // namespace reelvane::state::testing
