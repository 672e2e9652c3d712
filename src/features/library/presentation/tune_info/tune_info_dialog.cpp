#include "features/library/presentation/tune_info/tune_info_dialog.h"

#include "core/state/app_state.h"
#include "features/library/data/catalogue/library_browse_index.h"
#include "features/library/data/catalogue/thesession_publisher.h"

namespace reelvane::library {
namespace {

TuneInfoOpener& registered() {
    static TuneInfoOpener opener;
    return opener;
}

}  // namespace

bool hasTuneInfo(state::AppState& state, const TuneGroup& group) {
    for (const Tune& version : group.versions()) {
        const std::optional<QString>& id = version.sourceTuneId();
        if (id && TheSessionPublisher::isSourceId(*id)) return true;
    }
    return !state.library().aliasesForGroup(group).isEmpty();
}

const TuneInfoOpener& tuneInfoOpener() { return registered(); }

void setTuneInfoOpener(TuneInfoOpener opener) { registered() = std::move(opener); }

}  // namespace reelvane::library
