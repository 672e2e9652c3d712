// The modal sheets' shared chrome, which follows the window's shape: a close button in the
// top right corner when the window is wider than tall, a drag handle across the top otherwise.
#pragma once

#include "core/widgets/routes/responsive_bottom_sheet.h"

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

namespace reelvane::widgets {

class AppSheetMenuScope;
class SheetCloseButton;
class SheetCloseInset;

struct AdaptiveSheetOptions {
    /// None: the theme's sheet colour.
    std::optional<QColor> backgroundColor;
    /// The identifier of the landscape close button.
    QString closeKey = QStringLiteral("landscape-sheet-close");
    bool enableDrag = true;
    /// In landscape, without a height fraction, the sheet is as tall as the window.
    bool expandInLandscape = true;
    /// The fraction of the available height the sheet takes.
    std::optional<double> heightFraction;
    /// When set, the fraction for the current shape, in place of `heightFraction` (the editor
    /// sheets: all of the height in landscape, 97 % in portrait).
    std::function<double(bool landscape)> heightFractionRule;
    bool isDismissible = true;
    /// The height of the handle strip at the top in portrait.
    int portraitHandleHeight = 48;
    /// False: the content is the whole sheet, without chrome, inset marker, height rule or menu
    /// scope.
    bool showDragHandle = true;
    bool showLandscapeClose = true;
    /// Accepted for the callers' sake; the sheet's own width and safe-area rules apply.
    std::optional<QSize> constraints;
    bool useSafeArea = false;
};

/// The content of an adaptive sheet with its chrome ("adaptive-sheet-surface"). It chooses the
/// chrome and the height rule again whenever the window is resized.
class AdaptiveSheetFrame : public QWidget {
    Q_OBJECT

public:
    AdaptiveSheetFrame(QWidget* content, ModalSheetRoute* route, AdaptiveSheetOptions options);

    QWidget* content() const { return content_; }
    /// The landscape close button (null when it is never shown).
    SheetCloseButton* closeButton() const { return close_; }
    /// The portrait strip across the top and the bar in it.
    QWidget* handleStrip() const { return strip_; }
    QWidget* handle() const { return handle_; }
    bool landscape() const { return landscape_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void place();
    QMargins insets() const;

    QWidget* content_;
    QPointer<ModalSheetRoute> route_;
    AdaptiveSheetOptions options_;
    SheetCloseButton* close_ = nullptr;
    QWidget* strip_ = nullptr;
    QWidget* handle_ = nullptr;
    SheetCloseInset* inset_ = nullptr;
    AppSheetMenuScope* scope_ = nullptr;
    bool landscape_ = false;
};

namespace detail {

/// Pushes a sheet route whose content `make` builds (given the route); the bare content, or the
/// content in an `AdaptiveSheetFrame`.
QFuture<QVariant> pushAdaptiveSheet(QWidget* context,
                                    const std::function<QWidget*(ModalSheetRoute*)>& make,
                                    const AdaptiveSheetOptions& options);

template <class T>
QFuture<std::optional<T>> toOptional(QFuture<QVariant> future) {
    return future.then([](const QVariant& value) -> std::optional<T> {
        if (!value.isValid()) return std::nullopt;
        return value.template value<T>();
    });
}

}  // namespace detail

/// Opens a sheet of what `builder` makes on the route stack of `context`'s window. The future
/// gives the value the sheet closed with; none after the close button, a press outside or a
/// drag. Throws StateError when no route stack encloses `context`.
template <class T>
QFuture<std::optional<T>> showAdaptiveBottomSheet(
    QWidget* context, const std::function<QWidget*(RouteHandle<T>)>& builder,
    AdaptiveSheetOptions options = {}) {
    return detail::toOptional<T>(detail::pushAdaptiveSheet(
        context, [&builder](ModalSheetRoute* route) { return builder(RouteHandle<T>(route)); },
        options));
}

}  // namespace reelvane::widgets
