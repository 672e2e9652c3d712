// The sheet in which the player pastes one ABC tune, has it checked, confirms its title, dance
// type, meter and key, and adds it to the library as an imported score.
#pragma once

#include <QMetaType>
#include <QString>
#include <QWidget>

#include <array>
#include <exception>
#include <optional>

#include "core/widgets/routes/route_handle.h"
#include "features/library/data/user_abc_draft.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class SideLabeledField;
}

namespace reelvane::imports {

/// What the import sheet closes with once a tune was stored.
struct AbcImportResult {
    /// The library already held a tune of the same title, apart from case and spacing.
    bool existingTitle = false;
    /// The imported scores now take more than a backup can hold.
    bool backupOverLimit = false;
};

/// Two stages in one sheet: the paste stage (no draft) and, after a successful check, the
/// confirm stage (the checked draft). Every failure shows in the sheet, translated, never as a
/// notice. Closing the sheet during a save lets the save finish and drops its result.
class AbcImportEditor : public QWidget {
    Q_OBJECT

public:
    /// `state` outlives the sheet; `handle` closes it (a null route in the gallery).
    AbcImportEditor(state::AppState& state, widgets::RouteHandle<AbcImportResult> handle,
                    QWidget* parent = nullptr);

    /// Checks the pasted text, as "检查格式并继续" does: on a worker, the sheet usable
    /// meanwhile. A result reaches the sheet only while the text is still the one checked; an
    /// edit drops the check under way.
    void inspect();
    /// Back to the paste stage; the pasted text stays.
    void back();
    /// Stores the confirmed tune, as "保存到曲库" does (nothing while saving).
    void save();
    /// Takes the focus from the sheet's fields and hides an on-screen keyboard.
    void dismissKeyboard();

    bool confirming() const { return draft_.has_value(); }
    /// A check of the pasted text is under way.
    bool checking() const { return checking_; }
    bool saving() const { return saving_; }
    /// The untranslated error, or none.
    const std::optional<QString>& error() const { return error_; }

    QPlainTextEdit* source() const { return source_; }
    QLineEdit* titleField() const { return title_; }
    QLineEdit* rhythmField() const { return rhythm_; }
    QLineEdit* meterField() const { return meter_; }
    QLineEdit* keyField() const { return key_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildPasteStage();
    QWidget* buildConfirmStage();
    void setError(std::optional<QString> message);
    void fail(std::exception_ptr error);
    /// Texts, stage and enabled states from the state of the sheet.
    void refresh();

    state::AppState& state_;
    widgets::RouteHandle<AbcImportResult> handle_;
    std::optional<library::UserAbcDraft> draft_;
    std::optional<QString> error_;
    bool saving_ = false;
    bool checking_ = false;
    /// Counts the edits of the pasted text; a check's result is taken only at the count it
    /// started from.
    quint64 sourceEdits_ = 0;

    QLabel* heading_ = nullptr;
    QToolButton* hideKeyboard_ = nullptr;
    QLabel* instruction_ = nullptr;
    QStackedWidget* stages_ = nullptr;
    QPlainTextEdit* source_ = nullptr;
    QLabel* sourceError_ = nullptr;
    QPushButton* check_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLineEdit* rhythm_ = nullptr;
    QLineEdit* meter_ = nullptr;
    QLineEdit* key_ = nullptr;
    std::array<widgets::SideLabeledField*, 4> fieldRows_{};
    QLabel* rhythmHelp_ = nullptr;
    QLabel* sourceLabel_ = nullptr;
    QLabel* sourceValue_ = nullptr;
    QLabel* confirmError_ = nullptr;
    QLabel* notice_ = nullptr;  // what the check says beside the fields (the voice played)
    QPushButton* back_ = nullptr;
    QPushButton* save_ = nullptr;
};

namespace detail {
/// The monospaced font of the ABC fields: "Menlo" where present, else the system's fixed font,
/// at `pointSize`.
QFont abcFieldFont(int pointSize);
/// A label for an error line in the theme's error colour, hidden while empty.
QLabel* errorLabel(const QString& name, QWidget* context);
}  // namespace detail

}  // namespace reelvane::imports

Q_DECLARE_METATYPE(reelvane::imports::AbcImportResult)
