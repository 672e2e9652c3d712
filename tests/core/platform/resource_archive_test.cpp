/*
 * Builds small archives byte by byte, writes them to a temporary folder and checks what
 * ResourceArchive gives back or throws. An archive is a 12-byte header with magic and index
 * length, then a JSON index, then zlib streams whose offsets count from the end of the index. The
 * tests separate three outcomes: a bad index fails all reads under "assets/", a bad entry fails
 * its own key, and an unknown key gives nullopt. Constructing the archive never fails here; errors
 * appear at the first read. The last tests bound how much memory a stream may claim when it
 * inflates beyond its declared size.
 */
#include "core/platform/resource_archive.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>

#include "core/foundation/errors.h"
#include "core/platform/archive_test_support.h"

namespace reelvane::platform {
namespace {

using reelvane::testing::archiveBytes;
using reelvane::testing::indexMember;
using reelvane::testing::sha256Of;
using reelvane::testing::soundArchive;
using reelvane::testing::writeFile;
using reelvane::testing::zlibStream;

// 21 bytes long, which the size cases below take as their reference.
const QByteArray kTune("X:1\nT:Test\nK:D\nABcd|\n");
// The SHA-256 of no bytes: right for an empty entry, and a well-formed but wrong digest for an
// entry that holds the tune.
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Gives each test a folder of its own, removed with the fixture. The name parameter lets one test
// keep two archives side by side.
class ArchiveFile : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("a.rvres")) {
        const QString path = dir_.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    QTemporaryDir dir_;
};

// Runs `action` and gives the message of the reelvane error it raised, or "" when none.
template <class Error = ReelVaneError>
std::string failureOf(const std::function<void()>& action) {
    // Catches the given error type and its subclasses; an exception of another type passes through
    // and fails the test. A caller that expects a message therefore checks the type and the text
    // in one comparison.
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

// --- Hostile archives ----------------------------------------------------------------------

struct HostileCase {
    std::string name;
    QByteArray bytes;
    std::string message;  // FormatException text; empty when a TypeError is expected
};
// GoogleTest finds this by argument-dependent lookup and shows the name in place of a dump of the
// struct's bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Takes the member as raw JSON text, so a case can pass a value of the wrong shape that
// indexMember could not produce.
QByteArray withOneEntry(const std::string& member, const QByteArray& data) {
    return archiveBytes("{" + member + "}", data);
}

std::vector<HostileCase> hostileCases() {
    // A valid stream with its true length, size and digest. The cases made with entry() change one
    // of these values or the key, so the failure can come from that change alone.
    const QByteArray stored = zlibStream(kTune);
    const auto n = stored.size();
    const auto size = kTune.size();
    const std::string digest = sha256Of(kTune);
    auto entry = [&](const std::string& key, std::int64_t offset, std::int64_t length,
                     std::int64_t inflated, const std::string& hex) {
        return withOneEntry(indexMember(key, offset, length, inflated, hex), stored);
    };
    std::string upper = digest;
    // The cast matters because toupper is undefined for negative char values. The result differs
    // from the good digest in letter case alone.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The limits are tested one step past the edge. "{}" makes a file of 12 + 2 = 14 bytes, so a
    // declared index length of 3 ends at 15. 8388609 is 8 MiB plus one and 67108865 is 64 MiB plus
    // one. An entry at offset 1 with length n ends one byte after the n stored bytes. The largest
    // unsigned 64-bit number does not fit a signed one, yet must be reported as a bounds error and
    // not wrap to -1. The doubled backslashes reach the file as a JSON escape for a single one.
    return {
        {"header_shorter_than_12_bytes", QByteArray("RVRES001\x02"), "Invalid ReelVane resources"},
        {"wrong_magic", archiveBytes("{}", {}, -1, "RVRES002"), "Invalid ReelVane resources"},
        {"index_beyond_file", archiveBytes("{}", {}, 3), "Invalid ReelVane resource index"},
        {"index_above_eight_mebibytes", archiveBytes("{}", {}, 8388609),
         "Invalid ReelVane resource index"},
        {"key_outside_assets", entry("library/x.db", 0, n, size, digest),
         "Invalid ReelVane resource path"},
        {"key_with_dot_dot", entry("assets/../x.db", 0, n, size, digest),
         "Invalid ReelVane resource path"},
        {"key_with_backslash", entry("assets\\\\x.db", 0, n, size, digest),
         "Invalid ReelVane resource path"},
        {"value_of_three_items", withOneEntry("\"assets/x\":[0,1,2]", stored),
         "Invalid ReelVane resource path"},
        {"negative_offset", entry("assets/x", -1, n, size, digest),
         "Invalid ReelVane resource bounds"},
        {"stored_length_zero", entry("assets/x", 0, 0, size, digest),
         "Invalid ReelVane resource bounds"},
        {"negative_size", entry("assets/x", 0, n, -1, digest), "Invalid ReelVane resource bounds"},
        {"size_above_64_mebibytes", entry("assets/x", 0, n, 67108865, digest),
         "Invalid ReelVane resource bounds"},
        {"entry_one_byte_beyond_file", entry("assets/x", 1, n, size, digest),
         "Invalid ReelVane resource bounds"},
        {"offset_beyond_every_integer",
         withOneEntry("\"assets/x\":[18446744073709551615," + std::to_string(n) + "," +
                          std::to_string(size) + ",\"" + digest + "\"]",
                      stored),
         "Invalid ReelVane resource bounds"},
        {"upper_case_digest", entry("assets/x", 0, n, size, upper),
         "Invalid ReelVane resource bounds"},
        {"short_digest", entry("assets/x", 0, n, size, digest.substr(1)),
         "Invalid ReelVane resource bounds"},
        {"index_not_an_object", archiveBytes("[]", {}), ""},
        {"value_not_an_array", withOneEntry("\"assets/x\":5", stored), ""},
        {"real_offset", withOneEntry("\"assets/x\":[0.0,1,1,\"" + digest + "\"]", stored), ""},
        {"digest_not_a_string", withOneEntry("\"assets/x\":[0,1,1,7]", stored), ""},
    };
}

// ArchiveFile already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class HostileArchive : public ArchiveFile, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchive, FailsEveryAssetsReadWithItsMessage) {
    const HostileCase& c = GetParam();
    const ResourceArchive archive(write(c.bytes));
    // "assets/absent" is in none of the indexes, so its failure shows that the whole index is
    // checked before a key is looked up.
    for (const char* key : {"assets/x", "assets/absent"}) {
        if (c.message.empty()) {
            EXPECT_THROW(archive.read(QString::fromLatin1(key)), TypeError) << key;
        } else {
            EXPECT_EQ(failureOf<FormatException>([&] { archive.read(QString::fromLatin1(key)); }),
                      c.message)
                << key;
        }
    }
}

// GoogleTest allows only letters, digits and underscores in these names, and they must be unique,
// so a new case needs a name of that form.
INSTANTIATE_TEST_SUITE_P(ResourceArchive, HostileArchive, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return info.param.name; });

TEST(ResourceArchiveIndex, TruncatedIndexWhenTheFileYieldsFewerBytesThanDeclared) {
    // Declares 100 index bytes but carries 2. With a claimed length of 200 the index seems to fit,
    // since 12 + 100 = 112, so the shortage shows when the read comes back short and gets a
    // message of its own.
    QByteArray bytes = archiveBytes("{}", {}, 100);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    // The file claimed 200 bytes when its length was taken, then gave only 14.
    EXPECT_EQ(failureOf<FormatException>([&] { detail::readResourceIndex(device, 200); }),
              "Truncated ReelVane resource index");
}

TEST_F(ArchiveFile, MalformedUtf8InTheIndexFails) {
    // The byte 0xff occurs nowhere in valid UTF-8. It sits in a key other than the one asked for,
    // so the index text is checked as a whole.
    const ResourceArchive archive(write(archiveBytes("{\"assets/\xff\":[0,1,0,\"\"]}", {})));
    EXPECT_THROW(archive.read(QStringLiteral("assets/x")), FormatException);
}

TEST_F(ArchiveFile, MissingArchiveFailsAssetsReads) {
    // The constructor accepts a path with no file behind it. The read then reports a StateError,
    // which keeps a missing archive apart from a malformed one.
    const ResourceArchive archive(dir_.filePath(QStringLiteral("absent.rvres")));
    EXPECT_THROW(archive.read(QStringLiteral("assets/x")), StateError);
}

TEST_F(ArchiveFile, IndexLengthOfExactlyEightMebibytesIsAccepted) {
    std::string index = "{}";
    // Trailing spaces are legal JSON whitespace, so the index is still an empty object at exactly
    // 8 * 1024 * 1024 bytes. nullopt then means that the index was accepted and the key is not in
    // it.
    index.resize(8388608, ' ');
    const ResourceArchive archive(write(archiveBytes(index, QByteArray(1, 'x'))));
    EXPECT_EQ(archive.read(QStringLiteral("assets/x")), std::nullopt);
}

TEST_F(ArchiveFile, IndexLengthOneAboveTheLimitFailsEvenWhenTheFileIsLongEnough) {
    std::string index = "{}";
    // All declared bytes are really in the file here, so the limit is the sole reason to refuse.
    // The table's case of the same length also runs past the end of its file.
    index.resize(8388609, ' ');
    const ResourceArchive archive(write(archiveBytes(index, QByteArray(1, 'x'))));
    EXPECT_EQ(failureOf<FormatException>([&] { archive.read(QStringLiteral("assets/x")); }),
              "Invalid ReelVane resource index");
}

// --- Entries -------------------------------------------------------------------------------

TEST_F(ArchiveFile, ReadsEveryEntryExactly) {
    // A run of one letter compresses to a small fraction of its size, so the output is far longer
    // than the stored bytes.
    const QByteArray big(300000, 'q');
    const ResourceArchive archive(write(soundArchive(
        {{"assets/library/tune.abc", kTune}, {"assets/big.bin", big}, {"assets/empty", {}}})));
    EXPECT_EQ(archive.read(QStringLiteral("assets/library/tune.abc")), kTune);
    EXPECT_EQ(archive.read(QStringLiteral("assets/big.bin")), big);
    // An optional that holds an empty array equals QByteArray(), while nullopt does not. An empty
    // entry and a missing key must stay distinguishable.
    EXPECT_EQ(archive.read(QStringLiteral("assets/empty")), QByteArray());
    EXPECT_EQ(archive.read(QStringLiteral("assets/other")), std::nullopt);
    EXPECT_EQ(archive.index().size(), 3);
}

TEST_F(ArchiveFile, ZeroSizeEntryReadsAsZeroBytes) {
    // Even with no content a zlib stream has a header and a checksum, so the stored length is
    // above zero and passes the rule that refuses a length of 0.
    const QByteArray stored = zlibStream({});
    const ResourceArchive archive(write(
        withOneEntry(indexMember("assets/empty", 0, stored.size(), 0, kEmptyDigest), stored)));
    const std::optional<QByteArray> bytes = archive.read(QStringLiteral("assets/empty"));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->isEmpty());
}

TEST_F(ArchiveFile, EntryEndingExactlyAtTheEndOfTheFileIsValid) {
    const QByteArray stored = zlibStream(kTune);
    // Two entries share the same bytes; the second one's end is the file's last byte.
    const QByteArray data = QByteArray("pad") + stored;
    // Offset 3 skips "pad", and 3 + stored.size() is exactly the length of the data. Together with
    // the case that ends one byte later, this fixes the edge of the bounds check. It also shows
    // that entries may overlap.
    const std::string index =
        "{" + indexMember("assets/a", 3, stored.size(), kTune.size(), sha256Of(kTune)) + "," +
        indexMember("assets/b", 3, stored.size(), kTune.size(), sha256Of(kTune)) + "}";
    const ResourceArchive archive(write(archiveBytes(index, data)));
    EXPECT_EQ(archive.read(QStringLiteral("assets/b")), kTune);
    EXPECT_EQ(archive.read(QStringLiteral("assets/a")), kTune);
}

TEST_F(ArchiveFile, LaterEqualKeyReplacesTheEarlierOne) {
    const QByteArray stored = zlibStream(kTune);
    // The first member is within bounds, so the index is accepted, but its size of 1 and its
    // digest do not fit the tune. The read succeeds only if the second member has replaced it.
    const std::string index =
        "{" + indexMember("assets/a", 0, stored.size(), 1, kEmptyDigest) + "," +
        indexMember("assets/a", 0, stored.size(), kTune.size(), sha256Of(kTune)) + "}";
    const ResourceArchive archive(write(archiveBytes(index, stored)));
    EXPECT_EQ(archive.read(QStringLiteral("assets/a")), kTune);
}

// The size and digest that the index declares for an intact stream; what is damaged is the
// description, not the stored bytes.
struct DamagedCase {
    std::string name;
    std::int64_t size;
    std::string digest;
};
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedEntry : public ArchiveFile, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedEntry, FailsOnlyThatKey) {
    const DamagedCase& c = GetParam();
    const QByteArray stored = zlibStream(kTune);
    // Both keys point at the same stored bytes. A mismatch in size or digest is found when the
    // entry is read, so unlike a malformed index it leaves the neighbour readable.
    const std::string index =
        "{" + indexMember("assets/bad", 0, stored.size(), c.size, c.digest) + "," +
        indexMember("assets/good", 0, stored.size(), kTune.size(), sha256Of(kTune)) + "}";
    const ResourceArchive archive(write(archiveBytes(index, stored)));
    EXPECT_EQ(failureOf<FormatException>([&] { archive.read(QStringLiteral("assets/bad")); }),
              "Damaged ReelVane resource");
    EXPECT_EQ(archive.read(QStringLiteral("assets/good")), kTune);
}

// The tune has 21 bytes, so the size cases declare 22 and 20. Their digest is the right one for
// the full tune, so the wrong length must be enough for a refusal.
INSTANTIATE_TEST_SUITE_P(
    ResourceArchive, DamagedEntry,
    ::testing::Values(DamagedCase{"digest_of_other_bytes", kTune.size(), kEmptyDigest},
                      DamagedCase{"declared_size_too_large", kTune.size() + 1, sha256Of(kTune)},
                      DamagedCase{"declared_size_too_small", kTune.size() - 1, sha256Of(kTune)}),
    [](const auto& info) { return info.param.name; });

TEST_F(ArchiveFile, FlippedStoredByteFailsWithZlibOrDamageAndOtherEntriesStillRead) {
    const ResourceArchive archive(
        write(soundArchive({{"assets/a", kTune}, {"assets/b", QByteArray(5000, 'z')}})));
    QByteArray bytes = soundArchive({{"assets/a", kTune}, {"assets/b", QByteArray(5000, 'z')}});
    // The entries are arrays, so the first closing brace ends the index and the data starts right
    // after it. Four bytes further lies beyond the two-byte zlib header. The XOR flips a single
    // bit.
    bytes[bytes.indexOf("}") + 1 + 4] ^= 0x20;  // inside the deflate data of "assets/a"
    const ResourceArchive flipped(write(bytes, QStringLiteral("flipped.rvres")));
    const std::string message =
        failureOf<FormatException>([&] { flipped.read(QStringLiteral("assets/a")); });
    // Which error comes depends on the bit: the stream may no longer decode, or it may decode to
    // other bytes, which the later checks refuse.
    EXPECT_TRUE(message.starts_with("zlib: ") || message == "Damaged ReelVane resource") << message;
    EXPECT_EQ(flipped.read(QStringLiteral("assets/b")), QByteArray(5000, 'z'));
}

TEST_F(ArchiveFile, ArchiveShortenedAfterTheIndexWasReadGivesTruncatedResource) {
    const QString path = write(soundArchive({{"assets/a", kTune}, {"assets/b", kTune}}));
    const ResourceArchive archive(path);
    // This read loads the index, which is kept. If the next read loaded it again from the
    // shortened file, the entry would fail the bounds check with a different message.
    EXPECT_EQ(archive.read(QStringLiteral("assets/a")), kTune);
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() - 2));
    EXPECT_EQ(failureOf<FormatException>([&] { archive.read(QStringLiteral("assets/b")); }),
              "Truncated ReelVane resource");
}

TEST_F(ArchiveFile, EachReadReopensTheFile) {
    const QString path = write(soundArchive({{"assets/a", kTune}}));
    const ResourceArchive archive(path);
    EXPECT_EQ(archive.read(QStringLiteral("assets/a")), kTune);
    // On Unix a removed file stays readable through a handle that is still open, so the error
    // shows that no handle is kept between reads.
    QFile::remove(path);
    EXPECT_THROW(archive.read(QStringLiteral("assets/a")), StateError);
}

// A stream of `inflated` zero bytes, compressed piece by piece so the test never holds it.
QByteArray zeroBomb(std::int64_t inflated) {
    z_stream stream{};
    deflateInit(&stream, 9);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    // Feeds the same 1 MiB block of zeros again and again: 256 MiB takes 256 rounds of input. New
    // input is set only once zlib has used up the last piece, because a full output buffer can
    // leave some of it over.
    for (std::int64_t left = inflated; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            const auto piece = std::min<std::int64_t>(left, zeros.size());
            // The const_cast is for zlib's non-const input pointer; deflate reads from it and does
            // not write.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
            stream.avail_in = static_cast<uInt>(piece);
            left -= piece;
        }
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        // left is already 0 when the last piece is being compressed, so that piece goes in with
        // Z_FINISH. zlib wants the same flag in all later calls, and the loop below keeps to it.
        deflate(&stream, left > 0 ? Z_NO_FLUSH : Z_FINISH);
        out.append(chunk.constData(), chunk.size() - stream.avail_out);
    }
    // zlib can hold output back after it has taken all input, so this goes on with a fresh buffer
    // until the stream reports its end.
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = deflate(&stream, Z_FINISH);
        out.append(chunk.constData(), chunk.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    return out;
}

// On Linux ru_maxrss is in KiB. It is the highest value the process has reached and does not fall
// when memory is freed, so callers compare two readings.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(ArchiveFile, EntryInflatingBeyondItsSizeIsRefusedWithoutALargeAllocation) {
    const std::int64_t inflated = std::int64_t{256} << 20;
    const QByteArray stored = zeroBomb(inflated);
    // The digest is that of the first 16 zero bytes, so cutting the output at the declared size
    // and checking the digest would accept the entry. The read has to notice that the stream goes
    // on.
    const ResourceArchive archive(write(withOneEntry(
        indexMember("assets/bomb", 0, stored.size(), 16, sha256Of(QByteArray(16, '\0'))), stored)));
    // Taken after the stream is built and written, so that work does not count. The limit of 64 *
    // 1024 KiB is 64 MiB, a quarter of what full inflation would need.
    const long before = peakResidentKiB();
    EXPECT_EQ(failureOf<FormatException>([&] { archive.read(QStringLiteral("assets/bomb")); }),
              "Damaged ReelVane resource");
    EXPECT_LT(peakResidentKiB() - before, 64 * 1024) << "KiB of peak memory added by the read";
}

TEST(ResourceArchiveInflate, NeverGivesMoreThanOneByteBeyondTheDeclaredSize) {
    const QByteArray stored = zeroBomb(1 << 20);
    // The one extra byte tells the caller that the stream is longer than declared: 11 bytes for a
    // declared 10. A stream of exactly the declared size gives no extra byte, and one that stops
    // halfway throws.
    EXPECT_EQ(detail::inflateBounded(stored, 10).size(), 11);
    EXPECT_EQ(detail::inflateBounded(stored, 1 << 20).size(), 1 << 20);
    EXPECT_THROW(detail::inflateBounded(stored.first(stored.size() / 2), 1 << 20), FormatException);
}

}  // namespace
}  // namespace reelvane::platform
