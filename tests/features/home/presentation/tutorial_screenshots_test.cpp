// The tutorial's packed screenshots show the page they explain: a picture that is mostly one
// colour is a header over a page that had not filled in when the shot was taken.
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "features/home/presentation/first_run_tutorial.h"
#include "reelvane_test_paths.h"

namespace reelvane::home {
namespace {

/// The share of the picture's pixels that have its commonest colour, on a coarse grid.
double commonestColourShare(const QImage& image) {
    std::map<QRgb, int> counts;
    int sampled = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            ++counts[image.pixel(x, y) & 0xF0F0F0];
            ++sampled;
        }
    }
    int commonest = 0;
    for (const auto& [colour, count] : counts) commonest = std::max(commonest, count);
    return sampled == 0 ? 1.0 : double(commonest) / sampled;
}

TEST(TutorialScreenshots, EveryPackedPictureShowsAFilledPage) {
    const QDir folder(QStringLiteral(REELVANE_CHECKOUT_DIR "/assets/tutorial"));
    const QStringList pictures = folder.entryList({QStringLiteral("*.png")}, QDir::Files);
    ASSERT_EQ(pictures.size(), 5 * FirstRunTutorial::pageCount);
    for (const QString& name : pictures) {
        const QImage image(folder.filePath(name));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_LT(commonestColourShare(image), 0.75)
            << name.toStdString() << " is mostly blank: take the shots again with "
            << "`reelvane_screen_gallery --tutorial-shots assets/tutorial`";
    }
}

}  // namespace
}  // namespace reelvane::home
