/*
 * Creates the tune information button and gives preview buttons their shared size. The label has
 * to be set before the style, because the minimum width is measured from it.
 */
#include "core/widgets/tune_rows/tune_info_button.h"

#include "core/l10n/app_localizations.h"
#include "core/theme/app_style.h"

#include <QFontMetrics>
#include <QPushButton>

namespace reelvane::widgets {

void setPreviewActionStyle(QPushButton* button, bool compact) {
    theme::AppStyle::setButtonVariant(button, theme::ButtonVariant::filled);
    const int height = compact ? 32 : 36;
    const int textWidth = QFontMetrics(button->font()).horizontalAdvance(button->text());
    // A text 30 wide gives 54, raised to 72; one of 60 gives 84. A later change of text needs
    // another call.
    button->setMinimumSize(std::max(72, textWidth + 2 * 12), height);
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    button->setFixedHeight(height);
    button->setProperty("previewActionCompact", compact);
}

QPushButton* tuneInfoButton(const QString& identifier, std::function<void()> onPressed,
                            bool compact, bool versionInfo, QWidget* parent) {
    const QString text = versionInfo ? l10n::AppLocalizations::current().tuneVersionInfo()
                                     : l10n::tr(u"曲目信息");
    auto* button = new QPushButton(text, parent);
    button->setObjectName(identifier);
    setPreviewActionStyle(button, compact);
    if (onPressed) {
        // The lambda owns the callback, and both go when the button is destroyed.
        QObject::connect(button, &QPushButton::clicked, button,
                         [onPressed = std::move(onPressed)] { onPressed(); });
    }
    return button;
}

}  // namespace reelvane::widgets
