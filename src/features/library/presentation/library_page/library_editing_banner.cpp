/*
 * Paints a rounded strip with a pencil mark, the name of the set being edited and a flat button
 * that runs the resume callback. A new name, a change of language and a resize all end in
 * retranslate(), which composes the text from name_ and the current language and cuts it to the
 * label's width. Colours are looked up from the theme at painting time, so none are stored here.
 */
#include "features/library/presentation/library_page/library_editing_banner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"

namespace reelvane::library {
namespace {

constexpr double kRadius = 12.0;

/// A small pencil: the editing mark in front of the text.
class EditMark : public QWidget {
public:
    // The size is fixed because paintEvent() draws at absolute coordinates inside this 20 by 20
    // box.
    explicit EditMark(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        QPen pen(QColor::fromRgba(theme.scheme().onPrimaryContainer), 2.0, Qt::SolidLine,
                 Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawLine(QPointF(5, 15), QPointF(14, 6));
        painter.drawLine(QPointF(12, 4), QPointF(16, 8));
        painter.drawLine(QPointF(4, 17), QPointF(8, 16));
    }
};

}  // namespace

LibraryEditingBanner::LibraryEditingBanner(std::function<void()> onResume, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("library-editing-banner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 6, 4);
    row->setSpacing(8);
    row->addWidget(new EditMark(this));
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("library-editing-label"));
    label_->setTextFormat(Qt::PlainText);
    // A plain text label otherwise asks for the width of its whole text; with a minimum of 1 the
    // row can shrink it and the text is elided instead.
    label_->setMinimumWidth(1);
    QFont font = label_->font();
    font.setPointSizeF(12.5);
    label_->setFont(font);
    row->addWidget(label_, 1);
    resume_ = new QPushButton(this);
    resume_->setObjectName(QStringLiteral("resume-set-editor"));
    resume_->setFlat(true);
    resume_->setCursor(Qt::PointingHandCursor);
    connect(resume_, &QPushButton::clicked, this, [onResume = std::move(onResume)] {
        // An empty callback is allowed; a click then does nothing.
        if (onResume) onResume();
    });
    row->addWidget(resume_);
    retranslate();
}

void LibraryEditingBanner::setSetName(const QString& name) {
    if (name == name_ && !label_->text().isEmpty()) return;
    name_ = name;
    retranslate();
}

void LibraryEditingBanner::retranslate() {
    const QString text = l10n::tr(u"正在编辑") + QStringLiteral(": ") + name_;
    const QFontMetrics metrics(label_->font());
    // The lower bound of 1 keeps the width positive for a label that has no room. The tooltip and
    // the accessible name keep the whole text.
    label_->setText(metrics.elidedText(text, Qt::ElideRight, std::max(1, label_->width())));
    label_->setToolTip(text);
    label_->setAccessibleName(text);
    resume_->setText(l10n::tr(u"返回编辑"));
}

void LibraryEditingBanner::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(theme::AppTheme::of(this).scheme().primaryContainer));
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    QFrame::paintEvent(event);
}

void LibraryEditingBanner::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The cut depends on the label's width, so it is made again from the full name.
    retranslate();
}

void LibraryEditingBanner::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QFrame::changeEvent(event);
}

}  // namespace reelvane::library
