/*
 * Checks that a sound font's cache name joins a hash with an ending taken from the data or the
 * path.
 */
#include "core/playback/synth_bridge/soundfont_cache_name.h"

#include <gtest/gtest.h>

namespace reelvane::playback {
namespace {

TEST(SoundfontCacheNameTest, NamesByHashWithoutLeadingZeros) {
    // This hash has seven hex digits, so padding it to eight would fail.
    EXPECT_EQ(dataSoundfontCacheName(QByteArray(1, '\0')), QStringLiteral("data_50c5d1f_1.rvdat"));
    // The path ends in a separator, so nothing follows the last underscore.
    EXPECT_EQ(fileSoundfontCacheName(u"/music/fonts/"), QStringLiteral("file_118d5511_"));
}

TEST(SoundfontCacheNameTest, FileNameKeepsTheLastComponentAfterEitherSeparator) {
    EXPECT_TRUE(fileSoundfontCacheName(u"/music/fonts/a.sf2").endsWith(QStringLiteral("_a.sf2")));
    EXPECT_TRUE(fileSoundfontCacheName(u"C:\\fonts\\b.sf2").endsWith(QStringLiteral("_b.sf2")));
    EXPECT_TRUE(fileSoundfontCacheName(u"plain.sf2").endsWith(QStringLiteral("_plain.sf2")));
}

}  // namespace
}  // namespace reelvane::playback
