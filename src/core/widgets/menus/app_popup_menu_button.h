// The program's action menus: a button (usually a row's three dots) that opens a menu of
// actions sized to their measured text.
#pragma once

#include "core/widgets/menus/menu_entry.h"
#include "core/widgets/menus/menu_route.h"
#include "core/widgets/menus/sheet_menu_dismiss_bridge.h"

#include <QAbstractButton>
#include <QFuture>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace reelvane::widgets {

struct PopupMenuOptions {
    std::function<void()> onOpened;
    std::function<void()> onCanceled;
    QString tooltip;
    bool enabled = true;
    /// The button's content in place of the "more" icon; the button owns it.
    QWidget* child = nullptr;
    std::optional<theme::AppIcon> icon;
    int iconSize = 24;
    QMargins padding{8, 8, 8, 8};
    /// The menu's width limits outside the compact layout; none: 112 to 280.
    std::optional<int> minWidth;
    std::optional<int> maxWidth;
};

/// The button's behaviour for every value type. Return or Space on the button, and the
/// context-menu key on its row (its parent), open the menu. Inside a sheet it hands a drag on
/// the sheet's handle on through a `SheetMenuDismissBridge`. No click or vibration feedback.
class PopupMenuButtonBase : public QAbstractButton {
    Q_OBJECT

public:
    /// Builds the entries and opens the menu; answers whether it opened.
    bool openMenu();
    MenuRoute* menu() const { return menu_; }
    SheetMenuDismissBridge* bridge() const { return bridge_; }
    /// The width the menu takes in the compact layout, for the current entries.
    int compactMenuWidth() const;
    const PopupMenuOptions& options() const { return options_; }

    QSize sizeHint() const override;

protected:
    PopupMenuButtonBase(PopupMenuOptions options, QWidget* parent);
    ~PopupMenuButtonBase() override;

    /// The entries, as the caller's builder makes them now.
    virtual std::vector<MenuRow> buildRows(bool compact) = 0;
    virtual std::optional<int> initialIndex() const = 0;
    virtual void selected(int index) = 0;

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PopupMenuOptions options_;
    QPointer<MenuRoute> menu_;
    QPointer<SheetMenuDismissBridge> bridge_;
    QPointer<QWidget> row_;
};

/// A popup menu over values of T; `onSelected` is required (null: StateError).
template <class T>
class AppPopupMenuButton : public PopupMenuButtonBase {
public:
    AppPopupMenuButton(std::function<std::vector<MenuEntry<T>>()> itemBuilder,
                       std::function<void(T)> onSelected, PopupMenuOptions options = {},
                       QWidget* parent = nullptr)
        : PopupMenuButtonBase(std::move(options), parent),
          itemBuilder_(std::move(itemBuilder)),
          onSelected_(std::move(onSelected)) {
        requireHandler(static_cast<bool>(onSelected_));
    }

    void setInitialValue(std::optional<T> value) { initialValue_ = std::move(value); }

protected:
    std::vector<MenuRow> buildRows(bool compact) override;
    std::optional<int> initialIndex() const override {
        if (!initialValue_) return std::nullopt;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!entries_[i].divider && entries_[i].value == initialValue_)
                return static_cast<int>(i);
        }
        return std::nullopt;
    }
    void selected(int index) override {
        const std::optional<T>& value = entries_[static_cast<std::size_t>(index)].value;
        if (value) onSelected_(*value);
    }

private:
    static void requireHandler(bool given);

    std::function<std::vector<MenuEntry<T>>()> itemBuilder_;
    std::function<void(T)> onSelected_;
    std::optional<T> initialValue_;
    std::vector<MenuEntry<T>> entries_;
};

namespace detail {
/// The menu rows of the popup button's entries (compact: 20 and 8 padding, label-large, the
/// disabled colour; else the entries' own height and padding 12).
struct PopupEntryView {
    QString text;
    std::optional<theme::AppIcon> icon;
    bool enabled;
    std::optional<int> height;
    QString objectName;
    std::function<QWidget*()> widget;
    bool divider;
};
std::vector<MenuRow> popupRows(const QWidget* context, const std::vector<PopupEntryView>& entries,
                               bool compact);
void requirePopupHandler(bool given);
}  // namespace detail

template <class T>
std::vector<MenuRow> AppPopupMenuButton<T>::buildRows(bool compact) {
    entries_ = itemBuilder_ ? itemBuilder_() : std::vector<MenuEntry<T>>{};
    std::vector<detail::PopupEntryView> views;
    views.reserve(entries_.size());
    for (const MenuEntry<T>& entry : entries_) {
        views.push_back({entry.text, entry.icon, entry.enabled && !entry.divider, entry.height,
                         entry.objectName, entry.widget, entry.divider});
    }
    return detail::popupRows(this, views, compact);
}

template <class T>
void AppPopupMenuButton<T>::requireHandler(bool given) {
    detail::requirePopupHandler(given);
}

}  // namespace reelvane::widgets
