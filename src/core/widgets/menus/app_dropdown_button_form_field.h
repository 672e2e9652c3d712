// A dropdown in the look of an input field, with its label, hint and error.
#pragma once

#include "core/widgets/menus/app_dropdown_button.h"

class QLabel;

namespace reelvane::widgets {

/// The input decoration of a form field.
struct FieldDecoration {
    QString label;
    /// Shown inside the dropdown while no value is chosen.
    QString hint;
    /// The form's error text; empty: none.
    QString error;
};

/// The frame around the dropdown: the label above, the input's outline, the error below. It
/// never takes focus itself; it looks focused while its dropdown has focus.
class DropdownFieldFrame : public QWidget {
    Q_OBJECT

public:
    DropdownFieldFrame(DropdownButtonBase* dropdown, FieldDecoration decoration,
                       QWidget* parent = nullptr);
    void setDecoration(FieldDecoration decoration);
    const FieldDecoration& decoration() const { return decoration_; }
    void setErrorText(const QString& error);
    QLabel* errorLabel() const { return error_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect boxRect() const;

    DropdownButtonBase* dropdown_;
    FieldDecoration decoration_;
    QLabel* label_;
    QLabel* error_;
};

/// A form field holding a value of T: its own current value and error text, a dropdown inside
/// (the hint moved into it, dense, expanded, centre-start) that changes the value and then calls
/// `onChanged`; without `onChanged` the dropdown is disabled.
template <class T>
class AppDropdownButtonFormField : public DropdownFieldFrame {
public:
    using Changed = std::function<void(std::optional<T>)>;

    AppDropdownButtonFormField(std::optional<T> initialValue, std::vector<MenuEntry<T>> items,
                               Changed onChanged, FieldDecoration decoration = {},
                               DropdownOptions options = {}, QWidget* parent = nullptr)
        : AppDropdownButtonFormField(
              new AppDropdownButton<T>({}, {}, {}, fieldOptions(options, decoration)),
              std::move(initialValue), std::move(items), std::move(onChanged), decoration, parent) {
    }

    const std::optional<T>& value() const { return value_; }
    AppDropdownButton<T>* dropdown() const { return dropdown_; }

private:
    AppDropdownButtonFormField(AppDropdownButton<T>* dropdown, std::optional<T> initialValue,
                               std::vector<MenuEntry<T>> items, Changed onChanged,
                               const FieldDecoration& decoration, QWidget* parent)
        : DropdownFieldFrame(dropdown, decoration, parent),
          dropdown_(dropdown),
          value_(std::move(initialValue)),
          onChanged_(std::move(onChanged)) {
        dropdown_->setItems(std::move(items));
        dropdown_->setValue(value_);
        if (onChanged_) {
            dropdown_->setOnChanged([this](std::optional<T> chosen) {
                value_ = chosen;
                dropdown_->setValue(chosen);
                onChanged_(std::move(chosen));
            });
        }
    }

    static DropdownOptions fieldOptions(DropdownOptions options,
                                        const FieldDecoration& decoration) {
        options.hint = decoration.hint;
        options.disabledHint = decoration.hint;
        options.isDense = true;
        options.isExpanded = true;
        options.itemHeight.reset();
        options.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        options.underline = false;
        return options;
    }

    AppDropdownButton<T>* dropdown_;
    std::optional<T> value_;
    Changed onChanged_;
};

}  // namespace reelvane::widgets
