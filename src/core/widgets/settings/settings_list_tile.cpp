/*
 * Builds a settings row out of labels and optional side widgets, and turns a left click or a key
 * press into one callback. Text colours are written into the labels' palettes rather than looked
 * up while painting, so refreshTypography() must run again whenever the theme or the row's place
 * in the widget tree may have changed; the constructor, changeEvent() and showEvent() all lead
 * there. Whether a callback was given decides if the row takes focus, shows a hand cursor and
 * reacts to input.
 */
#include "core/widgets/settings/settings_list_tile.h"

#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/settings/settings_typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace reelvane::widgets {

namespace {

void applyStyle(QLabel* label, const theme::TextStyle& style) {
    label->setFont(style.font());
    // Starting from the label's own palette leaves the roles other than WindowText as they were.
    // fromRgba() keeps the alpha, which a plain QColor(QRgb) would drop.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(style.color));
    label->setPalette(palette);
}

}  // namespace

SettingsListTile::SettingsListTile(const QString& title, const QString& subtitle,
                                   QWidget* leading, QWidget* trailing,
                                   std::function<void()> onActivated, QWidget* parent)
    : QWidget(parent), onActivated_(std::move(onActivated)) {
    setObjectName(QStringLiteral("settings-list-tile"));
    layout_ = new QHBoxLayout(this);
    layout_->setSpacing(16);
    if (leading != nullptr) layout_->addWidget(leading, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    // A member's name or a profile's name may fill a row: shown as text.
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setText(title);
    title_->setObjectName(QStringLiteral("settings-list-tile-title"));
    title_->setWordWrap(true);
    texts->addWidget(title_);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setText(subtitle);
    subtitle_->setObjectName(QStringLiteral("settings-list-tile-subtitle"));
    subtitle_->setWordWrap(true);
    subtitle_->setVisible(!subtitle.isEmpty());
    texts->addWidget(subtitle_);
    layout_->addLayout(texts, 1);
    if (trailing != nullptr) layout_->addWidget(trailing, 0, Qt::AlignVCenter);
    if (onActivated_) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    refreshTypography();
}

void SettingsListTile::setSubtitleRichText() { subtitle_->setTextFormat(Qt::RichText); }

// The swap deletes the old label, so a pointer taken earlier from subtitleLabel() dangles
// afterwards. A second call finds the ElidedLabel in place and does nothing.
void SettingsListTile::setSubtitleOnOneLine() {
    if (qobject_cast<ElidedLabel*>(subtitle_) != nullptr) return;
    auto* line = new ElidedLabel(this);
    line->setObjectName(subtitle_->objectName());
    line->setFullText(subtitle_->text());
    // isHidden() tells whether the label itself was hidden; isVisible() would also be false for a
    // row that is not on screen yet.
    line->setVisible(!subtitle_->isHidden());
    // replaceWidget() searches nested layouts too, and the label sits in the inner text column. It
    // hands back the old layout item for the caller to delete; the widget is deleted separately.
    delete layout_->replaceWidget(subtitle_, line);
    delete subtitle_;
    subtitle_ = line;
    setAccessibleDescription(line->fullText());
    refreshTypography();
}

void SettingsListTile::refreshTypography() {
    const theme::AppTheme& appTheme = theme::AppTheme::of(this);
    if (hasSettingsListTypography(this)) {
        layout_->setContentsMargins(0, 8, 0, 8);
        applyStyle(title_, settingsItemStyle(this));
        applyStyle(subtitle_, settingsDescriptionStyle(this));
    } else {
        layout_->setContentsMargins(16, 8, 16, 8);
        applyStyle(title_, appTheme.text().bodyLarge.withColor(appTheme.scheme().onSurface));
        applyStyle(subtitle_,
                   appTheme.text().bodyMedium.withColor(appTheme.scheme().onSurfaceVariant));
    }
}

void SettingsListTile::mouseReleaseEvent(QMouseEvent* event) {
    if (onActivated_ && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        // Runs a local copy, because the callback may delete this row and its member with it.
        // Nothing after the call touches the row.
        const auto activate = onActivated_;
        activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsListTile::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (onActivated_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        const auto activate = onActivated_;
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsListTile::changeEvent(QEvent* event) {
    // The new palettes go to the child labels, not to the row, so refreshing here does not raise
    // another PaletteChange for the row.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        refreshTypography();
    }
    QWidget::changeEvent(event);
}

void SettingsListTile::showEvent(QShowEvent* event) {
    // ParentChange reaches just the widget that was moved, so a row whose ancestor was put into a
    // marked page catches up here.
    refreshTypography();
    QWidget::showEvent(event);
}

void SettingsListTile::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    // A ring, never a tint: a tinted row reads as the one chosen.
    QPainter painter(this);
    theme::AppStyle::paintFocusRing(painter, QRectF(rect()), 8, this);
}

}  // namespace reelvane::widgets
