#include "core/performance/ensemble_timing_humanizer.h"

#include <gtest/gtest.h>

namespace reelvane::performance {
namespace {

TEST(EnsembleHumanFeelNames, StoredNamesReadBackInIndexOrder) {
    const EnsembleHumanFeel feels[] = {EnsembleHumanFeel::tight, EnsembleHumanFeel::session,
                                       EnsembleHumanFeel::loose};
    const char* names[] = {"tight", "session", "loose"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<int>(feels[i]), i);
        EXPECT_EQ(ensembleHumanFeelName(feels[i]).toStdString(), names[i]);
        EXPECT_EQ(ensembleHumanFeelFromName(QString::fromLatin1(names[i])), feels[i]);
    }
}

TEST(EnsembleHumanFeelNames, OtherTextsNameNoMember) {
    EXPECT_EQ(ensembleHumanFeelFromName(u"Session"), std::nullopt);
    EXPECT_EQ(ensembleHumanFeelFromName(u"EnsembleHumanFeel.tight"), std::nullopt);
    EXPECT_EQ(ensembleHumanFeelFromName(u""), std::nullopt);
}

}  // namespace
}  // namespace reelvane::performance
