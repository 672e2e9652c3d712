#include "core/platform/single_instance.h"

#include <gtest/gtest.h>

namespace reelvane::platform {
namespace {

using open_request::Decoded;

QByteArray header() { return QByteArrayLiteral("RVOPEN1\n"); }

QByteArray withPath(QByteArray message, const QByteArray& path) {
    message.append(static_cast<char>(path.size() >> 8));
    message.append(static_cast<char>(path.size() & 0xFF));
    return message + path;
}

TEST(OpenRequest, RoundTripsUpToSixteenLongPaths) {
    QStringList paths;
    for (int i = 0; i < open_request::maxPaths; ++i)
        paths.append(u'/' + QString(open_request::maxPathBytes - 1, QChar(u'a' + i)));
    const QByteArray message = open_request::encode(paths);
    EXPECT_EQ(message.size(), open_request::maxMessageBytes);
    const Decoded decoded = open_request::decode(message);
    EXPECT_EQ(decoded.status, Decoded::Status::complete);
    EXPECT_EQ(decoded.paths, paths);
    EXPECT_EQ(open_request::decode(open_request::encode({})).paths, QStringList());
    const QStringList named{QStringLiteral("/home/séan/Reels ✓.reelvane")};
    EXPECT_EQ(open_request::decode(open_request::encode(named)).paths, named);
}

struct DecodeCase {
    const char* name;
    QByteArray bytes;
    Decoded::Status expected;
};

class OpenRequestDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(OpenRequestDecode, SaysWhetherMoreMayCome) {
    EXPECT_EQ(open_request::decode(GetParam().bytes).status, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, OpenRequestDecode,
    ::testing::Values(
        DecodeCase{"Empty", {}, Decoded::Status::incomplete},
        DecodeCase{"PartOfTheHeader", "RVOP", Decoded::Status::incomplete},
        DecodeCase{"WrongHeader", "GET / HTTP/1.1\r\n", Decoded::Status::invalid},
        DecodeCase{"HeaderOnly", header(), Decoded::Status::incomplete},
        DecodeCase{"NoPaths", header() + '\0', Decoded::Status::complete},
        DecodeCase{"SeventeenPaths", header() + '\x11', Decoded::Status::invalid},
        DecodeCase{"PathCut", withPath(header() + '\1', "/a.reelvane").chopped(3),
                   Decoded::Status::incomplete},
        DecodeCase{"RelativePath", withPath(header() + '\1', "a.reelvane"),
                   Decoded::Status::invalid},
        DecodeCase{"EmptyPath", withPath(header() + '\1', ""), Decoded::Status::invalid},
        DecodeCase{"PathTooLong", withPath(header() + '\1', '/' + QByteArray(4096, 'a')),
                   Decoded::Status::invalid},
        DecodeCase{"NotUtf8", withPath(header() + '\1', "/caf\xe9.reelvane"),
                   Decoded::Status::invalid},
        DecodeCase{"NulInPath", withPath(header() + '\1', QByteArray("/a\0b", 4)),
                   Decoded::Status::invalid},
        DecodeCase{"BytesAfterTheLastPath", withPath(header() + '\1', "/a.reelvane") + "x",
                   Decoded::Status::invalid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShareFileArguments, TakesReelVaneFilesAsAbsolutePathsWithinTheLimits) {
    QStringList arguments{QStringLiteral("--verbose"), QStringLiteral("sets/Friday.reelvane"),
                          QStringLiteral("/tmp/notes.txt"), QStringLiteral("/tmp/B.REELVANE"),
                          u'/' + QString(5000, u'x') + QStringLiteral(".reelvane")};
    EXPECT_EQ(shareFileArguments(arguments, QStringLiteral("/home/user")),
              (QStringList{QStringLiteral("/home/user/sets/Friday.reelvane"),
                           QStringLiteral("/tmp/B.REELVANE")}));
    QStringList many;
    for (int i = 0; i < 20; ++i) many.append(QStringLiteral("/s/%1.reelvane").arg(i));
    EXPECT_EQ(shareFileArguments(many, QStringLiteral("/")).size(), open_request::maxPaths);
}

}  // namespace
}  // namespace reelvane::platform
