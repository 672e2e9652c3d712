// Small reels and sets for the playback controller's tests: each tune a set-local version, so
// its score source compiles from its own two bars of text.
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "features/library/domain/tune.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::testing {

/// A two-bar reel in D whose path, title and text name `path`; without a playback map when
/// not `playable`.
inline library::Tune playbackTune(const QString& path, bool playable = true) {
    library::Tune::Fields fields;
    fields.assetPath = path;
    fields.abc =
        QStringLiteral("X:1\nT:%1\nR:reel\nM:4/4\nL:1/8\nK:D\nDFAF dAFA|GBdB AFED|]\n").arg(path);
    fields.title = path;
    fields.rhythm = QStringLiteral("reel");
    fields.meter = QStringLiteral("4/4");
    fields.key = QStringLiteral("D");
    fields.sourceVersionId = QStringLiteral("v1");
    if (playable) fields.playbackPath = path + QStringLiteral(".playback");
    return library::Tune(fields);
}

/// The set's fields with one entry per tune, each played `repeats` times.
inline set_builder::TradSet::Fields setOf(std::vector<library::Tune> tunes, int repeats = 2) {
    set_builder::TradSet::Fields fields;
    for (library::Tune& t : tunes)
        fields.entries.emplace_back(
            set_builder::SetEntry::Fields{.tune = std::move(t), .repeats = repeats});
    return fields;
}

}  // namespace reelvane::testing
