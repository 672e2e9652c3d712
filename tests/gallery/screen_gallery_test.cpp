// The screen gallery renders every screen in all eight variants without a Qt warning and
// without a visible child past its window, and it reports a screen that does either.
#include "gallery.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <stdexcept>

#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route.h"
#include "gallery_context.h"
#include "reelvane_test_paths.h"
#include "screens/screens.h"
#include "support/pdf_reading.h"

namespace reelvane::gallery {
namespace {

class ScreenGalleryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE))) return;
        kept_ = new Kept{QLocale(), l10n::AppLocalizations::current(), theme::AppTheme::current(),
                         l10n::TextTables::current(), widgets::Route::animationsEnabled()};
        context_ = new GalleryContext(QStringLiteral(REELVANE_BUILT_ARCHIVE));
        context_->load();
        prepareGallery(*context_);
    }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
        // The rest of the suite finds the texts, theme and animations as they were.
        if (kept_ != nullptr) {
            QLocale::setDefault(kept_->locale);
            l10n::AppLocalizations::install(kept_->localizations);
            theme::AppTheme::install(kept_->theme);
            l10n::TextTables::install(kept_->tables);
            widgets::Route::setAnimationsEnabled(kept_->animations);
        }
        delete kept_;
        kept_ = nullptr;
    }
    void SetUp() override {
        if (context_ == nullptr) GTEST_SKIP() << "this build packed no resource archive";
    }

    struct Kept {
        QLocale locale;
        l10n::AppLocalizations localizations;
        theme::AppTheme theme;
        std::shared_ptr<const l10n::TextTables> tables;
        bool animations;
    };
    static inline GalleryContext* context_ = nullptr;
    static inline Kept* kept_ = nullptr;
    QTemporaryDir folder;
};

TEST_F(ScreenGalleryTest, EveryScreenRendersInAllEightVariantsCleanly) {
    const std::vector<GalleryScreen> screens = allScreens();
    ASSERT_FALSE(screens.empty());
    const std::vector<GalleryVariant> variants = galleryVariants();
    ASSERT_EQ(variants.size(), 8u);
    QStringList names;
    for (const GalleryScreen& screen : screens) {
        for (const GalleryVariant& variant : variants) {
            const GalleryRender render = renderScreen(*context_, screen, variant, folder.path());
            EXPECT_TRUE(render.problems.isEmpty())
                << render.file.toStdString() << ": " << render.problems.join(u"; ").toStdString();
            const QImage image(render.file);
            EXPECT_EQ(image.size(), variant.size) << render.file.toStdString();
            names.append(QFileInfo(render.file).fileName());
        }
    }
    EXPECT_EQ(names.removeDuplicates(), 0);
    EXPECT_TRUE(names.contains(QStringLiteral("widgets-sheet_tinted-dark-420x860-zh_CN.png")));
}

struct FaultCase {
    const char* name;
    void (*build)(GalleryContext&, QWidget*);
    const char* expected;
};

class FaultyScreenTest : public ScreenGalleryTest,
                         public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultyScreenTest, IsReported) {
    const GalleryScreen screen{QStringLiteral("faulty"), QString::fromLatin1(GetParam().name),
                               GetParam().build};
    const GalleryRender render =
        renderScreen(*context_, screen, galleryVariants().back(), folder.path());
    ASSERT_FALSE(render.problems.isEmpty());
    EXPECT_TRUE(render.problems.join(u'\n').contains(QString::fromLatin1(GetParam().expected)))
        << render.problems.join(u'\n').toStdString();
}

// The ensemble scores written beside the pictures open as PDFs.
TEST_F(ScreenGalleryTest, TheSampleSetAndTuneEnsembleScoresOpen) {
    QTemporaryDir folder;
    const QStringList written = writeExportDocuments(*context_, folder.path());
    ASSERT_EQ(written.size(), 2);
    EXPECT_TRUE(written[0].endsWith(QStringLiteral("export/ensemble_score_set.pdf")));
    EXPECT_TRUE(written[1].endsWith(QStringLiteral("export/ensemble_score_tune.pdf")));
    for (const QString& path : written) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const reelvane::testing::PdfReadBack read = reelvane::testing::readPdf(file.readAll());
        EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        EXPECT_TRUE(read.info.contains(QStringLiteral("(A4)"))) << read.info.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyScreenTest,
    ::testing::Values(
        FaultCase{"warning",
                  [](GalleryContext&, QWidget*) { qWarning("QLayout: a deliberate fault"); },
                  "Qt warning: QLayout: a deliberate fault"},
        FaultCase{"overflow",
                  [](GalleryContext&, QWidget* window) {
                      auto* label = new QLabel(QStringLiteral("past the edge"), window);
                      label->setObjectName(QStringLiteral("tooWide"));
                      label->setGeometry(300, 10, 400, 20);
                      label->show();
                  },
                  "QLabel \"tooWide\""},
        FaultCase{"build_failure",
                  [](GalleryContext&, QWidget*) { throw std::runtime_error("no page"); },
                  "The screen failed to build: no page"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace reelvane::gallery
