// Whole scores painted into images: the frame of a real tune of the tune book (rows, bar
// lines, playback colours by system) and golden pictures of a small tune written for the test.
#include "features/score/presentation/following_score_view/score_painter.h"

#include "features/score/domain/score_document.h"
#include "reelvane_test_paths.h"
#include "support/score_test_fonts.h"
#include "support/score_tune_documents.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace reelvane::score::score_golden_tests {
namespace {

constexpr double kWidth = 1000;

struct Painted {
    QImage image;
    std::shared_ptr<const ScoreLayout> layout;
};

Painted paintWhole(const SharedScoreDocument& document, ScoreNotationMode mode,
                   int activeIndex = -1, int lastStartedIndex = -1, bool chords = false) {
    testing::registerScoreFonts();
    ScorePainterInputs inputs;
    inputs.layout = std::make_shared<const ScoreLayout>(
        ScoreLayout::build(*document, mode, std::nullopt, false, kWidth, 640));
    inputs.document = document;
    inputs.mode = mode;
    inputs.layoutWidth = kWidth;
    inputs.activeIndex = activeIndex;
    inputs.lastStartedIndex = lastStartedIndex;
    inputs.showChords = chords;
    QImage image(static_cast<int>(kWidth), static_cast<int>(std::ceil(inputs.layout->height)),
                 QImage::Format_ARGB32);
    QPainter painter(&image);
    ScorePainter(inputs).paint(painter, QSizeF(image.width(), image.height()));
    painter.end();
    return {image, inputs.layout};
}

bool inked(const QImage& image, int x, int y) {
    return image.pixel(x, y) != lightScorePalette.background;
}

/// Runs of rows with at least 95 % of the pixels between `left` and `right` inked.
int inkedRowRuns(const QImage& image, int left, int right) {
    int runs = 0;
    bool inRun = false;
    for (int y = 0; y < image.height(); ++y) {
        int count = 0;
        for (int x = left; x < right; ++x) count += inked(image, x, y);
        const bool full = count >= 0.95 * (right - left);
        if (full && !inRun) ++runs;
        inRun = full;
    }
    return runs;
}

/// Runs of columns inked in every row of the bar-line span of each system, summed.
int barLineColumns(const QImage& image, const ScoreLayout& layout) {
    int columns = 0;
    for (const SystemLayout& system : layout.systems) {
        const int top = static_cast<int>(std::ceil(system.top + 18));
        const int bottom = static_cast<int>(std::floor(system.top + 56));
        bool inRun = false;
        for (int x = 0; x < image.width(); ++x) {
            bool full = true;
            for (int y = top; y < bottom && full; ++y) full = inked(image, x, y);
            if (full && !inRun) ++columns;
            inRun = full;
        }
    }
    return columns;
}

/// The systems (and, for the second, whether only the first measure) where a colour occurs,
/// right of the left margin.
struct ColourPlaces {
    std::set<int> systems;
    bool outsideFirstMeasureOfSecond = false;
};

ColourPlaces placesOf(const QImage& image, const ScoreLayout& layout, QRgb color) {
    ColourPlaces places;
    for (std::size_t s = 0; s < layout.systems.size(); ++s) {
        const SystemLayout& system = layout.systems[s];
        for (int y = static_cast<int>(system.top); y < static_cast<int>(system.top + system.height);
             ++y) {
            for (int x = 18; x < image.width(); ++x) {
                if (image.pixel(x, y) != color) continue;
                places.systems.insert(static_cast<int>(s));
                if (s == 1 &&
                    (x < system.measures[0].box.left() || x >= system.measures[0].box.right())) {
                    places.outsideFirstMeasureOfSecond = true;
                }
            }
        }
    }
    return places;
}

SharedScoreDocument maidBehindTheBar() {
    for (const QString& path : testing::tunebookFiles(QStringLiteral(REELVANE_TUNE_SOURCES_DIR))) {
        if (path.endsWith(QStringLiteral("/abc/0601_the-maid-behind-the-bar.abc"))) {
            return testing::scoreDocumentOfFile(path);
        }
    }
    return nullptr;
}

TEST(ScoreGolden, ARealTuneInBothTextModes) {
    const SharedScoreDocument document = maidBehindTheBar();
    if (!document) GTEST_SKIP() << "tune book collection not found";
    for (const auto mode : {ScoreNotationMode::numbered, ScoreNotationMode::abc}) {
        SCOPED_TRACE(mode == ScoreNotationMode::numbered ? "numbered" : "abc");
        // The frame, before playback.
        const Painted still = paintWhole(document, mode);
        const ScoreLayout& layout = *still.layout;
        ASSERT_EQ(layout.systems.size(), 4u);
        const int left = static_cast<int>(std::ceil(layout.systems[0].measures.front().box.left()));
        const int right =
            static_cast<int>(std::floor(layout.systems[0].measures.back().box.right()));
        EXPECT_EQ(inkedRowRuns(still.image, left, right), 4);
        EXPECT_EQ(barLineColumns(still.image, layout), 36);

        // Playing the second system's first event.
        const Painted painted = paintWhole(document, mode, 60, 59);

        const ColourPlaces played = placesOf(painted.image, layout, lightScorePalette.played);
        const ColourPlaces active = placesOf(painted.image, layout, lightScorePalette.active);
        const ColourPlaces future = placesOf(painted.image, layout, lightScorePalette.future);
        EXPECT_EQ(played.systems, std::set<int>{0});
        EXPECT_EQ(active.systems, std::set<int>{1});
        EXPECT_FALSE(active.outsideFirstMeasureOfSecond);
        ASSERT_FALSE(future.systems.empty());
        EXPECT_EQ(*future.systems.begin(), 1);
        if (HasFailure()) {
            const QString actual =
                QDir::current().filePath(mode == ScoreNotationMode::numbered
                                             ? QStringLiteral("score_tune_numbered_actual.png")
                                             : QStringLiteral("score_tune_abc_actual.png"));
            painted.image.save(actual);
            ADD_FAILURE() << "actual picture written to " << actual.toStdString();
        }
    }
}

/// The pixel is more than half inked: nearer the ink colour than the background.
bool halfInked(const QImage& image, int x, int y, QRgb ink = lightScorePalette.future) {
    const int background = qGray(lightScorePalette.background);
    return background - qGray(image.pixel(x, y)) > (background - qGray(ink)) / 2;
}

/// Bar lines drawn where the layout puts them: measure edges (each measure's left and the
/// last one's right) with a column within 2 pixels more than half inked in every row of the
/// system's staff band, summed over the systems.
int staffBarLineColumns(const QImage& image, const ScoreLayout& layout) {
    int columns = 0;
    for (const SystemLayout& system : layout.systems) {
        const double staffTop = system.top + 30;
        const int top = static_cast<int>(std::ceil(staffTop));
        const int bottom = static_cast<int>(std::floor(staffTop + 32));
        std::vector<double> edges;
        for (const MeasureLayout& measure : system.measures) edges.push_back(measure.box.left());
        edges.push_back(system.measures.back().box.right());
        for (const double edge : edges) {
            bool found = false;
            for (int x = static_cast<int>(std::round(edge)) - 2;
                 x <= static_cast<int>(std::round(edge)) + 2 && !found; ++x) {
                if (x < 0 || x >= image.width()) continue;
                bool full = true;
                for (int y = top; y < bottom && full; ++y)
                    full = halfInked(image, x, y, lightScoreInk.staffLine);
                found = full;
            }
            columns += found;
        }
    }
    return columns;
}

/// Filled note heads: blobs right of `fromX` that survive a 5 × 5 erosion of the pixels more
/// than half inked (stems, beams, lines and hollow heads do not) with a core of at least four
/// pixels (the acute corner where a steep beam meets a stem leaves one or two).
int filledHeads(const QImage& image, int fromX) {
    const int width = image.width();
    const int height = image.height();
    std::vector<char> half(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            half[static_cast<std::size_t>(y * width + x)] = halfInked(image, x, y);
        }
    }
    std::vector<char> core(half.size(), 0);
    for (int y = 2; y < height - 2; ++y) {
        for (int x = std::max(fromX, 2); x < width - 2; ++x) {
            bool all = true;
            for (int dy = -2; dy <= 2 && all; ++dy) {
                for (int dx = -2; dx <= 2 && all; ++dx) {
                    all = half[static_cast<std::size_t>((y + dy) * width + x + dx)] != 0;
                }
            }
            core[static_cast<std::size_t>(y * width + x)] = all;
        }
    }
    int blobs = 0;
    std::vector<int> stack;
    for (std::size_t start = 0; start < core.size(); ++start) {
        if (!core[start]) continue;
        int area = 0;
        core[start] = 0;
        stack.push_back(static_cast<int>(start));
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            ++area;
            const int x = at % width;
            const int y = at / width;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const auto next = static_cast<std::size_t>(ny * width + nx);
                    if (!core[next]) continue;
                    core[next] = 0;
                    stack.push_back(static_cast<int>(next));
                }
            }
        }
        if (area >= 4) ++blobs;
    }
    return blobs;
}

TEST(ScoreGolden, ARealTuneInStaffNotation) {
    const SharedScoreDocument document = maidBehindTheBar();
    if (!document) GTEST_SKIP() << "tune book collection not found";
    const Painted painted = paintWhole(document, ScoreNotationMode::staff);
    const ScoreLayout& layout = *painted.layout;
    ASSERT_EQ(layout.systems.size(), 4u);
    const int left = static_cast<int>(std::ceil(layout.systems[0].measures.front().box.left()));
    const int right = static_cast<int>(std::floor(layout.systems[0].measures.back().box.right()));
    EXPECT_EQ(inkedRowRuns(painted.image, left, right), 20);
    EXPECT_EQ(staffBarLineColumns(painted.image, layout), 36);
    // A A B B: 238 events, four of them half notes.
    EXPECT_EQ(document->events().size(), 238u);
    EXPECT_EQ(filledHeads(painted.image, left), 234);
    if (HasFailure()) {
        const QString actual =
            QDir::current().filePath(QStringLiteral("score_tune_staff_actual.png"));
        painted.image.save(actual);
        ADD_FAILURE() << "actual picture written to " << actual.toStdString();
    }
}

// A reel written for this test: a pickup, dotted rhythms, a triplet, a rest, long notes,
// both octaves of dots, an accidental, chord symbols, a tie, a change of key, and double
// stops: a fifth, a second with a sharp on an up stem, a third, a second on a down stem.
const char* const kGoldenTune =
    "X:1\nT:Golden Test Reel\nR:reel\nM:4/4\nL:1/8\nK:D\n"
    "|:A|\"D\"d2 fd A>FA2|\"G\"B2 dB \"A\"(3ABA GF|\"D\"[DA]4 z2 FA|\"Em\"B,2 E[^GA] \"A7\"[Ac]4|\n"
    "K:G\n"
    "\"D\"d'2 fa [fg]2 e>c|\"G\"B/A/B/c/ dB \"A\"A2 FE|\"D\"D4- D2 FA|\"A7\"e3 c \"D\"d3:|\n";

TEST(ScoreGolden, TheTestTuneCarriesItsTieAndItsChangeOfKey) {
    const SharedScoreDocument document =
        testing::scoreDocumentOfAbc(QString::fromUtf8(kGoldenTune), QStringLiteral("golden.abc"));
    ASSERT_TRUE(document);
    const std::vector<ScoreEvent>& events = document->events();
    std::vector<std::size_t> ties;
    std::vector<std::size_t> changes;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].tieToNext) ties.push_back(i);
        if (events[i].keyChanged) changes.push_back(i);
    }
    // Played twice: a tie in each playing; the key turns to G on the second line and back to
    // D where the repeat starts the first line again.
    ASSERT_EQ(ties.size(), 2u);
    ASSERT_LT(ties[0] + 1, events.size());
    EXPECT_EQ(events[ties[0] + 1].pitches.front().midi, events[ties[0]].pitches.front().midi);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(events[changes[0]].key, QStringLiteral("G"));
    EXPECT_EQ(events[changes[0]].abcText, QStringLiteral("d'2"));
    EXPECT_EQ(events[changes[0] - 1].key, QStringLiteral("D"));
    EXPECT_EQ(events[changes[1]].key, QStringLiteral("D"));
    EXPECT_EQ(events[changes[2]].key, QStringLiteral("G"));
    // Numbered by its own key, the tune counts from G after the change (d is 5, not 1) and
    // from D again after it; the first line is not marked.
    EXPECT_EQ(events[changes[0]].numberedBasisChange, QStringLiteral("G"));
    EXPECT_TRUE(events[changes[0]].numberedText.startsWith(u'5'));
    EXPECT_TRUE(events[changes[0] + 1].numberedText.startsWith(u'7')) << "f is F sharp, 7 of G";
    EXPECT_EQ(events[changes[1]].numberedBasisChange, QStringLiteral("D"));
    for (std::size_t i = 0; i < changes[0]; ++i) {
        if (events[i].abcText == events[changes[1]].abcText) {
            EXPECT_EQ(events[changes[1]].numberedText, events[i].numberedText)
                << "numbered as in the first playing";
            break;
        }
    }
    for (std::size_t i = 0; i < changes[0]; ++i) EXPECT_FALSE(events[i].numberedBasisChange);
}

/// Pixels differing by more than 64 in some channel, in `area` (the whole picture by default).
int pixelsOff(const QImage& a, const QImage& b, QRect area = {}) {
    if (area.isNull()) area = a.rect();
    int off = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            off += std::abs(qRed(p) - qRed(q)) > 64 || std::abs(qGreen(p) - qGreen(q)) > 64 ||
                   std::abs(qBlue(p) - qBlue(q)) > 64 || std::abs(qAlpha(p) - qAlpha(q)) > 64;
        }
    }
    return off;
}

TEST(ScoreGolden, MatchesTheGoldenPictures) {
    const SharedScoreDocument document =
        testing::scoreDocumentOfAbc(QString::fromUtf8(kGoldenTune), QStringLiteral("golden.abc"));
    const std::pair<ScoreNotationMode, const char*> modes[] = {
        {ScoreNotationMode::numbered, "numbered"},
        {ScoreNotationMode::abc, "abc"},
        {ScoreNotationMode::staff, "staff"}};
    for (const auto& [mode, name] : modes) {
        SCOPED_TRACE(name);
        const Painted painted = paintWhole(document, mode, 20, 19, true);
        const QString golden =
            QStringLiteral(REELVANE_TEST_DATA_DIR "/score/golden_%1.png").arg(QLatin1String(name));
        if (qEnvironmentVariableIsSet("REELVANE_UPDATE_GOLDEN")) {
            QDir().mkpath(QStringLiteral(REELVANE_TEST_DATA_DIR "/score"));
            ASSERT_TRUE(painted.image.save(golden));
        }
        const QImage expected = QImage(golden).convertToFormat(QImage::Format_ARGB32);
        const QString actualPath = QDir::current().filePath(
            QStringLiteral("score_golden_%1_actual.png").arg(QLatin1String(name)));
        const bool sameSize = !expected.isNull() && expected.size() == painted.image.size();
        const int off = sameSize ? pixelsOff(expected, painted.image) : -1;
        const int allowed = painted.image.width() * painted.image.height() / 200;
        if (!sameSize || off > allowed) {
            painted.image.save(actualPath);
            ADD_FAILURE() << "picture differs from " << golden.toStdString() << " (" << off
                          << " pixels off, " << allowed << " allowed); actual picture written to "
                          << actualPath.toStdString();
        }
    }
}

// A grace group that ends the tune, with no note after it, is drawn after the last note, in
// the room the layout keeps before the closing bar line; the note itself stays in place.
TEST(ScoreGolden, AGroupThatEndsTheTuneStandsAfterTheLastNote) {
    const QString head = QStringLiteral("X:1\nT:Ending Grace\nR:reel\nM:4/4\nL:1/8\nK:G\n");
    const SharedScoreDocument graced = testing::scoreDocumentOfAbc(
        head + QStringLiteral("[{g}B2d2] c2 B2 A2|G2 A2 B2 G4 {ag}|]\n"), QStringLiteral("graced.abc"));
    const SharedScoreDocument plain = testing::scoreDocumentOfAbc(
        head + QStringLiteral("[B2d2] c2 B2 A2|G2 A2 B2 G4|]\n"), QStringLiteral("plain.abc"));
    ASSERT_EQ(graced->events().size(), plain->events().size());
    const ScoreEvent& last = graced->events().back();
    ASSERT_EQ(last.graceNotesAfter.size(), 2u);
    EXPECT_EQ(graced->events().front().graceNotes.size(), 1u) << "the chord keeps its group";
    for (const ScoreNotationMode mode :
         {ScoreNotationMode::staff, ScoreNotationMode::numbered, ScoreNotationMode::abc}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const Painted with = paintWhole(graced, mode);
        const Painted without = paintWhole(plain, mode);
        const QRectF& box = with.layout->eventBoxes.back();
        const double room = scoreGraceRoomAfter(mode, last);
        ASSERT_GT(room, 0.0);
        const QRect after = QRectF(box.right() - room, box.top(), room - 1, box.height())
                                .toAlignedRect()
                                .intersected(with.image.rect());
        EXPECT_GT(pixelsOff(with.image, without.image, after), 15) << "the group is drawn";
    }
}

}  // namespace
}  // namespace reelvane::score::score_golden_tests
