// A label that shows a path with break marks copies the path as it reads.
#include "core/widgets/notices/plain_text_copy.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace reelvane::widgets {
namespace {

TEST(CopyWithoutBreakMarks, TheCopiedSelectionHasNoZeroWidthSpaces) {
    const QString path = QStringLiteral("/home/user/.local/share/ReelVane/preferences.json.corrupt-1");
    QString shown;
    for (const QChar c : path) {
        shown += c;
        if (c == u'/' || c == u'.') shown += QChar(0x200B);
    }
    QLabel label;
    label.setTextFormat(Qt::PlainText);
    label.setText(shown);
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    copyWithoutBreakMarks(&label);
    label.show();
    label.setSelection(0, static_cast<int>(shown.size()));
    ASSERT_TRUE(label.hasSelectedText());
    QTest::keySequence(&label, QKeySequence::Copy);
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);

    // Another copy of text with the mark, not this label's selection, is left alone.
    const QString other = QStringLiteral("a") + QChar(0x200B) + QStringLiteral("b");
    QGuiApplication::clipboard()->setText(other);
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), other);
}

}  // namespace
}  // namespace reelvane::widgets
