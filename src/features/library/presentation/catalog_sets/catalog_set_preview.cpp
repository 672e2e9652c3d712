/*
 * Builds a set from a catalogue set's library versions, shows it as a score preview with an add
 * action, and yields what the last add returned, or false if none ran.
 */
#include "features/library/presentation/catalog_sets/catalog_set_preview.h"

#include <memory>

#include "core/state/app_state.h"
#include "features/library/data/catalogue/thesession_sets.h"
#include "features/library/presentation/score_preview/tune_score_preview.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::library {

std::optional<set_builder::TradSet> catalogSetPreviewSet(state::AppState& state,
                                                         const TheSessionCatalogSet& set) {
    const std::optional<std::vector<Tune>> tunes = state.library().catalogSetVersions(set);
    if (!tunes || tunes->empty()) return std::nullopt;
    std::vector<set_builder::SetEntry> entries;
    entries.reserve(tunes->size());
    for (const Tune& tune : *tunes)
        entries.push_back(state::SavedCollections::newSetEntry(tune, 1));
    // The first tune alone picks the defaults: a jig followed by a reel gets the jig's. The empty
    // check above keeps front() valid.
    return state.settings()
        .newSessionDefaultsForRhythm(tunes->front().rhythm())
        .copyWith({.name = set.name(), .entries = std::move(entries)});
}

QFuture<bool> showCatalogSetPreview(QWidget* context, state::AppState& state,
                                    const TheSessionCatalogSet& set) {
    const std::optional<set_builder::TradSet> preview = catalogSetPreviewSet(state, set);
    if (!preview) return QtFuture::makeReadyFuture(false);
    // Shared ownership keeps the flag alive for the callback and the continuation after this
    // function returns.
    auto added = std::make_shared<bool>(false);
    // `set` is copied so the callback does not depend on the caller's object; `state` is a
    // reference and must outlive it.
    auto add = [&state, set, added] {
        *added = state.collections().addCatalogSet(set);
        return QtFuture::makeReadyFuture();
    };
    return showSetScorePreview(context, state, *preview, set.setId(), std::move(add))
        .then(QtFuture::Launch::Sync, [added] { return *added; });
}

}  // namespace reelvane::library
