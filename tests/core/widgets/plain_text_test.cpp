// Text from files and sites shown as text: the guard the root installs and the tool tip rule.
#include "core/widgets/plain_text.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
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

/// What `label` shows: its text as written when Qt reads it as plain text, else the text its
/// markup draws.
QString shownText(const QLabel& label) {
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (!rich) return label.text();
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

/// Qt's tool-tip window while it shows, or null.
QLabel* shownToolTip() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("qtooltip_label") && top->isVisible())
            return qobject_cast<QLabel*>(top);
    }
    return nullptr;
}

TEST(PlainTextGuard, AToolTipShowsTheUsersTextAsWrittenWhileOtherLabelsStayPlain) {
    installPlainTextGuard();
    QWidget window;
    auto* name = new QLabel(kMarkup, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);

    // Markup, an ampersand, line breaks and runs of blanks, and plain words.
    for (const QString& text : {QStringLiteral("<b>x</b> & y"), kMarkup,
                                QStringLiteral("a < b\n  c >  d"), QStringLiteral("Friday Reels")}) {
        QToolTip::showText(window.mapToGlobal(QPoint(4, 4)), plainToolTip(text), &window);
        QLabel* tip = shownToolTip();
        ASSERT_NE(tip, nullptr) << text.toStdString();
        EXPECT_EQ(shownText(*tip), text);
    }
    QToolTip::hideText();
}

}  // namespace
}  // namespace reelvane::widgets
