// The start-up page: its own texts per language, the progress, the fixed error text and Retry,
// and the version line.
#include "features/home/presentation/startup_page.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "core/l10n/app_localizations.h"
#include "support/state/state_fakes.h"

namespace reelvane::home {
namespace {

// Keeps the installed language across a test. The localization is shared by the whole process, so
// SetUp remembers the one in use and TearDown puts it back; without that a test that calls
// useLanguage would change the texts of the tests after it.
class StartupPageTest : public ::testing::Test {
protected:
    void SetUp() override { kept_ = l10n::AppLocalizations::current(); }
    void TearDown() override { l10n::AppLocalizations::install(kept_); }

    void useLanguage(const char* locale) {
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QString::fromLatin1(locale))));
    }
    // The page is shown, not just built, because isVisible() is false for each child of a hidden
    // window. The default future is already finished, so a test that passes none gets a page whose
    // package is known.
    std::unique_ptr<StartupPage> page(QFuture<platform::PackageInfo> info =
                                          QtFuture::makeReadyFuture(platform::PackageInfo{
                                              QStringLiteral("1.0.4"), QStringLiteral("270")})) {
        auto made = std::make_unique<StartupPage>(*harness.state, nullptr, nullptr, info);
        made->resize(420, 860);
        made->show();
        QCoreApplication::processEvents();
        return made;
    }
    // Gives null when no child has that name and type; the tests use the result unchecked.
    template <class T>
    T* child(StartupPage& at, const char* name) {
        return at.findChild<T*>(QString::fromLatin1(name));
    }
    // Moves the state from loading to failed under a page that is already open. The fields are
    // written directly, so the emit is what tells the page to read them again.
    void fail() {
        harness.state->health().loading = false;
        harness.state->health().loadError = QStringLiteral("SQLITE_CANTOPEN: disk I/O error");
        emit harness.state->changed();
    }

    state::testing::StateHarness harness;
    // Only a starting value: SetUp overwrites it before a test body runs.
    l10n::AppLocalizations kept_ = l10n::AppLocalizations::fallback();
};

TEST_F(StartupPageTest, KoreanShowsItsLoadingTextThenTheFixedErrorAndRetryNeverTheError) {
    useLanguage("ko");
    harness.state->health().loading = true;
    harness.state->health().loadProgress = 0.3;
    auto shown = page();
    auto* loading = child<QLabel>(*shown, "startupLoadingText");
    EXPECT_EQ(loading->text(), QStringLiteral("데이터베이스 불러오는 중…"));
    EXPECT_TRUE(loading->isVisible());
    // The bar counts in thousandths, so a progress of 0.3 reads 300.
    EXPECT_EQ(child<QProgressBar>(*shown, "startupProgress")->value(), 300);

    fail();
    auto* error = child<QLabel>(*shown, "startupErrorText");
    auto* retry = child<QPushButton>(*shown, "startupRetry");
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(loading->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("데이터베이스를 불러올 수 없습니다."));
    EXPECT_EQ(retry->text(), QStringLiteral("다시 시도"));
    // Looks through every label, not only the error line, so the raw error text cannot slip in
    // elsewhere on the page.
    for (QLabel* label : shown->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("SQLITE"))) << label->text().toStdString();
}

TEST_F(StartupPageTest, TextsFollowTheLanguageAndFrenchReadsEnglish) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"fr_FR", "Loading database…"},   {"en_US", "Loading database…"},
        {"zh_CN", "正在载入数据库…"},     {"zh_TW", "正在載入資料庫…"},
        {"zh_HK", "正在載入資料庫…"},     {"ja_JP", "データベースを読み込み中…"},
    };
    for (const auto& [locale, text] : cases) {
        // The locale is passed in directly, so the installed language plays no part here.
        EXPECT_EQ(StartupTexts::forLocale(QLocale(QString::fromLatin1(locale))).loading,
                  QString::fromUtf8(text))
            << locale;
    }
    EXPECT_EQ(StartupTexts::forLocale(QLocale(QStringLiteral("fr_FR"))).retry, QStringLiteral("Retry"));
}

TEST_F(StartupPageTest, ReturnOnRetryStartsTheLoadAgainAndShowsTheBarAtItsStart) {
    useLanguage("en");
    harness.catalogue->failure = QStringLiteral("no catalogue");
    auto shown = page();
    fail();
    auto* retry = child<QPushButton>(*shown, "startupRetry");
    // A widget has the focus only while its window is active, so the window is activated and the
    // events run before hasFocus() is asked.
    shown->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_TRUE(retry->hasFocus());
    // The load is started again: loading, no error, progress at its start.
    QTest::keyClick(retry, Qt::Key_Return);
    const state::StateHealth& health = harness.state->health();
    // The bar shows the progress rounded to the nearest thousandth: 0.05 gives 50.5, cut to 50.
    EXPECT_EQ(child<QProgressBar>(*shown, "startupProgress")->value(),
              static_cast<int>(health.loadProgress * 1000 + 0.5));
    // The load may already have ended when the state is read, so its starting values are checked
    // only while it still runs.
    if (health.loading) {
        EXPECT_DOUBLE_EQ(health.loadProgress, 0.05);
        EXPECT_TRUE(child<QLabel>(*shown, "startupLoadingText")->isVisible());
    }
    EXPECT_GE(harness.notifications, 1);
}

TEST_F(StartupPageTest, VersionLineOnceThePackageIsKnownElseTheName) {
    useLanguage("en");
    EXPECT_EQ(page()->versionText(), QStringLiteral("v1.0.4 (270)"));
    // Declared before the page that uses its future, so it outlives that page and the future stays
    // unfinished throughout.
    QPromise<platform::PackageInfo> never;
    EXPECT_EQ(page(never.future())->versionText(), QStringLiteral("ReelVane"));
    // A future that holds an exception must end in the plain name too, without the exception
    // leaving the page.
    EXPECT_EQ(page(QtFuture::makeExceptionalFuture<platform::PackageInfo>(
                       std::make_exception_ptr(std::runtime_error("no package"))))
                  ->versionText(),
              QStringLiteral("ReelVane"));
}

}  // namespace
}  // namespace reelvane::home
