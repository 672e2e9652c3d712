// Import plans of small share packages, for the preview sheet's tests and its gallery screen.
#pragma once

#include <QString>

#include <vector>

#include "features/sharing/domain/reelvane_import_plan.h"

namespace reelvane::testing {

struct PlanCounts {
    int existing = 0;
    int reused = 0;
    int fresh = 0;
    int missing = 0;
};

/// `count` embedded tunes, referenced "t1", "t2" …
inline sharing::ReelVaneSharePackage::Tunes sharedTunes(int count) {
    sharing::ReelVaneSharePackage::Tunes tunes;
    for (int i = 1; i <= count; ++i) {
        sharing::EmbeddedAbcTune tune;
        tune.info.title = QStringLiteral("Reel %1").arg(i);
        tune.abc = QStringLiteral("X:1\nT:Reel %1\nK:D\nDFA|\n").arg(i);
        tunes.emplace_back(QStringLiteral("t%1").arg(i), tune);
    }
    return tunes;
}

/// A set package of `tunes` tunes named `name`.
inline sharing::ReelVaneImportPlan setPlan(const QString& name, int tunes, PlanCounts counts) {
    sharing::SharedSet set;
    set.name = name;
    set.bpm = 112;
    for (int i = 1; i <= tunes; ++i) set.entries.push_back({QStringLiteral("t%1").arg(i), 1, {}});
    return sharing::ReelVaneImportPlan(
        sharing::ReelVaneSharePackage::ofSet(sharedTunes(tunes), set), counts.existing,
        counts.reused, counts.fresh, counts.missing);
}

/// A list package named `name` of `sets` sets over `tunes` tunes.
inline sharing::ReelVaneImportPlan listPlan(const QString& name, int sets, int tunes,
                                            PlanCounts counts) {
    std::vector<QString> refs;
    sharing::ReelVaneSharePackage::Sets listSets;
    for (int i = 1; i <= sets; ++i) {
        sharing::SharedSet set;
        set.name = QStringLiteral("Set %1").arg(i);
        set.entries.push_back({QStringLiteral("t1"), 1, {}});
        refs.push_back(QStringLiteral("s%1").arg(i));
        listSets.emplace_back(refs.back(), set);
    }
    return sharing::ReelVaneImportPlan(
        sharing::ReelVaneSharePackage::ofList(name, sharedTunes(tunes), refs, listSets),
        counts.existing, counts.reused, counts.fresh, counts.missing);
}

}  // namespace reelvane::testing
