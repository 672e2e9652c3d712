// The notice of a start whose running program does not answer speaks the program's language,
// as the preferences store it, and leaves the preference file as it found it.
#include "app/instance_notice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace reelvane::app {
namespace {

struct LocaleCase {
    const char* name;
    /// The preference file's bytes; none for no file.
    std::optional<QByteArray> file;
    QString system;
    QString expected;
};
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

class InstanceNoticeLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(InstanceNoticeLocale, FollowsTheStoredLanguageAndTouchesNoFile) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString path = home.filePath(QStringLiteral("reelvane_preferences.json"));
    if (GetParam().file) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*GetParam().file);
    }
    const QLocale shown = instanceNoticeLocale(path, QLocale(GetParam().system));
    EXPECT_EQ(shown.name(), QLocale(GetParam().expected).name());

    // The running program holds the file: nothing is moved aside, rewritten or added.
    const QStringList left = QDir(home.path()).entryList(QDir::Files | QDir::Hidden);
    if (!GetParam().file) {
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
        return;
    }
    EXPECT_EQ(left, QStringList{QStringLiteral("reelvane_preferences.json")});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), *GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceNoticeLocale,
    ::testing::Values(
        LocaleCase{"EnglishOverChineseSystem", R"({"settings.language.v1":"english"})",
                   "zh_CN", "en"},
        LocaleCase{"JapaneseOverEnglishSystem",
                   R"({"settings.appearance.v1":"dark","settings.language.v1":"japanese"})",
                   "en_US", "ja"},
        LocaleCase{"TraditionalChinese", R"({"settings.language.v1":"traditionalChinese"})",
                   "ko_KR", "zh_TW"},
        LocaleCase{"SystemFollowsTheSystem", R"({"settings.language.v1":"system"})", "ko_KR",
                   "ko"},
        LocaleCase{"NoFileFollowsTheSystem", std::nullopt, "zh_HK", "zh_TW"},
        LocaleCase{"AnotherKindCountsAsNone", R"({"settings.language.v1":true})", "ja_JP", "ja"},
        // A write cut short: what reads before the fault still counts.
        LocaleCase{"DamagedFileKeepsWhatReads", R"({"settings.language.v1":"korean","other":[)",
                   "zh_CN", "ko"},
        LocaleCase{"BinaryFileFollowsTheSystem", QByteArray("\xff\xfe\x00\x01", 4), "en_GB",
                   "en"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reelvane::app
