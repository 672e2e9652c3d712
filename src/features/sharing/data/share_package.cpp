/*
 * Builds share packages through the two named factories and looks up their tunes and sets by
 * reference with a linear scan over vectors that keep the file's order.
 */
#include "features/sharing/data/share_package.h"

#include <algorithm>

namespace reelvane::sharing {
namespace {

// The first pair with the reference wins. The pointer leads into the package's own vector, so it
// is valid only while that package lives unchanged.
template <class Pairs>
const auto* findByRef(const Pairs& pairs, const QString& ref) {
    const auto it = std::find_if(pairs.begin(), pairs.end(),
                                 [&ref](const auto& pair) { return pair.first == ref; });
    return it == pairs.end() ? nullptr : &it->second;
}

}  // namespace

const SharedTuneInfo& sharedTuneInfo(const SharedTuneResource& tune) {
    // The spelled-out return type matters: without it the lambda would return a copy and the
    // reference would dangle.
    return std::visit([](const auto& kind) -> const SharedTuneInfo& { return kind.info; }, tune);
}

// The name is copied before `set` is moved from.
ReelVaneSharePackage ReelVaneSharePackage::ofSet(Tunes tunes, SharedSet set) {
    ReelVaneSharePackage package;
    package.kind_ = ReelVaneShareKind::set;
    package.name_ = set.name;
    package.tunes_ = std::move(tunes);
    package.set_ = std::move(set);
    return package;
}

ReelVaneSharePackage ReelVaneSharePackage::ofList(QString name, Tunes tunes,
                                                  std::vector<QString> setRefs, Sets sets) {
    ReelVaneSharePackage package;
    package.kind_ = ReelVaneShareKind::list;
    package.name_ = std::move(name);
    package.tunes_ = std::move(tunes);
    package.setRefs_ = std::move(setRefs);
    package.sets_ = std::move(sets);
    return package;
}

const SharedTuneResource* ReelVaneSharePackage::tune(const QString& ref) const {
    return findByRef(tunes_, ref);
}

const SharedSet* ReelVaneSharePackage::listSet(const QString& ref) const {
    return findByRef(sets_, ref);
}

}  // namespace reelvane::sharing
