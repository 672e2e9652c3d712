#include "core/audio/soundfont_asset_codec.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace reelvane::audio {
namespace {

const QByteArray plain("RIFF\x04\x00\x00\x00sfbkLIST-rest", 22);

TEST(SoundfontAssetCodec, PackAndRestoreSwapOnlyTheTwoTags) {
    const QByteArray stored = packBundledSoundfont(plain);
    EXPECT_EQ(stored.left(4), "RVSF");
    EXPECT_EQ(stored.mid(8, 4), "RVBK");
    EXPECT_EQ(stored.mid(4, 4), plain.mid(4, 4));
    EXPECT_EQ(stored.mid(12), plain.mid(12));
    EXPECT_EQ(restoreBundledSoundfont(stored), plain);
}

/// A chunk: id, little-endian size, body.
QByteArray chunk(const char* id, const QByteArray& body) {
    const auto size = static_cast<std::uint32_t>(body.size());
    const char sizeBytes[] = {static_cast<char>(size), static_cast<char>(size >> 8),
                              static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
    return QByteArray(id, 4) + QByteArray(sizeBytes, 4) + body;
}

TEST(SoundfontAssetCodec, TheSampleChunkIsStoredAsDifferencesLowBytesFirst) {
    // Samples 1000, 1001 and 999 (little endian) after an odd INFO chunk and its pad byte.
    const QByteArray samples("\xE8\x03\xE9\x03\xE7\x03", 6);
    const QByteArray body = QByteArray("sfbk") + chunk("LIST", QByteArray("INFOodd!\1\0\0\0x\0", 14)) +
                            chunk("LIST", "sdta" + chunk("smpl", samples)) +
                            chunk("LIST", QByteArray("pdta"));
    const QByteArray soundfont = chunk("RIFF", body);
    const QByteArray stored = packBundledSoundfont(soundfont);

    // Differences 1000, 1, -2: low bytes E8 01 FE, then high bytes 03 00 FF.
    const qsizetype at = soundfont.indexOf("smpl") + 8;
    EXPECT_EQ(stored.mid(at, 6).toHex(), "e801fe0300ff");
    EXPECT_EQ(stored.left(at).mid(12), soundfont.left(at).mid(12));
    EXPECT_EQ(stored.mid(at + 6), soundfont.mid(at + 6));
    EXPECT_EQ(restoreBundledSoundfont(stored), soundfont);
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
