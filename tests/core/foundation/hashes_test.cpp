#include "core/foundation/hashes.h"

#include <gtest/gtest.h>

namespace reelvane::hashes {
namespace {

TEST(Sha256Test, KnownDigestsAsLowerCaseHex) {
    // FIPS 180-2 example "abc".
    EXPECT_EQ(sha256Hex("abc"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(sha256HexOfText(u"abc"), sha256Hex("abc"));
    // Text is hashed as UTF-8.
    EXPECT_EQ(sha256HexOfText(u"Ríl"), sha256Hex(QByteArrayView("R\xC3\xADl")));
}

TEST(Fnv1aTest, PublishedVectorsForAsciiText) {
    // ASCII text hashes like its bytes, so the published byte vectors apply.
    EXPECT_EQ(fnv1a32(QStringView()), 0x811C9DC5u);
    EXPECT_EQ(fnv1a32(QStringView(u"a")), 0xE40C292Cu);
    EXPECT_EQ(fnv1a32(QStringView(u"foobar")), 0xBF9CF968u);
    EXPECT_EQ(fnv1a32Bytes("foobar"), 0xBF9CF968u);
}

TEST(Fnv1aTest, StepsOncePerUtf16CodeUnit) {
    // "é𝄞" is three code units: U+00E9 and the surrogate pair D834 DD1E.
    EXPECT_EQ(fnv1a32(QStringView(u"é𝄞")), 0xECE07DCAu);
    EXPECT_NE(fnv1a32(QStringView(u"é")), fnv1a32Bytes("\xC3\xA9"));
}

}  // namespace
}  // namespace reelvane::hashes
