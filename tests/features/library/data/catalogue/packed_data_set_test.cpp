/*
 * Feeds byte arrays to PackedDataSet::decode and checks the decoded JSON or the kind of error. The
 * broken inputs share one parameterized test: a case names its input, makes its bytes and says
 * which error is due. FormatException stands for bytes that can't be unpacked or parsed, TypeError
 * for valid JSON whose top level is not an object.
 */
#include "features/library/data/catalogue/packed_data_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/foundation/errors.h"
#include "features/library/gzip_json.h"

namespace reelvane::library {
namespace {

using testing::gzip;

TEST(PackedDataSetTest, DecodesAGzippedObject) {
    const nlohmann::json data = PackedDataSet::decode(gzip(R"({"tunes":{"12":["3"]},"é":"ü"})"));
    EXPECT_EQ(data["tunes"]["12"][0], "3");
    EXPECT_EQ(data["é"], "ü");
}

enum class Failure { format, type };

struct BrokenCase {
    std::string name;
    // Called inside the test body, so the input is built when its test runs, not when the cases
    // are registered.
    std::function<QByteArray()> bytes;
    Failure failure;
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class PackedDataSetBrokenTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(PackedDataSetBrokenTest, RaisesTheUnderlyingError) {
    const QByteArray bytes = GetParam().bytes();
    if (GetParam().failure == Failure::format) {
        EXPECT_THROW(PackedDataSet::decode(bytes), FormatException);
    } else {
        EXPECT_THROW(PackedDataSet::decode(bytes), TypeError);
    }
}

QByteArray truncated() {
    const QByteArray whole = gzip(R"({"albums":{"1":["A","B",1999]}})");
    return whole.left(whole.size() / 2);
}

QByteArray wrongChecksum() {
    QByteArray bytes = gzip(R"({"albums":{}})");
    // A gzip stream ends with four checksum bytes and four length bytes, so the sixth byte from
    // the end belongs to the checksum; XOR with a nonzero value is sure to change it.
    bytes[bytes.size() - 6] = static_cast<char>(bytes[bytes.size() - 6] ^ 0x5a);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PackedDataSetBrokenTest,
    ::testing::Values(
        BrokenCase{"empty", [] { return QByteArray(); }, Failure::format},
        BrokenCase{"plain_json_not_gzip", [] { return QByteArray(R"({"a":1})"); }, Failure::format},
        BrokenCase{"truncated", truncated, Failure::format},
        BrokenCase{"wrong_checksum", wrongChecksum, Failure::format},
        BrokenCase{"invalid_utf8", [] { return gzip("{\"a\":\"\xff\xfe\"}"); }, Failure::format},
        BrokenCase{"lone_surrogate_bytes", [] { return gzip("{\"a\":\"\xed\xa0\x80\"}"); },
                   Failure::format},
        BrokenCase{"broken_json", [] { return gzip(R"({"a":)"); }, Failure::format},
        BrokenCase{"top_level_array", [] { return gzip("[1,2]"); }, Failure::type},
        BrokenCase{"top_level_text", [] { return gzip(R"("albums")"); }, Failure::type}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace reelvane::library
