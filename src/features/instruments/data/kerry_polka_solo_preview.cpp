/*
 * Prepares the audition of one instrument: it picks a tune from the catalogue, compiles a copy
 * without repeat marks under a path of its own, and derives from the user's set a one-entry set to
 * play it with. Both tune preparations end in the same compile step, which returns the tune and
 * passes its playback map to the caller's sink. The set is built separately from whichever tune
 * the caller passes in. It applies the accordion test itself, so a caller that chooses between
 * polka and jig needs the same test for tune and arrangement to match.
 */
#include "features/instruments/data/kerry_polka_solo_preview.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include "core/foundation/errors.h"
#include "features/instruments/data/solo_preview_tunes.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/set_builder/domain/set_entry.h"

namespace reelvane::instruments {

using set_builder::TradSet;
namespace programs = set_builder::programs;

namespace {

// The programs that are auditioned as the lead. The button accordion is not among them, so it
// plays as the only accompaniment even when it leads the user's set.
bool isMelodyProgram(int program) {
    return program == programs::tinWhistle || program == programs::flute ||
           program == programs::uilleannPipes;
}

// Compiles `tune` straight through under `path` and hands its map to `registerSource`.
library::Tune compileStraight(const library::Tune& tune, const QString& path, const QString& title,
                              const KerryPolkaSoloPreview::RegisterSource& registerSource) {
    // Only the path, the music and the title differ from the catalogue tune; rhythm, meter and key
    // are carried over.
    library::CompiledUserAbc compiled =
        library::UserAbcImport::compileBundledDatabase(library::UserAbcCompileRequest{
            .assetPath = path,
            .source = KerryPolkaSoloPreview::straightThrough(tune.abc()),
            .title = title,
            .rhythm = tune.rhythm(),
            .meter = tune.meter(),
            .key = tune.key(),
        });
    // Copied out before `takePlayback` moves from `compiled`, which must not be read afterwards.
    library::Tune result = compiled.tune();
    // Calling an empty std::function throws, so without a sink the map is dropped and only the
    // tune comes back.
    if (registerSource) {
        registerSource(path, std::make_shared<const nlohmann::ordered_json>(
                                 std::move(compiled).takePlayback()));
    }
    return result;
}

}  // namespace

// Names the tune by its catalogue title, which is what a search would need: "Kerry Polka (Dennis
// Murphy's) is missing from the tune library."
QString KerryPolkaSoloPreview::missingPolkaMessage() {
    return QStringLiteral("Kerry Polka (%1) is missing from the tune library.")
        .arg(QString::fromUtf8(solo_preview_tunes::polkaTitle));
}

// Works on its own copy of the text. "|:GABc|d2e2:|" becomes "|GABc|d2e2|", and a back-to-back
// ":||:" becomes the double bar "||".
QString KerryPolkaSoloPreview::straightThrough(QString abc) {
    abc.replace(QStringLiteral("|:"), QStringLiteral("|"));
    abc.replace(QStringLiteral(":|"), QStringLiteral("|"));
    return abc;
}

library::Tune KerryPolkaSoloPreview::prepareTune(const std::vector<library::Tune>& tunes,
                                                 const RegisterSource& registerSource) {
    const QString title = QString::fromUtf8(solo_preview_tunes::polkaTitle);
    const QString version = QString::number(solo_preview_tunes::polkaVersionId);
    // Title and setting id must both match, so another version under the same title is passed
    // over. The id is compared as text.
    const auto found = std::find_if(tunes.begin(), tunes.end(), [&](const library::Tune& tune) {
        return tune.title() == title && tune.catalogSettingId() == version;
    });
    if (found == tunes.end()) throw StateError(missingPolkaMessage().toStdString());
    return compileStraight(*found, polkaAssetPath.toString(), polkaTitle.toString(),
                           registerSource);
}

std::optional<library::Tune> KerryPolkaSoloPreview::prepareSupportJig(
    const std::vector<library::Tune>& tunes, const RegisterSource& registerSource) {
    const QString title = QString::fromUtf8(solo_preview_tunes::supportJigTitle);
    const QString rhythm = QString::fromUtf8(solo_preview_tunes::supportJigRhythm).toLower();
    // The first match in catalogue order wins, as no id is checked. The title must match exactly,
    // the rhythm in any case, and a tune without a playback path is skipped.
    const auto found = std::find_if(tunes.begin(), tunes.end(), [&](const library::Tune& tune) {
        return tune.playbackPath().has_value() && tune.title() == title &&
               tune.rhythm().toLower() == rhythm;
    });
    if (found == tunes.end()) return std::nullopt;
    // Unlike the polka, the jig keeps its catalogue title; its separate path lets the sink tell
    // the two maps apart.
    return compileStraight(*found, supportJigAssetPath.toString(), found->title(), registerSource);
}

bool KerryPolkaSoloPreview::usesAccordionSupportJig(const TradSet& set, int program) {
    return program == programs::buttonAccordion &&
           set.leadInstrumentProgram() != programs::buttonAccordion &&
           set.melodyRoleFor(programs::buttonAccordion) == set_builder::MelodyRole::support;
}

TradSet KerryPolkaSoloPreview::soloSet(const TradSet& set, int program,
                                       const QString& soundfontName, const library::Tune& tune) {
    set_builder::SetEntry::Fields entry;
    entry.tune = tune;
    entry.repeats = 1;
    entry.numberedBasis = QStringLiteral("G");
    entry.tempoMultiplier = 1.0;
    TradSet::Changes changes{
        .name = tune.title() + QStringLiteral(" · solo"),
        .entries = std::vector<set_builder::SetEntry>{set_builder::SetEntry(std::move(entry))},
        .guitarStyle = QStringLiteral("strum"),
        .soundfontName = soundfontName.isEmpty() ? fallbackSoundfont.toString() : soundfontName,
        .clearProfile = true,
    };
    if (usesAccordionSupportJig(set, program)) {
        // Duplicates are dropped in order and the accordion is added if absent, so guitar, piano,
        // guitar becomes guitar, piano, accordion.
        std::vector<int> accompaniment;
        for (int p : set.accompanimentPrograms()) {
            if (std::find(accompaniment.begin(), accompaniment.end(), p) == accompaniment.end())
                accompaniment.push_back(p);
        }
        if (std::find(accompaniment.begin(), accompaniment.end(), programs::buttonAccordion) ==
            accompaniment.end())
            accompaniment.push_back(programs::buttonAccordion);
        changes.auditionProgram = program;
        changes.accompanimentPrograms = std::move(accompaniment);
    } else if (isMelodyProgram(program)) {
        changes.leadInstrumentProgram = program;
        // An empty list, not an unset one: the lead must sound without the set's accompaniment.
        changes.accompanimentPrograms = std::vector<int>{};
    } else {
        changes.leadInstrumentProgram = programs::noLead;
        changes.accompanimentPrograms = std::vector<int>{program};
    }
    TradSet solo = set.copyWith(changes);
    // `copyWith` keeps an audition program it is not given; the plain case must have none.
    if (!changes.auditionProgram && solo.auditionProgram()) {
        // An unset value in `changes` cannot clear anything, so the program is reset in the full
        // fields and the set built anew from them.
        TradSet::Fields fields = solo.fields();
        fields.auditionProgram.reset();
        solo = TradSet(std::move(fields));
    }
    return solo;
}

}  // namespace reelvane::instruments
