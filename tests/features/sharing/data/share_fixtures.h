// Tunes and sets for the share codec tests: a catalogue reel, user tunes and sets under each
// tempo policy.
#pragma once

#include "features/library/domain/tune.h"
#include "features/set_builder/domain/trad_set.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace reelvane::sharing::fixtures {

// The policy string decides which tempo field the builders below fill: this one goes with
// storedTempoScale, kPrimaryPulse with storedSessionPulseBpm and kLegacyQuarter with
// legacyQuarterBpm.
inline const QString kJigReference = QStringLiteral("jig_reference_bpm_v5_80_140");
inline const QString kPrimaryPulse = QStringLiteral("primary_pulse_v4_80_160");
inline const QString kLegacyQuarter = QStringLiteral("legacy_quarter_v3");
// The default profile of jigReferenceSet. The pulse and quarter builders name no dance profile, so
// Fields' own default stands there.
inline const QString kCurrentProfile =
    QStringLiteral("reelvane_dance_bpm_v78_independent_20261023");
inline const QString kLegacyProfile = QStringLiteral("reelvane_dance_bpm_v5_reel_3_4_20261012");

// The T, R, M and K headers repeat the title, rhythm, meter and key that catalogueReel sets by
// hand, so change both together.
inline const QString kReelAbc = QStringLiteral(
    "X:1\nT:The Weathervane\nR:reel\nM:4/4\nL:1/8\nK:D\n"
    "|:FAAB AFED|FAAB d2fd|egfe dBAF|GBAF E2D2:|\n");
// 64 hex digits, the length of a SHA-256 digest, kept without a prefix so that a test can hand
// catalogueReel either form.
inline const QString kReelHash =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

/// A catalogue reel whose stored hash is `storedHash` (bare digits or "sha256:" + digits).
inline library::Tune catalogueReel(const QString& storedHash = QStringLiteral("sha256:") +
                                                               kReelHash) {
    // Nothing is parsed from the ABC here. The path repeats the two catalogue ids, 4101 for the
    // tune and 7202 for the setting, and the hash is stored just as passed.
    library::Tune::Fields f;
    f.assetPath = QStringLiteral("library-db/4101/7202.abc");
    f.abc = kReelAbc;
    f.title = QStringLiteral("The Weathervane");
    f.rhythm = QStringLiteral("Reel");
    f.meter = QStringLiteral("4/4");
    f.key = QStringLiteral("D major");
    f.referenceNumber = QStringLiteral("1");
    f.catalogTuneId = QStringLiteral("4101");
    f.catalogSettingId = QStringLiteral("7202");
    f.abcHash = storedHash;
    return library::Tune(f);
}

/// A user tune (a jig unless `rhythm` says otherwise) with the given ABC body line.
inline library::Tune userTune(const QString& title, const QString& body,
                              const QString& rhythm = QStringLiteral("Jig"),
                              const QString& meter = QStringLiteral("6/8")) {
    // The ABC gets no R: line, so the rhythm lives in the field alone, and its key is G whatever
    // the body holds.
    library::Tune::Fields f;
    // "Hilltop Jig" becomes user-abc/hilltop-jig.abc. Two tunes with the same title share a path.
    f.assetPath = QStringLiteral("user-abc/") + title.toLower().replace(u' ', u'-') + ".abc";
    f.abc = QStringLiteral("X:1\nT:") + title + "\nM:" + meter + "\nL:1/8\nK:G\n" + body + "\n";
    f.title = title;
    f.rhythm = rhythm;
    f.meter = meter;
    f.key = QStringLiteral("G");
    f.referenceNumber = QStringLiteral("1");
    // The same text for every user tune and no digest of its ABC, so tunes can't be told apart by
    // it.
    f.abcHash = QStringLiteral("sha256:stale");
    return library::Tune(f);
}

inline library::Tune hilltopJig() {
    return userTune(QStringLiteral("Hilltop Jig"), QStringLiteral("|:GAB dBG|AGE E2D:|"));
}

// Keeps the order and any duplicates. No tunes give no entries.
inline std::vector<set_builder::SetEntry> entriesOf(const std::vector<library::Tune>& tunes) {
    std::vector<set_builder::SetEntry> entries;
    for (const library::Tune& t : tunes) entries.emplace_back(t);
    return entries;
}

// Designated initializers must follow the order in which Fields declares its members, so
// reordering TradSet::Fields breaks all three builders.
inline set_builder::TradSet jigReferenceSet(const QString& name, std::vector<library::Tune> tunes,
                                            double scale = 1.0,
                                            const QString& profile = kCurrentProfile) {
    return set_builder::TradSet(set_builder::TradSet::Fields{.storedName = name,
                                                             .legacyQuarterBpm = std::nullopt,
                                                             .storedTempoScale = scale,
                                                             .tempoPolicyVersion = kJigReference,
                                                             .danceProfileVersion = profile,
                                                             .entries = entriesOf(tunes)});
}

// Sets the session pulse alone; the scale and the profile keep the defaults of Fields.
inline set_builder::TradSet primaryPulseSet(const QString& name, std::vector<library::Tune> tunes,
                                            double pulse) {
    return set_builder::TradSet(set_builder::TradSet::Fields{.storedName = name,
                                                             .legacyQuarterBpm = std::nullopt,
                                                             .storedSessionPulseBpm = pulse,
                                                             .tempoPolicyVersion = kPrimaryPulse,
                                                             .entries = entriesOf(tunes)});
}

// Of the three builders, the one that gives legacyQuarterBpm a value.
inline set_builder::TradSet legacyQuarterSet(const QString& name, std::vector<library::Tune> tunes,
                                             double quarter) {
    return set_builder::TradSet(set_builder::TradSet::Fields{.storedName = name,
                                                             .legacyQuarterBpm = quarter,
                                                             .tempoPolicyVersion = kLegacyQuarter,
                                                             .entries = entriesOf(tunes)});
}

}  // namespace reelvane::sharing::fixtures
