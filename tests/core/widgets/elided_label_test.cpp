// A line of text from users or sites on one line, elided to the width its row gives it.
#include "core/widgets/elided_label.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace reelvane::widgets {
namespace {

class ElidedLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        new QHBoxLayout(&window);
        label = new ElidedLabel(&window);
        window.layout()->addWidget(label);
        window.resize(300, 60);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    /// Whether the label shows one line that fits its width.
    bool oneFittingLine() const {
        return !label->text().contains(u'\n') && label->height() < 2 * label->fontMetrics().lineSpacing() &&
               label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    }

    QWidget window;
    ElidedLabel* label = nullptr;
};

TEST_F(ElidedLabelTest, ALongTextIsElidedToTheRowAndShownWholeOnceThereIsRoom) {
    const QString name = QStringLiteral("<b>Séamus</b>\nÓ Sé ") + QString(2000, u'W');
    label->setFullText(name);
    QCoreApplication::processEvents();
    EXPECT_EQ(label->fullText(), name);
    EXPECT_EQ(label->accessibleName(), name);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("<b>Séamus</b> Ó Sé")));
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(oneFittingLine());
    EXPECT_LE(window.minimumSizeHint().width(), window.width());

    label->setFullText(QStringLiteral("Séamus"));
    window.resize(600, 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), QStringLiteral("Séamus"));
    window.resize(40, 60);
    QCoreApplication::processEvents();
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(oneFittingLine());
}

// Megabytes of text (a name stored before names were bounded) cost no more than a line.
TEST_F(ElidedLabelTest, MegabytesOfTextAreMeasuredOnlyAsFarAsALineShows) {
    QElapsedTimer timer;
    timer.start();
    label->setFullText(QString(4 * 1024 * 1024, u'W'));
    (void)label->sizeHint();
    window.resize(500, 60);
    QCoreApplication::processEvents();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(oneFittingLine());
    EXPECT_LE(window.minimumSizeHint().width(), window.width());
}

}  // namespace
}  // namespace reelvane::widgets
