// Text from files and sites shown as text: the guard the root installs and the tool tip rule.
#include "core/widgets/plain_text.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace reelvane::widgets {
namespace {

// A name a share file carried; shown as markup, it would draw bold text and fetch an image.
const QString kMarkup = QStringLiteral("<b>RVX</b><img src=\"rvx-missing.png\">");

TEST(PlainToolTip, EscapesOnlyWhatQtWouldReadAsMarkup) {
    EXPECT_EQ(plainToolTip(QStringLiteral("Friday Reels")), QStringLiteral("Friday Reels"));
    const QString tip = plainToolTip(kMarkup);
    EXPECT_FALSE(tip.contains(kMarkup));
    EXPECT_TRUE(tip.contains(kMarkup.toHtmlEscaped()));
}

TEST(PlainTextGuard, LabelsInTheAutomaticFormatAndToolTipsShowMarkupAsText) {
    installPlainTextGuard();
    installPlainTextGuard();  // once per application, however often the root asks
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* automatic = new QLabel(kMarkup, &window);
    auto* ours = new QLabel(QStringLiteral("<b>ReelVane</b>"), &window);
    ours->setTextFormat(Qt::RichText);
    automatic->setToolTip(kMarkup);
    layout->addWidget(automatic);
    layout->addWidget(ours);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(automatic->textFormat(), Qt::PlainText);
    EXPECT_EQ(ours->textFormat(), Qt::RichText);
    // A label made after the window was shown is polished when it appears.
    auto* later = new QLabel(kMarkup, &window);
    layout->addWidget(later);
    later->show();
    QApplication::processEvents();
    EXPECT_EQ(later->textFormat(), Qt::PlainText);

    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), automatic->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(automatic, &help);
    EXPECT_FALSE(QToolTip::text().contains(kMarkup)) << QToolTip::text().toStdString();
    EXPECT_TRUE(QToolTip::text().contains(kMarkup.toHtmlEscaped()));
    QToolTip::hideText();
}

}  // namespace
}  // namespace reelvane::widgets
