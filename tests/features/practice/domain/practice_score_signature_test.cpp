// The practice score's signature over a take's sources.
#include "features/practice/domain/practice_score_signature.h"

#include "features/score/data/score_source.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace reelvane::practice {
namespace {

// Each path becomes one entry with 3 repeats and the basis "D", which appear as ":3:D:" in the
// expected signatures. The path doubles as the title.
set_builder::TradSet setOfPaths(const QStringList& paths) {
    set_builder::TradSet::Fields fields;
    for (const QString& path : paths) {
        library::Tune::Fields tune;
        tune.assetPath = path;
        tune.title = path;
        fields.entries.emplace_back(set_builder::SetEntry::Fields{
            .tune = library::Tune(tune), .repeats = 3, .numberedBasis = QStringLiteral("D")});
    }
    return set_builder::TradSet(fields);
}

TEST(PracticeScoreSignatureTest, WritesPlanAndRepairsOfEachEntryAndNullForWhatIsAbsent) {
    score::ScoreSourcesByPath sources;
    sources.set(QStringLiteral("a.abc"),
                std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{
                    {"runtime", {{"harmony", {{"planId", "p7"}}}}},
                    {"abc_repairs", {"meter_signature"}}}));
    sources.set(QStringLiteral("b.abc"),
                std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::object()));
    // An entry is written as path, repeats, basis, plan id and repairs, joined by ":", and entries
    // are joined by "::". "b.abc" has a source without plan or repairs and "c.abc" has no source
    // at all; both end in "null:null", so the signature does not tell these two cases apart.
    EXPECT_EQ(practiceScoreSignature(setOfPaths({"a.abc", "b.abc", "c.abc"}), sources),
              QStringLiteral("a.abc:3:D:p7:[\"meter_signature\"]::b.abc:3:D:null:null::"
                             "c.abc:3:D:null:null"));
}

TEST(PracticeScoreSignatureTest, AnotherPlanGivesAnotherSignature) {
    // Only the plan id varies between calls, so a difference in the result has to come from it.
    const auto withPlan = [](const char* plan) {
        score::ScoreSourcesByPath sources;
        sources.set(QStringLiteral("a.abc"),
                    std::make_shared<const nlohmann::ordered_json>(
                        nlohmann::ordered_json{{"runtime", {{"harmony", {{"planId", plan}}}}}}));
        return practiceScoreSignature(setOfPaths({"a.abc"}), sources);
    };
    EXPECT_NE(withPlan("p1"), withPlan("p2"));
    // With no entries there is nothing to join and the signature is empty.
    EXPECT_TRUE(practiceScoreSignature(setOfPaths({}), {}).isEmpty());
}

}  // namespace
}  // namespace reelvane::practice
