/*
 * Drives the banner through the two callbacks it is given: one reads the text held by the fixture,
 * the other counts a dismissal and clears that text. The banner owns none of this state, so after
 * changing `held` a test calls refresh() before it looks at visibility, label or accessible name.
 * Language and text tables are swapped for the whole process in SetUp and put back in TearDown.
 */
#include "core/widgets/notices/playback_failure_banner.h"

#include <QLabel>
#include <QLocale>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"

namespace reelvane::widgets::playback_failure_banner_tests {
namespace {

// Held in Chinese and expected in English under en_GB, so the banner has to look it up and not
// just print it.
const QString kLost = QStringLiteral("音频输出已中断，播放已停止。再次点播放即可重新连接。");

class PlaybackFailureBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept before anything is installed; read later, these would hold the test's own language,
        // and TearDown would leave it to the tests that follow.
        kept_ = l10n::AppLocalizations::current();
        keptTables_ = l10n::TextTables::current();
        platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
        l10n::TextTables::install(l10n::TextTables::load(checkout));
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en_GB"))));
        auto* layout = new QVBoxLayout(&page);
        banner = new PlaybackFailureBanner(
            QStringLiteral("page-failure"), [this] { return held; },
            [this] {
                ++dismissals;
                held.reset();
            },
            &page);
        layout->addWidget(banner);
        page.show();
    }
    void TearDown() override {
        l10n::AppLocalizations::install(kept_);
        l10n::TextTables::install(keptTables_);
    }

    // Asks about the banner relative to its page, so the answer does not depend on the window
    // being exposed yet.
    bool shown() const { return banner->isVisibleTo(&page); }

    QWidget page;
    PlaybackFailureBanner* banner = nullptr;
    std::optional<QString> held;
    int dismissals = 0;

private:
    l10n::AppLocalizations kept_ = l10n::AppLocalizations::fallback();
    std::shared_ptr<const l10n::TextTables> keptTables_;
};

// The held failure shows in the user's language, as plain text, for as long as it is held;
// the close button lets go of it.
TEST_F(PlaybackFailureBannerTest, ShowsTheHeldFailureInTheUsersLanguageUntilClosed) {
    EXPECT_FALSE(shown());
    held = kLost;
    banner->refresh();
    ASSERT_TRUE(shown());
    EXPECT_EQ(banner->label()->text(),
              QStringLiteral(
                  "The audio output stopped, so playback stopped. Press play to connect again."));
    EXPECT_EQ(banner->label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner->accessibleName(), banner->label()->text());
    EXPECT_FALSE(banner->closeButton()->accessibleName().isEmpty());

    // A detail from outside is shown as it is written.
    held = QStringLiteral("<b>server</b> gone");
    banner->refresh();
    EXPECT_EQ(banner->label()->text(), QStringLiteral("<b>server</b> gone"));

    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(shown());
    // The click has already hidden the banner; asking again shows that `held` is empty too, since
    // a text still held would bring it back.
    banner->refresh();
    EXPECT_FALSE(shown());

    // Let go of elsewhere (a take plays), it goes too.
    held = kLost;
    banner->refresh();
    EXPECT_TRUE(shown());
    held.reset();
    banner->refresh();
    EXPECT_FALSE(shown());
}

}  // namespace
}  // namespace reelvane::widgets::playback_failure_banner_tests
