// The instruments page's edits of the accompaniment profiles, and what they unlink.
#include <QHash>

#include "core/state/collections/saved_collections.h"
#include "core/state/persistence/managed_order.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"

namespace reelvane::state {

using set_builder::AccompanimentProfile;
using set_builder::SavedTradSet;
using set_builder::TradSet;

// Keeps only the SoundFont of the current defaults' sound; the ensemble becomes the factory one
// and the link to the deleted profile goes.
TradSet SettingsState::factoryDefaultsAfterProfileDeletion() const {
    return defaults.withGlobalAccompaniment(FactoryAccompaniment::defaultProfile())
        .copyWith(TradSet::Changes{.soundfontName = defaults.soundfontName(),
                                   .clearProfile = true});
}

// Takes the complete new list, so a profile missing from it counts as deleted. Saved sets lose
// links to deleted profiles; the defaults also follow a linked profile that changed.
void SettingsState::applyProfileEdits(std::vector<AccompanimentProfile> editedProfiles,
                                      const QSet<QString>& changedProfileIds) {
    const Links& l = links();
    // Holds pointers into accompanimentProfiles, so it is filled after the sorted list is in
    // place; changing that vector before the last lookup would leave them dangling.
    QHash<QString, const AccompanimentProfile*> byId;
    accompanimentProfiles = sortedProfiles(std::move(editedProfiles));
    for (const AccompanimentProfile& profile : accompanimentProfiles) {
        byId.insert(profile.id(), &profile);
    }

    std::vector<SavedTradSet> sets;
    sets.reserve(l.collections.savedSets.size());
    for (const SavedTradSet& saved : l.collections.savedSets) {
        const std::optional<QString>& link = saved.set().profileId();
        if (link && !byId.contains(*link)) {
            // Only the link is cleared; the set keeps the accompaniment it carries.
            sets.emplace_back(saved.id(),
                              saved.set().copyWith(TradSet::Changes{.clearProfile = true}));
        } else {
            sets.push_back(saved);
        }
    }
    l.collections.savedSets = sortedSavedSets(std::move(sets));
    l.collections.savedLists = sortedSavedLists(std::move(l.collections.savedLists));

    std::optional<TradSet> newDefaults;
    if (const std::optional<QString>& link = defaults.profileId()) {
        if (!byId.contains(*link)) {
            newDefaults = factoryDefaultsAfterProfileDeletion();
        } else if (changedProfileIds.contains(*link)) {
            // The defaults take over the edited ensemble but keep their own SoundFont and their
            // link, and melody support is put back to guide.
            newDefaults = defaults.withGlobalAccompaniment(byId.value(*link)->settings())
                              .copyWith(TradSet::Changes{
                                  .soundfontName = defaults.soundfontName(),
                                  .melodySupportMode = QStringLiteral("guide"),
                                  .profileId = *link,
                              });
        }
    }
    // New defaults go through setDefaults; the persist and notify below serve the case where the
    // defaults stay as they are.
    if (newDefaults) {
        setDefaults(*newDefaults);
        return;
    }
    l.context.persist();
    notify();
}

}  // namespace reelvane::state
