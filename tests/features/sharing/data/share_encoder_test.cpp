/*
 * Checks that sets and lists of tunes are turned into share text correctly, and that content which
 * cannot be shared is refused. Output is judged in three ways: against a stored file, as parsed
 * JSON where only some fields matter, and by feeding it to the decoder and comparing the resulting
 * package. Refusals go through one helper that requires both the exception type and its exact
 * message. Tests share no mutable state, so they can run in any order. Many expectations rest on
 * references being numbered by first use, t1 onwards for tunes and s1 onwards for sets.
 */
#include "features/sharing/data/share_encoder.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "features/sharing/data/share_decoder.h"
#include "reelvane_test_paths.h"
#include "share_fixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <string>
#include <vector>

namespace reelvane::sharing {
namespace {

using namespace fixtures;
using library::Tune;
using set_builder::SetEntry;
using set_builder::TradSet;

const QString kVersion = QStringLiteral("1.4.0");

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
// function returning a string. If the file does not open, the test is marked failed but carries on
// with empty text. Opening without the Text flag keeps line endings as stored, which an exact
// comparison needs.
std::string fixture(const char* name) {
    QFile file(QStringLiteral(REELVANE_TEST_DATA_DIR "/sharing/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().toStdString();
}

// Error cannot be deduced from the arguments, so each call must name it. An exception of an
// unrelated type is not caught here; it leaves the helper and gtest reports it as a failure of the
// test.
template <class Error>
void expectError(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const Error& error) {
        EXPECT_EQ(error.what(), message);
    }
}

TEST(ShareEncoder, WritesTheGoldenSetFile) {
    const TradSet set = jigReferenceSet(QStringLiteral("Morning Set"),
                                        {catalogueReel(), hilltopJig(), catalogueReel()});

    const std::string text = ReelVaneShareEncoder::encodeSet(set, 42, kVersion);

    // Compares the whole text, so even a change in key order or whitespace fails here. The reel
    // appears both first and last in the set, which puts tune reuse within one set into the stored
    // file too.
    EXPECT_EQ(text, fixture("golden_set.reelvane"));
}

TEST(ShareEncoder, ListReusesTheReferenceOfATuneAlreadyWritten) {
    const Tune slide = userTune(QStringLiteral("Glen Slide"), QStringLiteral("|:d2B AFA:|"),
                                QStringLiteral("Slide"), QStringLiteral("12/8"));
    const std::vector<TradSet> sets{
        primaryPulseSet(QStringLiteral("First"), {catalogueReel(), hilltopJig()}, 112),
        primaryPulseSet(QStringLiteral("Second"), {slide, catalogueReel()}, 112)};

    const json::Json file =
        json::parse(ReelVaneShareEncoder::encodeList(QStringLiteral("Night"), sets, 7, kVersion));

    // Comparing parsed values ignores layout and key order but still rejects extra or missing keys
    // in the payload.
    EXPECT_EQ(file["payload"], json::parse(R"({"name": "Night", "set_refs": ["s1", "s2"]})"));
    const auto& second = file["sets"]["s2"]["entries"];
    // The first set takes t1 for the reel and t2 for the jig, so the slide, new in the second set,
    // becomes t3 while the reel keeps t1. Four entries therefore need three tunes.
    EXPECT_EQ(second[0]["tune_ref"], "t3");
    EXPECT_EQ(second[1]["tune_ref"], "t1");
    EXPECT_EQ(file["tunes"].size(), 3u);
}

TEST(ShareEncoder, RefusesAnEmptyListOrSetBeforeWriting) {
    const TradSet empty = primaryPulseSet(QStringLiteral("Empty"), {}, 112);
    const TradSet full = primaryPulseSet(QStringLiteral("Full"), {catalogueReel()}, 112);

    expectError<StateError>(
        [] { ReelVaneShareEncoder::encodeList(QStringLiteral("L"), {}, 1, kVersion); },
        "不能分享没有组曲的播单。");
    expectError<StateError>(
        [&] {
            // The full set comes first, so the check must reach beyond the first set of the list.
            ReelVaneShareEncoder::encodeList(QStringLiteral("L"), {full, empty}, 1, kVersion);
        },
        "不能分享没有曲目的组曲。");
    expectError<StateError>([&] { ReelVaneShareEncoder::encodeSet(empty, 1, kVersion); },
                            "不能分享没有曲目的组曲。");
}

TEST(ShareEncoder, PrefixesABareCatalogueHashAndRecomputesAUserTunesHash) {
    const Tune jig = hilltopJig();
    const TradSet set =
        primaryPulseSet(QStringLiteral("Hashes"), {catalogueReel(kReelHash), jig}, 112);

    const json::Json tunes =
        json::parse(ReelVaneShareEncoder::encodeSet(set, 1, kVersion))["tunes"];

    // The fixture is given the hash without its prefix, and the encoder has to add it. For the
    // user tune the expected value is the whole result of normalizedAbcHash on its text, with
    // nothing added here.
    EXPECT_EQ(tunes["t1"]["abc_hash"], "sha256:" + kReelHash.toStdString());
    EXPECT_EQ(tunes["t2"]["abc_hash"], library::normalizedAbcHash(jig.abc()).toStdString());
}

TEST(ShareEncoder, WritesUserTunesWithTheSameNormalisedTextOnceUnderTheFirstTitle) {
    const Tune first = hilltopJig();
    // Each line break gains two spaces and a carriage return, so the texts differ while their
    // normalised forms must match. The QString copy is needed because replace edits in place.
    const Tune copy =
        first.copyWith({.abc = QString(first.abc()).replace(u'\n', QStringLiteral("  \r\n"))});
    const TradSet set = primaryPulseSet(QStringLiteral("Twice"), {first, copy}, 112);

    const json::Json file = json::parse(ReelVaneShareEncoder::encodeSet(set, 1, kVersion));

    EXPECT_EQ(file["tunes"].size(), 1u);
    EXPECT_EQ(file["payload"]["entries"][1]["tune_ref"], "t1");
}

TEST(ShareEncoder, ListRoundTripsThroughTheDecoder) {
    const Tune jig = hilltopJig();
    SetEntry repeated(SetEntry::Fields{.tune = jig, .repeats = 3, .numberedBasis = "D"});
    TradSet legacyProfile = jigReferenceSet(QStringLiteral("Legacy scale"), {jig, catalogueReel()},
                                            0.9, kLegacyProfile);
    // Replaces just the entries; the 0.9 scale and the profile must survive, as the assertions on
    // s1 confirm.
    legacyProfile = legacyProfile.copyWith(
        {.entries = std::vector<SetEntry>{repeated, SetEntry(catalogueReel())}});
    const std::vector<TradSet> sets{
        legacyProfile, primaryPulseSet(QStringLiteral("Pulse"), {catalogueReel()}, 112),
        legacyQuarterSet(QStringLiteral("Quarter"), {jig}, 150)};

    const ReelVaneSharePackage package = ReelVaneShareDecoder::decode(
        ReelVaneShareEncoder::encodeList(QStringLiteral("Round trip"), sets, 3, kVersion));

    EXPECT_EQ(package.kind(), ReelVaneShareKind::list);
    EXPECT_EQ(package.name(), "Round trip");
    EXPECT_EQ(package.setRefs(), (std::vector<QString>{"s1", "s2", "s3"}));
    const SharedSet& scaled = *package.listSet("s1");
    EXPECT_EQ(scaled.name, "Legacy scale");
    EXPECT_EQ(scaled.tempoPolicyVersion, kJigReference);
    EXPECT_EQ(scaled.danceProfileVersion, kLegacyProfile);
    // Exact equality on a double: the text must carry enough digits for 0.9 to come back as the
    // same value.
    EXPECT_EQ(scaled.tempoScale, 0.9);
    // The reel's entry was built without repeats or basis, so 2 and G are the defaults, written
    // out and read back beside the explicit 3 and D.
    EXPECT_EQ(scaled.entries, (std::vector<SharedSetEntry>{{"t1", 3, "D"}, {"t2", 2, "G"}}));
    const SharedSet& pulse = *package.listSet("s2");
    EXPECT_EQ(pulse.tempoPolicyVersion, kPrimaryPulse);
    EXPECT_EQ(pulse.masterPulseBpm, 112.0);
    EXPECT_EQ(pulse.entries.front().tuneRef, "t2");
    const SharedSet& quarter = *package.listSet("s3");
    EXPECT_EQ(quarter.tempoPolicyVersion, kLegacyQuarter);
    EXPECT_EQ(quarter.baseQuarterBpm, 150.0);
    EXPECT_EQ(quarter.bpm, 150);
    // A set without a scale must come back with none, not with a neutral value such as 1.0.
    EXPECT_EQ(quarter.tempoScale, std::nullopt);

    // std::get throws if the variant holds the other alternative, so this also checks that the
    // user tune was embedded and, below, that the catalogue tune stayed a reference.
    const auto& embedded = std::get<EmbeddedAbcTune>(*package.tune("t1"));
    EXPECT_EQ(embedded.abc, jig.abc());
    EXPECT_EQ(embedded.info.title, "Hilltop Jig");
    const auto& builtin = std::get<BuiltinTuneRef>(*package.tune("t2"));
    EXPECT_EQ(builtin.settingId, "7202");
    EXPECT_EQ(builtin.tuneId, "4101");
    EXPECT_EQ(builtin.x, "1");
    EXPECT_EQ(builtin.info.key, "Dmaj");
}

TEST(ShareEncoder, RefusesToWriteAFileItsDecoderWouldRefuse) {
    const Tune placeholder =
        Tune::missingReference(0, QStringLiteral("user-abc/gone.abc"), QStringLiteral("1"));
    // Ten copies of one tune would need a single tune reference, so this shows that the limit of 9
    // counts entries, not distinct tunes.
    std::vector<Tune> ten(10, hilltopJig());

    // A set whose every score is missing has nothing to carry: the error names the set.
    expectError<StateError>(
        [&] {
            ReelVaneShareEncoder::encodeSet(
                primaryPulseSet(QStringLiteral("Gone"), {placeholder}, 112), 1, kVersion);
        },
        ReelVaneShareEncoder::noScoresError(QStringLiteral("Gone")).toStdString());
    // A name of its own past the limit is named (shortened), not cut behind the user's back.
    const QString longName = QString(300, u'n');
    expectError<StateError>(
        [&] {
            ReelVaneShareEncoder::encodeSet(primaryPulseSet(longName, {hilltopJig()}, 112), 1,
                                            kVersion);
        },
        ReelVaneShareEncoder::nameTooLongError(longName).toStdString());
    expectError<StateError>(
        [&] {
            // The inner set has a short name, so the error can only come from the list's own name.
            ReelVaneShareEncoder::encodeList(
                longName, {primaryPulseSet(QStringLiteral("Jig"), {hilltopJig()}, 112)}, 1,
                kVersion);
        },
        ReelVaneShareEncoder::nameTooLongError(longName).toStdString());
    expectError<StateError>(
        [&] {
            ReelVaneShareEncoder::encodeSet(primaryPulseSet(QStringLiteral("Ten"), ten, 112), 1,
                                            kVersion);
        },
        "一个组曲最多包含 9 首曲目。");
}

// A missing score stays behind, told once however often the set and its list use it; the set
// travels with the rest and reads back without it.
TEST(ShareEncoder, LeavesOutMissingScoresAndSharesTheRest) {
    const Tune placeholder =
        Tune::missingReference(0, QStringLiteral("user-abc/gone.abc"), QStringLiteral("1"));
    // Two placeholders in a set that is listed twice make four uses of the missing tune, yet
    // leftOut must hold it once.
    const auto set = primaryPulseSet(QStringLiteral("Half"), {placeholder, hilltopJig(), placeholder}, 112);
    ReelVaneShareEncoder::LeftOut leftOut;
    const ReelVaneSharePackage package =
        ReelVaneShareDecoder::decode(ReelVaneShareEncoder::encodeList(
            QStringLiteral("List"), {set, set}, 1, kVersion, &leftOut));
    // ASSERT stops the test here, since calling front on an empty container is undefined.
    ASSERT_EQ(leftOut.size(), 1u);
    EXPECT_EQ(leftOut.front().id(), placeholder.id());
    // Identical sets are not merged the way tunes are: both stay, each with one of its three
    // entries, and both point to the one embedded jig.
    ASSERT_EQ(package.sets().size(), 2u);
    EXPECT_EQ(package.sets().front().second.entries.size(), 1u);
    EXPECT_EQ(package.tunes().size(), 1u);
}

}  // namespace
}  // namespace reelvane::sharing
