/*
 * Takes a pasted ABC tune through two pages of a stack, first pasting and checking the text, then
 * confirming the title, rhythm, meter and key before the tune is stored. A check yields a draft
 * whose values fill the confirm fields and whose text is what gets saved; going back drops the
 * draft. The check and the store are asynchronous, and their continuations run on the editor,
 * guarded by the `checking_` and `saving_` flags. Handlers change the state first and then call
 * `refresh`, which derives the texts, the shown page and the enabled buttons from it. A successful
 * save closes the route with the result.
 */
#include "features/imports/presentation/abc_import_editor.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/widgets/controls/app_icon_view.h"
#include "core/state/app_state.h"
#include "core/state/imports/imported_tunes.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/settings/side_labeled_field.h"
#include "features/library/data/user_abc_import.h"

namespace reelvane::imports {
namespace {

// Passed to all four field rows alike; `refresh` also gives the rows one common minimum column
// width.
constexpr double kLabelWidth = 0.3;

// The sample shown while the source field is empty. It does not go through `tr`, so it is set once
// and stays the same in every language.
QString placeholder() {
    return QStringLiteral("X:1\nT:...\nR:Jig\nM:6/8\nL:1/8\nK:G\n|:GAB ...:|");
}

// Makes a wrapping label in the style's own colour unless `colour` is given. The label has no
// parent yet: adding it to a layout hands it to the widget that layout belongs to.
QLabel* textLabel(const QString& name, const theme::TextStyle& style, QWidget* context,
                  std::optional<QRgb> colour = std::nullopt) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(colour.value_or(style.color)));
    label->setPalette(palette);
    (void)context;
    return label;
}

QLineEdit* lineField(const QString& name) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    return field;
}

}  // namespace

namespace detail {

// Menlo where it is installed, otherwise the system's fixed-width font. The style hint asks for
// another monospaced face should the family have to be substituted.
QFont abcFieldFont(int pointSize) {
    QFont font = QFontDatabase::hasFamily(QStringLiteral("Menlo"))
                     ? QFont(QStringLiteral("Menlo"))
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(pointSize);
    return font;
}

// Starts explicitly hidden, so showing its page later does not reveal an empty label; `refresh`
// makes it visible when there is an error to show.
QLabel* errorLabel(const QString& name, QWidget* context) {
    const theme::AppTheme& theme = theme::AppTheme::of(context);
    QLabel* label = textLabel(name, theme.text().bodySmall, context, theme.scheme().error);
    label->setVisible(false);
    return label;
}

}  // namespace detail

AbcImportEditor::AbcImportEditor(state::AppState& state,
                                 widgets::RouteHandle<AbcImportResult> handle, QWidget* parent)
    : QWidget(parent), state_(state), handle_(std::move(handle)) {
    setObjectName(QStringLiteral("abc-import-editor"));
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    theme::TextStyle headingStyle = theme.text().titleLarge;
    headingStyle.weight = 700;
    heading_ = textLabel(QStringLiteral("abc-import-heading"), headingStyle, this);
    header->addWidget(heading_, 1);
    hideKeyboard_ = new QToolButton;
    hideKeyboard_->setObjectName(QStringLiteral("abc-import-hide-keyboard"));
    widgets::setThemedIcon(hideKeyboard_, theme::AppIcon::keyboard, widgets::IconInk::onSurfaceVariant, 22);
    hideKeyboard_->setAutoRaise(true);
    connect(hideKeyboard_, &QToolButton::clicked, this, [this] { dismissKeyboard(); });
    header->addWidget(hideKeyboard_);
    column->addLayout(header);

    instruction_ = textLabel(QStringLiteral("abc-import-instruction"), theme.text().bodySmall, this,
                             theme.scheme().onSurfaceVariant);
    column->addWidget(instruction_);

    // The order matters: `refresh` selects the pages by number, 0 for pasting and 1 for
    // confirming.
    stages_ = new QStackedWidget;
    stages_->addWidget(buildPasteStage());
    stages_->addWidget(buildConfirmStage());
    column->addWidget(stages_, 1);

    // The on-screen keyboard of a touch screen; a desktop never shows one.
    QInputMethod* input = QGuiApplication::inputMethod();
    // The input method belongs to the application and outlives the editor; with `this` as context
    // the connection ends when the editor is destroyed.
    connect(input, &QInputMethod::visibleChanged, this, [this] {
        hideKeyboard_->setVisible(QGuiApplication::inputMethod()->isVisible());
    });
    // The signal reports changes only, so the state at opening is read here. The layout has
    // already made the button a child; showing it without a parent would open it as a window of
    // its own.
    hideKeyboard_->setVisible(input->isVisible());
    // Comes last because it writes to widgets of both pages, which must exist by then.
    refresh();
}

QWidget* AbcImportEditor::buildPasteStage() {
    auto* stage = new QWidget;
    auto* column = new QVBoxLayout(stage);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);
    source_ = new QPlainTextEdit;
    source_->setObjectName(QStringLiteral("abc-import-source"));
    source_->setFont(detail::abcFieldFont(12));
    source_->setPlaceholderText(placeholder());
    // Tab moves on to the next control instead of inserting a tab character into the tune.
    source_->setTabChangesFocus(true);
    source_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lets `eventFilter` see Ctrl+Return before the text field turns it into a line break.
    source_->installEventFilter(this);
    connect(source_, &QPlainTextEdit::textChanged, this, [this] {
        // Counted on each change, even with no check under way, so `inspect` can tell whether its
        // result still fits the text.
        ++sourceEdits_;
        if (!checking_) return;
        // The check under way is of the text before: its result is dropped.
        checking_ = false;
        refresh();
    });
    column->addWidget(source_, 1);
    sourceError_ = detail::errorLabel(QStringLiteral("abc-import-source-error"), this);
    column->addWidget(sourceError_);
    check_ = new QPushButton;
    check_->setObjectName(QStringLiteral("abc-import-check"));
    theme::AppStyle::setButtonVariant(check_, theme::ButtonVariant::filled);
    connect(check_, &QPushButton::clicked, this, [this] { inspect(); });
    column->addWidget(check_);
    return stage;
}

QWidget* AbcImportEditor::buildConfirmStage() {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    auto* stage = new QWidget;
    auto* column = new QVBoxLayout(stage);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    title_ = lineField(QStringLiteral("abc-import-title"));
    rhythm_ = lineField(QStringLiteral("abc-import-rhythm"));
    meter_ = lineField(QStringLiteral("abc-import-meter"));
    key_ = lineField(QStringLiteral("abc-import-key"));
    // The labels are set by `refresh`, again on a change of language.
    for (std::size_t i = 0; QLineEdit* field : {title_, rhythm_, meter_, key_})
        fieldRows_[i++] = new widgets::SideLabeledField(QString(), field, kLabelWidth);
    // The rows are indexed 0 title, 1 rhythm, 2 meter, 3 key, and `refresh` labels them by these
    // numbers. They are added one by one so that the help text can stand right under the rhythm.
    rows->addWidget(fieldRows_[0]);
    rows->addWidget(fieldRows_[1]);
    rhythmHelp_ = textLabel(QStringLiteral("abc-import-rhythm-help"), theme.text().bodySmall, this,
                            theme.scheme().onSurfaceVariant);
    // Up to four lines.
    rhythmHelp_->setMaximumHeight(rhythmHelp_->fontMetrics().lineSpacing() * 4);
    rows->addWidget(rhythmHelp_);
    rows->addWidget(fieldRows_[2]);
    rows->addWidget(fieldRows_[3]);
    // Return moves on; in the key field it saves.
    connect(title_, &QLineEdit::returnPressed, rhythm_, [this] { rhythm_->setFocus(); });
    connect(rhythm_, &QLineEdit::returnPressed, meter_, [this] { meter_->setFocus(); });
    connect(meter_, &QLineEdit::returnPressed, key_, [this] { key_->setFocus(); });
    connect(key_, &QLineEdit::returnPressed, this, [this] { save(); });

    auto* source = new QHBoxLayout;
    source->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(theme::AppIcons::pixmap(theme::AppIcon::musicNote, 22,
                                            QColor::fromRgba(theme.scheme().onSurfaceVariant),
                                            devicePixelRatioF()));
    icon->setFixedSize(24, 24);
    source->addWidget(icon, 0, Qt::AlignTop);
    auto* sourceText = new QVBoxLayout;
    sourceText->setSpacing(2);
    sourceLabel_ = textLabel(QStringLiteral("abc-import-source-label"), theme.text().bodySmall,
                             this, theme.scheme().onSurfaceVariant);
    sourceValue_ = textLabel(QStringLiteral("abc-import-source-value"), theme.text().bodyLarge,
                             this);
    sourceText->addWidget(sourceLabel_);
    sourceText->addWidget(sourceValue_);
    source->addLayout(sourceText, 1);
    rows->addSpacing(4);
    rows->addLayout(source);
    notice_ = textLabel(QStringLiteral("abc-import-notice"), theme.text().bodySmall, this,
                        theme.scheme().onSurfaceVariant);
    notice_->setTextFormat(Qt::PlainText);  // it names the text's own voice
    notice_->setVisible(false);
    rows->addWidget(notice_);
    confirmError_ = detail::errorLabel(QStringLiteral("abc-import-error"), this);
    rows->addWidget(confirmError_);
    // Takes up the spare height, so the rows stay together at the top when the viewport is taller
    // than they are.
    rows->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width, so long labels wrap; with the horizontal bar off,
    // nothing could be scrolled sideways into view.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow `setWidget`, which turns the background filling of its widget on.
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // These sit outside the scroll area, so both buttons stay in view however far the fields are
    // scrolled.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    back_ = new QPushButton;
    back_->setObjectName(QStringLiteral("abc-import-back"));
    theme::AppStyle::setButtonVariant(back_, theme::ButtonVariant::outlined);
    connect(back_, &QPushButton::clicked, this, [this] { back(); });
    save_ = new QPushButton;
    save_->setObjectName(QStringLiteral("abc-import-save"));
    theme::AppStyle::setButtonVariant(save_, theme::ButtonVariant::filled);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(back_);
    buttons->addWidget(save_, 1);
    column->addLayout(buttons);
    return stage;
}

// Starts a check of the pasted text, from the button or Ctrl+Return. It does nothing while
// confirming, checking or saving, so repeated presses start one check only. The source field stays
// editable meanwhile, and an edit abandons the check.
void AbcImportEditor::inspect() {
    if (confirming() || checking_ || saving_) return;
    checking_ = true;
    error_.reset();
    refresh();
    // The flag alone is not enough. Say a check starts at count 5, an edit makes it 6 and clears
    // `checking_`, and a second check sets the flag again: the first result then finds the flag
    // set, but 5 is not 6, so it is dropped.
    const quint64 edits = sourceEdits_;
    QPointer<AbcImportEditor> self(this);
    state_.importedTunes()
        .inspectUserAbc(source_->toPlainText())
        .then(this, [self, edits](QFuture<library::UserAbcDraft> done) {
            // Closed, or the text changed since: the result is of text no longer there.
            if (!self || !self->checking_ || edits != self->sourceEdits_) return;
            // Cleared before the result is read, so the check button is enabled again on failure
            // too.
            self->checking_ = false;
            try {
                // `result` rethrows what the check threw. The continuation takes the future rather
                // than the value so that it also runs on failure and `fail` can show the message.
                library::UserAbcDraft draft = done.result();
                self->dismissKeyboard();
                self->title_->setText(draft.title());
                self->rhythm_->setText(draft.rhythm());
                self->meter_->setText(draft.meter());
                self->key_->setText(draft.key());
                // `setText` leaves the cursor at the end; moving it to 0 shows the beginning of a
                // value longer than its field.
                for (QLineEdit* field : {self->title_, self->rhythm_, self->meter_, self->key_})
                    field->setCursorPosition(0);
                // Moved only after the fields have read their values from it. From here on `save`
                // has a text to store.
                self->draft_ = std::move(draft);
                self->error_.reset();
                self->refresh();
                // After `refresh`, which brings up the confirm page: a field on a hidden page
                // could not take the focus at once.
                self->title_->setFocus(Qt::OtherFocusReason);
            } catch (...) {
                self->fail(std::current_exception());
            }
        });
}

// Returns to the pasted text, which is still in its field. Changes made in the four confirm fields
// do not last, as the next successful check overwrites them. Ignored during a save, whose outcome
// is reported on the confirm page.
void AbcImportEditor::back() {
    if (saving_) return;
    draft_.reset();
    error_.reset();
    refresh();
    source_->setFocus(Qt::OtherFocusReason);
}

// Stores the checked text with the four values as edited, from the button or Return in the key
// field. The guard matters for Return, which still arrives while the button is disabled. On
// failure the draft is kept, so the user can save again without another check.
void AbcImportEditor::save() {
    if (saving_ || !draft_) return;
    saving_ = true;
    error_.reset();
    refresh();
    // The text that was checked, never the source field as it may have changed since.
    QFuture<state::ImportedTunes::ImportResult> stored = state_.importedTunes().importUserAbc(
        {.title = title_->text(),
         .source = draft_->abc(),
         .rhythm = rhythm_->text(),
         .meter = meter_->text(),
         .key = key_->text()});
    QPointer<AbcImportEditor> self(this);
    stored.then(this, [self](QFuture<state::ImportedTunes::ImportResult> done) {
        if (!self) return;
        try {
            const state::ImportedTunes::ImportResult& result = done.result();
            // Reset before the route is popped, so the editor is no longer marked as saving when
            // it closes.
            self->saving_ = false;
            // With no route to pop, the editor stays and `refresh` enables its buttons again.
            if (self->handle_.route() != nullptr) {
                self->handle_.pop(AbcImportResult{result.existingTitle, result.backupOverLimit});
                return;
            }
            self->refresh();
        } catch (...) {
            // Needed here as well, because a failed store throws from `result` before the reset
            // above is reached.
            self->saving_ = false;
            self->fail(std::current_exception());
        }
    });
}

// Takes the focus from the focused child and then asks the input method to hide. `isAncestorOf` is
// false for the editor itself, so only a widget inside it loses the focus.
void AbcImportEditor::dismissKeyboard() {
    if (QWidget* focused = focusWidget(); focused != nullptr && isAncestorOf(focused)) {
        focused->clearFocus();
    }
    QGuiApplication::inputMethod()->hide();
}

// Turns an exception into the message to show. `error` must not be null, since it is rethrown to
// find its type; both callers pass the current exception from inside a catch block. Anything not
// derived from `std::exception` gets a fixed text.
void AbcImportEditor::fail(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        setError(QString::fromUtf8(failure.what()));
    } catch (...) {
        setError(QStringLiteral("Unknown error"));
    }
}

void AbcImportEditor::setError(std::optional<QString> message) {
    error_ = std::move(message);
    refresh();
}

// Rebuilds everything that depends on the state or the language. It may be called at any time
// after construction and leaves the contents of the input fields alone.
void AbcImportEditor::refresh() {
    const bool confirm = confirming();
    heading_->setText(confirm ? l10n::tr(u"确认曲目信息") : l10n::tr(u"导入 ABC 谱"));
    instruction_->setText(confirm ? l10n::tr(u"请确认曲名、舞曲类型、拍号和调号。保存后会加入曲库。")
                                  : l10n::tr(u"从其他应用复制一首完整的 ABC 谱并粘贴到下方。"));
    stages_->setCurrentIndex(confirm ? 1 : 0);
    // Errors are kept as raised and translated when shown.
    const QString shown =
        error_ ? l10n::AppLocalizations::current().runtimeMessage(*error_) : QString();
    // The error belongs to the page now shown; the other page's label is emptied, so no old
    // message reappears after a switch.
    QLabel* active = confirm ? confirmError_ : sourceError_;
    QLabel* other = confirm ? sourceError_ : confirmError_;
    active->setText(shown);
    active->setVisible(error_.has_value());
    other->clear();
    other->setVisible(false);
    // Kept as the check said it and translated when shown, like the errors.
    const std::optional<QString> notice = draft_ ? draft_->notice() : std::nullopt;
    notice_->setText(notice ? l10n::AppLocalizations::current().runtimeMessage(*notice)
                            : QString());
    notice_->setVisible(confirm && notice.has_value());
    check_->setText(checking_ ? l10n::tr(u"正在检查格式…") : l10n::tr(u"检查格式并继续"));
    check_->setEnabled(!checking_);
    hideKeyboard_->setToolTip(l10n::tr(u"收起键盘"));
    hideKeyboard_->setAccessibleName(l10n::tr(u"收起键盘"));
    fieldRows_[0]->setLabel(l10n::tr(u"曲目名称"));
    fieldRows_[1]->setLabel(l10n::tr(u"舞曲类型"));
    fieldRows_[2]->setLabel(l10n::tr(u"拍号"));
    fieldRows_[3]->setLabel(l10n::tr(u"调号"));
    // The four fields start on one line, after the widest label.
    int column = 0;
    for (const widgets::SideLabeledField* row : fieldRows_)
        column = std::max(column, row->naturalColumnWidth());
    // A second pass, because the widest label is known only after all rows are measured: natural
    // widths of 60, 80, 40 and 40 give each row a minimum of 80.
    for (widgets::SideLabeledField* row : fieldRows_) row->setMinimumColumnWidth(column);
    rhythmHelp_->setText(l10n::tr(u"舞曲类型使用英文，例如 Reel、Jig、Hornpipe。"));
    sourceLabel_->setText(l10n::tr(u"来源"));
    sourceValue_->setText(l10n::tr(u"用户导入"));
    back_->setText(l10n::tr(u"返回"));
    save_->setText(saving_ ? l10n::tr(u"正在保存") : l10n::tr(u"保存到曲库"));
    back_->setEnabled(!saving_);
    save_->setEnabled(!saving_);
}

// Makes Ctrl+Return in the source field start the check.
bool AbcImportEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == source_ && (event->type() == QEvent::KeyPress ||
                               event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && key->modifiers().testFlag(Qt::ControlModifier)) {
            // Accepting the `ShortcutOverride` claims the combination for this field, so it
            // arrives as a key press instead of triggering a shortcut. Only the key press calls
            // `inspect`; returning true for it keeps the line break out of the text.
            event->accept();
            if (event->type() == QEvent::KeyPress) inspect();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AbcImportEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The stored error and notice are untranslated, so refreshing also shows them in the new
    // language.
    if (event->type() == QEvent::LanguageChange) refresh();
}

void AbcImportEditor::mousePressEvent(QMouseEvent* event) {
    // A press that no control takes hides the keyboard.
    dismissKeyboard();
    QWidget::mousePressEvent(event);
}

}  // namespace reelvane::imports
