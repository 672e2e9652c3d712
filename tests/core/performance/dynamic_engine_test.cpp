#include "core/performance/dynamic_engine.h"

#include <gtest/gtest.h>

namespace reelvane::performance {
namespace {

TEST(DynamicRangeNames, StoredNamesReadBackInIndexOrder) {
    const DynamicRange ranges[] = {DynamicRange::low, DynamicRange::medium, DynamicRange::high};
    const char* names[] = {"low", "medium", "high"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<int>(ranges[i]), i);
        EXPECT_EQ(dynamicRangeName(ranges[i]).toStdString(), names[i]);
        EXPECT_EQ(dynamicRangeFromName(QString::fromLatin1(names[i])), ranges[i]);
    }
}

TEST(DynamicRangeNames, OtherTextsNameNoMember) {
    EXPECT_EQ(dynamicRangeFromName(u"Medium"), std::nullopt);
    EXPECT_EQ(dynamicRangeFromName(u" low"), std::nullopt);
    EXPECT_EQ(dynamicRangeFromName(u""), std::nullopt);
}

}  // namespace
}  // namespace reelvane::performance
