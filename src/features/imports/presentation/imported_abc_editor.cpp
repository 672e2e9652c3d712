/*
 * Edits one tune's ABC text in a sheet and guards every way out of it. Back, a press on the
 * barrier and the close button all lead to `close()` when the text is unsaved, and its dialog then
 * decides between staying, dropping the edit and `save()`. Saving runs asynchronously: `saving_`
 * locks the sheet until the continuation either closes it with true or shows an error. Handlers
 * change the state fields first and then call `refresh()`, which derives texts, visibility and
 * enabled states from them.
 */
#include "features/imports/presentation/imported_abc_editor.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/widgets/controls/app_icon_view.h"
#include "core/state/app_state.h"
#include "core/state/imports/imported_tunes.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/modal_sheet_route.h"
#include "core/widgets/routes/route_stack.h"
#include "core/widgets/routes/sheet_heading.h"
#include "features/imports/presentation/abc_import_editor.h"
#include "features/library/data/user_abc_import.h"

namespace reelvane::imports {
namespace {

// The choice travels through the dialog route as an int and comes back in a QVariant, so it is
// cast in both directions.
enum class CloseChoice { cancel, discard, save };

}  // namespace

// Builds the widgets first, then connects the outside signals, and calls `refresh()` last, because
// that touches nearly every widget created here.
ImportedAbcEditor::ImportedAbcEditor(state::AppState& state, library::Tune tune,
                                     widgets::RouteHandle<bool> handle, QWidget* parent)
    : QWidget(parent), state_(state), tune_(std::move(tune)), handle_(std::move(handle)) {
    setObjectName(QStringLiteral("imported-abc-editor"));
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 14, 14, 20);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    heading_ = new QLabel;
    heading_->setObjectName(QStringLiteral("imported-abc-heading"));
    theme::TextStyle headingStyle = theme.text().titleLarge;
    headingStyle.weight = 700;
    heading_->setFont(headingStyle.font());
    header->addWidget(heading_, 1);
    hideKeyboard_ = new QToolButton;
    hideKeyboard_->setObjectName(QStringLiteral("imported-abc-hide-keyboard"));
    widgets::setThemedIcon(hideKeyboard_, theme::AppIcon::keyboard, widgets::IconInk::onSurfaceVariant, 22);
    hideKeyboard_->setAutoRaise(true);
    connect(hideKeyboard_, &QToolButton::clicked, this, [this] { dismissKeyboard(); });
    header->addWidget(hideKeyboard_);
    close_ = new widgets::SheetCloseButton;
    close_->setObjectName(QStringLiteral("imported-abc-close"));
    connect(close_, &QAbstractButton::clicked, this, [this] { close(); });
    header->addWidget(close_);
    column->addLayout(header);

    copyNote_ = new QLabel;
    copyNote_->setObjectName(QStringLiteral("imported-abc-copy-note"));
    copyNote_->setWordWrap(true);
    copyNote_->setFont(theme.text().bodyMedium.font());
    QPalette notePalette = copyNote_->palette();
    notePalette.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme().onSurfaceVariant));
    copyNote_->setPalette(notePalette);
    column->addWidget(copyNote_);

    source_ = new QPlainTextEdit;
    source_->setObjectName(QStringLiteral("imported-abc-source"));
    source_->setFont(detail::abcFieldFont(13));
    // Tab moves on to the save button instead of typing a tab, which the tab order below relies
    // on.
    source_->setTabChangesFocus(true);
    // The text is set before `textChanged` is connected. The other way round, the signal would run
    // `refresh()` while `errorLine_` and `save_` are still null.
    source_->setPlainText(tune_.abc());
    connect(source_, &QPlainTextEdit::textChanged, this, [this] {
        // An error belongs to the text it was reported for, so the first edit clears it.
        error_.reset();
        refresh();
    });
    column->addWidget(source_, 1);
    errorLine_ = detail::errorLabel(QStringLiteral("imported-abc-error"), this);
    // Up to two lines.
    errorLine_->setMaximumHeight(errorLine_->fontMetrics().lineSpacing() * 2);
    column->addWidget(errorLine_);

    save_ = new QPushButton;
    save_->setObjectName(QStringLiteral("imported-abc-save"));
    theme::AppStyle::setButtonVariant(save_, theme::ButtonVariant::filled);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(save_);

    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    // The shortcut has to work while the focus is in the text field, a child of the sheet, but not
    // elsewhere in the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // `save()` does not look at `dirty()` itself. The button is disabled for an unchanged
        // text; the shortcut needs this test to match it.
        if (dirty()) save();
    });

    QInputMethod* input = QGuiApplication::inputMethod();
    connect(input, &QInputMethod::visibleChanged, this, [this] {
        hideKeyboard_->setVisible(QGuiApplication::inputMethod()->isVisible());
    });
    hideKeyboard_->setVisible(input->isVisible());
    // The set that uses the score may change while the sheet is open.
    connect(&state_, &state::AppState::changed, this, [this] { refresh(); });

    // A true result lets the route go. On false, `allowLeave()` has already called `close()`, so
    // nothing more is needed here.
    handle_.setBackHandler([this] { return allowLeave(); });
    // With a null route there is no barrier to watch and no height to set.
    if (widgets::Route* route = handle_.route()) {
        connect(route, &widgets::Route::barrierPressed, this, [this] {
            if (allowLeave()) handle_.dismiss();
        });
        // A bare sheet is as tall as its content; the editor takes the window's height.
        if (auto* sheet = qobject_cast<widgets::ModalSheetRoute*>(route)) sheet->setFillsHeight(true);
    }
    setFocusProxy(source_);
    // The sheet opens with the text focused; the header's buttons follow the save button.
    setTabOrder(source_, save_);
    setTabOrder(save_, hideKeyboard_);
    setTabOrder(hideKeyboard_, close_);
    refresh();
}

// Compared anew on each call rather than remembered, so undoing an edit by hand makes the sheet
// clean again and disables saving.
bool ImportedAbcEditor::dirty() const { return source_->toPlainText() != tune_.abc(); }

// Asked of the library state each time, so the answer can change while the sheet is open; the
// `changed` connection keeps the labels in step.
bool ImportedAbcEditor::mustSaveCopy() const {
    return state_.importedTunes().importedTuneUsedInSavedSet(tune_);
}

bool ImportedAbcEditor::allowLeave() {
    if (!saving_ && !dirty()) return true;
    // While saving, `close()` returns at once, so the attempt is simply refused; with unsaved text
    // it opens the dialog. Either way the caller must not leave yet.
    close();
    return false;
}

void ImportedAbcEditor::close() {
    if (saving_ || closeDialogOpen_) return;
    if (!dirty()) {
        handle_.dismiss();
        return;
    }
    // Without a route stack there is nowhere to ask, so the sheet stays open and the edit is kept.
    widgets::RouteStack* stack = widgets::RouteStack::of(this);
    if (stack == nullptr) return;
    dismissKeyboard();
    // Set before the push, so a second back press or click finds it and opens no second dialog.
    closeDialogOpen_ = true;
    // Fixes the dialog's wording only; `save()` asks again when it runs.
    const bool copy = mustSaveCopy();
    auto* route = new widgets::DialogRoute(
        copy ? l10n::tr(u"另存曲谱修改？") : l10n::tr(u"保存曲谱修改？"), nullptr);
    route->setObjectName(QStringLiteral("imported-abc-close-dialog"));
    route
        ->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text,
                    [route] { route->finish(static_cast<int>(CloseChoice::cancel)); })
        ->setObjectName(QStringLiteral("imported-abc-cancel-close"));
    route
        ->addAction(l10n::tr(u"放弃修改"), theme::ButtonVariant::text,
                    [route] { route->finish(static_cast<int>(CloseChoice::discard)); })
        ->setObjectName(QStringLiteral("imported-abc-discard"));
    route
        ->addAction(copy ? l10n::tr(u"另存为新版本") : l10n::tr(u"保存"),
                    theme::ButtonVariant::filled,
                    [route] { route->finish(static_cast<int>(CloseChoice::save)); })
        ->setObjectName(QStringLiteral("imported-abc-confirm-save"));
    // The sheet can be gone by the time the dialog answers, so the continuation tests a guarded
    // pointer before touching any member.
    QPointer<ImportedAbcEditor> self(this);
    stack->push(route).then(this, [self](const QVariant& answer) {
        if (!self) return;
        self->closeDialogOpen_ = false;
        // A dialog closed without one of its buttons gives an invalid answer, which leaves the
        // sheet open like a cancel.
        if (!answer.isValid()) return;
        switch (static_cast<CloseChoice>(answer.toInt())) {
        case CloseChoice::cancel:
            return;
        case CloseChoice::discard:
            self->handle_.dismiss();
            return;
        case CloseChoice::save:
            self->save();
            return;
        }
    });
}

void ImportedAbcEditor::save() {
    if (saving_) return;
    dismissKeyboard();
    const QString text = source_->toPlainText();
    // The length is checked before `saving_` is set, so a refusal only has to show its message and
    // leaves nothing to unlock.
    try {
        library::UserAbcImport::checkTextLength(text);
    } catch (const FormatException& tooLong) {
        error_ = QString::fromUtf8(tooLong.what());
        refresh();
        return;
    }
    // Raised before the update starts: `refresh()` makes the field read-only, and `close()` and a
    // second `save()` return early until the continuation lowers it.
    saving_ = true;
    error_.reset();
    refresh();
    QPointer<ImportedAbcEditor> self(this);
    // Whether to copy is decided now, not when the sheet opened, so a set that took up the tune
    // meanwhile still gets a new version instead of a changed one.
    state_.importedTunes()
        .updateImportedAbc(tune_, text, mustSaveCopy())
        .then(this, [self](QFuture<void> done) {
            if (!self) return;
            self->saving_ = false;
            try {
                // The future is already finished, so this does not block; it rethrows a failure of
                // the update so that the handlers below can sort it.
                done.waitForFinished();
                // `tune_` still holds the old text, so `close()` would find the sheet dirty and
                // ask; the handle is popped directly. This is the one exit that reports true.
                self->handle_.pop(true);
                return;
            } catch (const FormatException& refused) {
                self->error_ = QString::fromUtf8(refused.what());
            } catch (...) {
                self->error_ = QStringLiteral("无法保存曲谱，请重试。");
            }
            self->refresh();
        });
}

void ImportedAbcEditor::dismissKeyboard() {
    // The focus is cleared as well as the keyboard hidden, since hiding alone would leave the
    // field active for input. The ancestor test passes only a child of the sheet.
    if (QWidget* focused = focusWidget(); focused != nullptr && isAncestorOf(focused)) {
        focused->clearFocus();
    }
    QGuiApplication::inputMethod()->hide();
}

void ImportedAbcEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) refresh();
}

// Safe to call repeatedly: it never changes the text of `source_`, so running it from
// `textChanged` starts no loop.
void ImportedAbcEditor::refresh() {
    const bool copy = mustSaveCopy();
    heading_->setText(l10n::tr(u"编辑 ABC 谱"));
    hideKeyboard_->setToolTip(l10n::tr(u"收起键盘"));
    hideKeyboard_->setAccessibleName(l10n::tr(u"收起键盘"));
    copyNote_->setText(l10n::tr(u"此曲谱已用于组曲或播单，修改将另存为新版本。"));
    copyNote_->setVisible(copy);
    source_->setReadOnly(saving_);
    close_->setEnabled(!saving_);
    // While saving, the progress text wins over both others; otherwise the label tells whether a
    // new version or the stored score will be written.
    save_->setText(saving_ ? l10n::tr(u"正在保存")
                           : (copy ? l10n::tr(u"另存为新版本") : l10n::tr(u"保存")));
    // After a failed save the text still differs from the stored one, so the button comes back for
    // another try.
    save_->setEnabled(!saving_ && dirty());
    // The lookup translates the runtime messages of the check as well as the fixed texts.
    errorLine_->setText(error_ ? l10n::tr(*error_) : QString());
    errorLine_->setVisible(error_.has_value());
}

}  // namespace reelvane::imports
