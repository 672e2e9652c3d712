// The program's pick list: a closed control showing the current choice and, on a click, a menu
// of the choices sized to their measured text.
#pragma once

#include "core/theme/text_style.h"
#include "core/widgets/menus/menu_entry.h"
#include "core/widgets/menus/menu_route.h"

#include <QColor>
#include <QFuture>
#include <QMargins>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace reelvane::widgets {

struct DropdownOptions {
    /// Of the shown value, and of the entries in the non-compact layout.
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    /// The shown value is scaled down (never up) to fit the control.
    bool allowTextScaleDown = true;
    /// The press response's corner radius; none: 10.
    std::optional<double> borderRadius;
    /// Dense menu entries, 34 high.
    bool compactMenuItems = false;
    /// Shown when the control is disabled, and when no value is chosen.
    QString disabledHint;
    QString hint;
    /// None: `AppMenuSurface::color`.
    std::optional<QColor> dropdownColor;
    bool isDense = false;
    bool isExpanded = false;
    /// The least entry height of the normal menu (never below 48); none: 48.
    std::optional<int> itemHeight = 48;
    QMargins padding;
    /// The shown label for each entry, in place of the entry's text.
    QStringList selectedItemLabels;
    /// None: the theme's title-medium style.
    std::optional<theme::TextStyle> style;
    /// A line under the control.
    bool underline = false;
    /// The program's dropdown box: the input fill inside a 1 px outline with corners of 10 (the
    /// primary colour, 2 px, while focused); the padding is then at least 12 left and 8 right.
    bool boxed = false;
};

/// What the dropdown's entries are, independent of their value type.
struct DropdownEntryView {
    QString text;
    std::optional<theme::AppIcon> icon;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QString objectName;
    std::function<QWidget*()> widget;
};

/// The control's behaviour for every value type. Enabled only with a change handler and at least
/// one entry. `menuOpen` holds from the click until the menu has closed (the accessible expanded
/// state); a click meanwhile does nothing. Space, Return or Alt+Down open it too. Nothing plays
/// a click or vibration feedback.
class DropdownButtonBase : public QWidget {
    Q_OBJECT

public:
    bool menuOpen() const { return menuOpen_; }
    /// Has a change handler and entries.
    bool interactive() const;
    /// Opens the menu when interactive and closed. Answers whether it opened.
    bool openMenu();
    /// The open menu, null when closed.
    MenuRoute* menu() const { return menu_; }
    const DropdownOptions& options() const { return options_; }
    void setOptions(DropdownOptions options);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void menuOpenChanged(bool open);

protected:
    explicit DropdownButtonBase(DropdownOptions options, QWidget* parent);

    void setEntries(std::vector<DropdownEntryView> entries);
    void setSelected(std::optional<int> index);
    void setChangeHandler(std::function<void(int)> choose);
    std::optional<int> selected() const { return selected_; }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static constexpr double kBoxRadius = 10.0;
    /// The options' padding, at least the box's inside a boxed dropdown.
    QMargins padding() const;

    theme::TextStyle textStyle() const;
    QString shownText() const;
    void refreshEnabled();

    DropdownOptions options_;
    std::vector<DropdownEntryView> entries_;
    std::optional<int> selected_;
    std::function<void(int)> choose_;
    bool menuOpen_ = false;
    bool pressed_ = false;
    QPointer<MenuRoute> menu_;
};

/// A dropdown over values of T. `onChanged` none (or no items) disables it; choosing the entry
/// whose value is none calls `onChanged(none)`; dismissing the menu calls nothing.
template <class T>
class AppDropdownButton : public DropdownButtonBase {
public:
    using Changed = std::function<void(std::optional<T>)>;

    AppDropdownButton(std::vector<MenuEntry<T>> items, std::optional<T> value, Changed onChanged,
                      DropdownOptions options = {}, QWidget* parent = nullptr)
        : DropdownButtonBase(std::move(options), parent) {
        setItems(std::move(items));
        setValue(std::move(value));
        setOnChanged(std::move(onChanged));
    }

    void setItems(std::vector<MenuEntry<T>> items) {
        items_ = std::move(items);
        std::vector<DropdownEntryView> views;
        views.reserve(items_.size());
        for (const MenuEntry<T>& item : items_) {
            views.push_back({item.text, item.icon, item.alignment, item.objectName, item.widget});
        }
        setEntries(std::move(views));
        setValue(value_);
    }
    void setValue(std::optional<T> value) {
        value_ = std::move(value);
        std::optional<int> index;
        if (value_) {
            for (std::size_t i = 0; i < items_.size(); ++i) {
                if (items_[i].value == value_) index = static_cast<int>(i);
            }
        }
        setSelected(index);
    }
    void setOnChanged(Changed onChanged) {
        onChanged_ = std::move(onChanged);
        if (!onChanged_) {
            setChangeHandler({});
            return;
        }
        setChangeHandler([this](int index) {
            const MenuValue<T> chosen{items_[static_cast<std::size_t>(index)].value};
            if (onChanged_) onChanged_(chosen.value);
        });
    }
    const std::optional<T>& value() const { return value_; }
    const std::vector<MenuEntry<T>>& items() const { return items_; }

private:
    std::vector<MenuEntry<T>> items_;
    std::optional<T> value_;
    Changed onChanged_;
};

}  // namespace reelvane::widgets
