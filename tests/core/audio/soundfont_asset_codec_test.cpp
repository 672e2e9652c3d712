/*
 * Checks that packing a soundfont replaces the four-byte tags at offsets 0 and 8 and nothing else,
 * and that restoring reverses this or throws FormatException.
 */
#include "core/audio/soundfont_asset_codec.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

namespace reelvane::audio {
namespace {

// The explicit length is needed because the data holds zero bytes; 22 includes the literal's
// closing zero.
const QByteArray plain("RIFF\x04\x00\x00\x00sfbkLIST-rest", 22);

TEST(SoundfontAssetCodec, PackAndRestoreSwapOnlyTheTwoTags) {
    const QByteArray stored = packBundledSoundfont(plain);
    EXPECT_EQ(stored.left(4), "RVSF");
    EXPECT_EQ(stored.mid(8, 4), "RVBK");
    EXPECT_EQ(stored.mid(4, 4), plain.mid(4, 4));
    EXPECT_EQ(stored.mid(12), plain.mid(12));
    EXPECT_EQ(restoreBundledSoundfont(stored), plain);
}

TEST(SoundfontAssetCodec, RestoreRefusesPlainShortOrHalfTaggedBytes) {
    QByteArray halfTagged = packBundledSoundfont(plain);
    halfTagged.replace(8, 4, "sfbk");
    for (const QByteArray& bytes :
         {plain, QByteArray("RVSF\0\0\0\0RVB", 11), halfTagged, QByteArray()}) {
        try {
            restoreBundledSoundfont(bytes);
            ADD_FAILURE() << "accepted " << bytes.toHex().toStdString();
        } catch (const FormatException& error) {
            EXPECT_STREQ(error.what(), "Invalid bundled ReelVane soundfont");
        }
    }
    EXPECT_THROW(packBundledSoundfont(QByteArray("RIFF")), FormatException);
}

}  // namespace
}  // namespace reelvane::audio
