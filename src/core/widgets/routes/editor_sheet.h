// Near-full-height sheets for editors, pickers and settings sub-pages.
#pragma once

#include <QPointer>

#include "core/widgets/routes/adaptive_sheet.h"
#include "core/widgets/settings/settings_typography.h"

class QVBoxLayout;
class QVariantAnimation;

namespace reelvane::widgets {

struct EditorSheetOptions {
    bool enableDrag = true;
    /// The content keeps clear of an on-screen keyboard.
    bool followKeyboardInsets = true;
    bool isDismissible = true;
    /// The sheet colour and "settings-subpage-close"; else the surface colour and
    /// "landscape-sheet-close".
    bool settingsPage = false;
    bool showDragHandle = true;
};

/// Holds an editor's content above the on-screen keyboard: its bottom padding follows the
/// keyboard's height over 120 ms (zero without one).
class KeyboardInsetPadding : public QWidget {
    Q_OBJECT

public:
    KeyboardInsetPadding(QWidget* child, bool follow, QWidget* parent = nullptr);
    int bottomInset() const { return bottom_; }

private:
    void followKeyboard();
    QVBoxLayout* layout_;
    // A guarded pointer, not a destroyed() handler: the running animation is a child, deleted
    // after this object's own members are gone.
    QPointer<QVariantAnimation> animation_;
    int bottom_ = 0;
};

namespace detail {
AdaptiveSheetOptions editorSheetOptions(QWidget* context, const EditorSheetOptions& options);
}

/// An editor or picker: all of the window's height in landscape, 97 % in portrait.
template <class T>
QFuture<std::optional<T>> showEditorSheet(QWidget* context,
                                          const std::function<QWidget*(RouteHandle<T>)>& builder,
                                          EditorSheetOptions options = {}) {
    const bool follow = options.followKeyboardInsets;
    return showAdaptiveBottomSheet<T>(
        context,
        [&builder, follow](RouteHandle<T> handle) -> QWidget* {
            return new KeyboardInsetPadding(builder(handle), follow);
        },
        detail::editorSheetOptions(context, options));
}

/// A settings sub-page in an editor sheet, in the settings list typography.
template <class T>
QFuture<std::optional<T>> showSettingsSheet(QWidget* context,
                                            const std::function<QWidget*(RouteHandle<T>)>& page) {
    EditorSheetOptions options;
    options.settingsPage = true;
    return showEditorSheet<T>(
        context, [&page](RouteHandle<T> handle) { return settingsListTypography(page(handle)); },
        options);
}

}  // namespace reelvane::widgets
