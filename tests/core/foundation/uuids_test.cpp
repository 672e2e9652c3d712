/*
 * Checks name-based version 5 ids against fixed values and random version 4 ids by shape, both
 * written as 32 hex digits without dashes.
 */
#include "core/foundation/uuids.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QSet>

namespace reelvane::uuids {
namespace {

TEST(UuidTest, Version5InUrlNamespaceMatchesReferenceValues) {
    // Reference values from an independent RFC 4122 implementation.
    EXPECT_EQ(v5Url(u"https://www.example.com/"),
              QStringLiteral("3d3ed9d2aa3d5fa690e8ed662e90f559"));
    EXPECT_EQ(v5Url(u"reelvane-set:abc"), QStringLiteral("a3764cd6711359baa6664b53b78937db"));
}

TEST(UuidTest, Version4IsRandom32LowerHexWithVersionAndVariant) {
    // Digit 13 is the version, 4, and digit 17 the variant, one of 8, 9, a or b: 12 + 1 + 3 + 1 +
    // 15 = 32 digits.
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$"));
    // A repeated id would leave the set smaller than 200.
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = v4();
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200);
}

}  // namespace
}  // namespace reelvane::uuids
