// Test, gallery and benchmark helper: score documents of any practice set, built at once from
// the tunes' compiled ABC, behind a scripted `ScoreDocumentLoading` that counts, holds and
// fails loads.
#pragma once

#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/score/domain/score_document.h"
#include "features/score/services/score_document_loader.h"
#include "features/score/services/load_score_document.h"
#include "features/set_builder/domain/trad_set.h"

#include <QPromise>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace reelvane::testing {

/// An eight-bar reel in D.
inline QString eightBarReel(const QString& title) {
    return QStringLiteral("X:1\nT:%1\nR:reel\nM:4/4\nL:1/8\nK:D\n"
                          "|:DFAF dFAF|GBdB gBdB|AFAF dFAF|EFGE FDD2:|\n"
                          "|:d2fd adfd|g2bg agfe|dfaf gfed|cABc d2d2:|\n")
        .arg(title);
}

/// The maps of a set's tunes under their paths: each tune's own ABC when it has one of eight
/// bars or more that compiles, else an eight-bar reel with its title.
inline score::ScoreSourcesByPath reelMapsFor(const set_builder::TradSet& set) {
    score::ScoreSourcesByPath maps;
    for (const set_builder::SetEntry& entry : set.entries()) {
        const library::Tune& tune = entry.tune();
        if (maps.contains(tune.assetPath())) continue;
        const auto compile = [&tune](const QString& source) {
            return library::UserAbcImport::compileBundledDatabase(
                {.assetPath = tune.assetPath(),
                 .source = source,
                 .title = tune.title(),
                 .rhythm = tune.rhythm().isEmpty() ? QStringLiteral("reel") : tune.rhythm(),
                 .meter = tune.meter().isEmpty() ? QStringLiteral("4/4") : tune.meter(),
                 .key = tune.key().isEmpty() ? QStringLiteral("D") : tune.key()});
        };
        // The tune's own ABC when it has a body that compiles, else the reel.
        std::optional<library::CompiledUserAbc> compiled;
        if (tune.abc().count(u'|') >= 8) {
            try {
                compiled = compile(tune.abc());
            } catch (const std::exception&) {
                compiled.reset();
            }
        }
        if (!compiled) compiled = compile(eightBarReel(tune.title()));
        maps.set(tune.assetPath(), std::make_shared<const nlohmann::ordered_json>(
                                       std::move(*compiled).takePlayback()));
    }
    return maps;
}

/// The document of a set from `reelMapsFor`.
inline score::SharedScoreDocument reelDocumentFor(const set_builder::TradSet& set) {
    return score::ScoreDocumentLoader::fromPcSources(set, reelMapsFor(set));
}

/// Answers every load at once with `reelDocumentFor`, unless told to hold it (then `release`
/// answers the held ones) or to fail with a message. Signatures are the set's name, entry
/// count and repeats, so a test moves them by changing the set.
struct ScriptedScoreLoading {
    int loads = 0;
    int playbackLoads = 0;
    bool hold = false;
    std::optional<QString> failWith;
    struct Held {
        set_builder::TradSet set;
        std::shared_ptr<QPromise<score::SharedScoreDocument>> promise;
    };
    std::vector<Held> held;

    score::ScoreDocumentLoading loading() {
        score::ScoreDocumentLoading made;
        made.load = [this](const set_builder::TradSet& set, bool) {
            ++loads;
            return answer(set);
        };
        made.loadFromPlayback = [this](const set_builder::TradSet& set,
                                       score::ScoreSourcesByPath) {
            ++playbackLoads;
            return answer(set);
        };
        made.signature = [](const set_builder::TradSet& set, bool repair) {
            QString text = QStringLiteral("test:%1:%2").arg(repair).arg(set.name());
            for (const set_builder::SetEntry& entry : set.entries())
                text += QStringLiteral("|%1:%2").arg(entry.tune().id()).arg(entry.repeats());
            return text;
        };
        return made;
    }

    /// Answers the held loads in order.
    void release() {
        std::vector<Held> now = std::move(held);
        held.clear();
        for (Held& one : now) {
            one.promise->addResult(reelDocumentFor(one.set));
            one.promise->finish();
        }
    }

private:
    QFuture<score::SharedScoreDocument> answer(const set_builder::TradSet& set) {
        if (failWith) {
            return QtFuture::makeExceptionalFuture<score::SharedScoreDocument>(
                std::make_exception_ptr(std::runtime_error(failWith->toStdString())));
        }
        if (!hold) return QtFuture::makeReadyFuture(reelDocumentFor(set));
        auto promise = std::make_shared<QPromise<score::SharedScoreDocument>>();
        promise->start();
        held.push_back({set, promise});
        return promise->future();
    }
};

}  // namespace reelvane::testing
