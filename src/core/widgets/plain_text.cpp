/*
 * Keeps outside text from being read as markup in two ways: callers can set a label and its tool
 * tip as plain text, and an event filter on the application catches what they leave out. The
 * filter acts on labels as they are polished and on tool tips as they are about to show, wrapping
 * the latter with the helper that callers use too.
 */
#include "core/widgets/plain_text.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>
#include <QToolTip>

namespace reelvane::widgets {
namespace {

constexpr QStringView kPlainToolTipStart = u"<p style=\"white-space:pre-wrap\">";

class PlainTextGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            // Qt's own tool-tip window is a label too: it must read the markup of
            // `plainToolTip`, or the user sees the escaping instead of the text.
            if (auto* label = qobject_cast<QLabel*>(watched);
                label != nullptr && label->textFormat() == Qt::AutoText &&
                label->windowType() != Qt::ToolTip) {
                label->setTextFormat(Qt::PlainText);
            }
        } else if (event->type() == QEvent::ToolTip) {
            auto* widget = qobject_cast<QWidget*>(watched);
            const QString tip = widget != nullptr ? widget->toolTip() : QString();
            // An already wrapped tip is markup itself, so without the prefix test it would be
            // escaped a second time and show its tags.
            if (!tip.isEmpty() && !tip.startsWith(kPlainToolTipStart) && Qt::mightBeRichText(tip)) {
                const auto* help = static_cast<QHelpEvent*>(event);
                QToolTip::showText(help->globalPos(), plainToolTip(tip), widget);
                // Consuming the event keeps the widget from showing the raw tip as well.
                return true;
            }
        }
        return false;
    }
};

}  // namespace

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return kPlainToolTipStart.toString() + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainText(QLabel* label, const QString& text, const QString& toolTip) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setToolTip(plainToolTip(toolTip));
}

void installPlainTextGuard() {
    static QPointer<PlainTextGuard> installed;
    // The guarded pointer turns null once the owning application is destroyed, so a later
    // application gets its own filter.
    if (installed || qApp == nullptr) return;
    installed = new PlainTextGuard(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace reelvane::widgets
