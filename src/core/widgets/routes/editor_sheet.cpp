/*
 * Supplies what turns an adaptive sheet into an editor sheet: a wrapper whose bottom margin tracks
 * the on-screen keyboard, and the translation of editor options into adaptive ones. Each change of
 * the keyboard's rectangle replaces the running animation with a new one, which writes bottom_ and
 * the layout margin together.
 */
#include "core/widgets/routes/editor_sheet.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace reelvane::widgets {

KeyboardInsetPadding::KeyboardInsetPadding(QWidget* child, bool follow, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    child->setParent(this);
    layout_->addWidget(child);
    if (follow) {
        connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, this,
                &KeyboardInsetPadding::followKeyboard);
        // The signal reports later changes only, so a keyboard that is already open is picked up
        // here.
        followKeyboard();
    }
}

void KeyboardInsetPadding::followKeyboard() {
    const QInputMethod* input = QGuiApplication::inputMethod();
    const int target =
        input->isVisible() ? static_cast<int>(std::lround(input->keyboardRectangle().height())) : 0;
    // Stopping also disposes of the earlier run, which was started with DeleteWhenStopped, so two
    // animations do not write the margin in turn.
    if (animation_) animation_->stop();
    animation_ = new QVariantAnimation(this);
    // Starting from the margin now shown avoids a jump: if the keyboard closes when the padding
    // has reached 120 of 300, the new run goes from 120 to 0.
    animation_->setStartValue(bottom_);
    animation_->setEndValue(target);
    animation_->setDuration(120);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        bottom_ = value.toInt();
        layout_->setContentsMargins(0, 0, 0, bottom_);
    });
    animation_->start(QAbstractAnimation::DeleteWhenStopped);
}

namespace detail {

AdaptiveSheetOptions editorSheetOptions(QWidget* context, const EditorSheetOptions& options) {
    const theme::AppTheme& theme = theme::AppTheme::of(context);
    AdaptiveSheetOptions adaptive;
    adaptive.backgroundColor = QColor::fromRgba(
        options.settingsPage ? theme.bottomSheet().background : theme.scheme().surface);
    adaptive.closeKey = options.settingsPage ? QStringLiteral("settings-subpage-close")
                                             : QStringLiteral("landscape-sheet-close");
    adaptive.enableDrag = options.enableDrag;
    adaptive.isDismissible = options.isDismissible;
    adaptive.showDragHandle = options.showDragHandle;
    adaptive.heightFractionRule = [](bool landscape) { return landscape ? 1.0 : 0.97; };
    return adaptive;
}

}  // namespace detail
}  // namespace reelvane::widgets
