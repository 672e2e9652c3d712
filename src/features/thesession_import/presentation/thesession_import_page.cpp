/*
 * Leads the user from a member id through a check and an import to the result, all on one
 * scrolling page. The member, the busy and applying flags, and the status, error and result fields
 * hold the page's state; refresh() turns them into visible, enabled and filled widgets and must
 * follow each change to them. applyTexts() sets the fixed texts and the theme's styles, and
 * refresh() has to run after it. The check and the import are coroutines that take a fresh number
 * from `run_`, so a run that was cancelled finds its number outdated and leaves the page alone.
 */
#include "features/thesession_import/presentation/thesession_import_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/state/imports/member_data_import.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/themed_check_box.h"
#include "core/widgets/controls/thin_scroll_bar.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/settings/settings_typography.h"
#include "core/widgets/settings/side_labeled_field.h"
#include "features/thesession_import/presentation/unmatched_items_dialog.h"

namespace reelvane::thesession_import {

namespace {

/// The example of the member field: five digits.
constexpr const char* kExampleMemberId = "12345";
constexpr const char* kMemberIdLabel = "Member ID";
constexpr const char* kTuneSetsLabel = "Tune Sets";
/// The scroll bars: as thin as the player queue's.
constexpr int kThinScrollBarWidth = 4;

// Starts from the label's own palette so that only the text colour changes and the other roles
// stay as they were.
void applyStyle(QLabel* label, const theme::TextStyle& style) {
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(style.color));
    label->setPalette(palette);
}

QLabel* plainLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Texts here may come from the site: never read as markup.
    label->setTextFormat(Qt::PlainText);
    // The page never scrolls sideways, so a long text has to wrap to stay readable.
    label->setWordWrap(true);
    return label;
}

/// A check box's wrapping title: a click toggles the box.
class CheckBoxTitle : public QLabel {
public:
    CheckBoxTitle(QCheckBox* box, QWidget* parent) : QLabel(parent), box_(box) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        // With a buddy set, QLabel reads an ampersand in plain text as a shortcut mark, so a
        // literal one in a title has to be doubled.
        setBuddy(box);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        // refresh() disables only the boxes, not their titles, so the title must ask the box.
        // toggle() emits the same signal as a click on the box, and the flag follows from there.
        if (box_ != nullptr && box_->isEnabled()) box_->toggle();
    }

private:
    // Clears itself if the box is destroyed before its title, which the null check above relies
    // on.
    QPointer<QCheckBox> box_;
};

}  // namespace

TheSessionImportPage::TheSessionImportPage(state::AppState& state,
                                           widgets::RouteHandle<TheSessionImportDestination> handle,
                                           TheSessionMemberService service, QWidget* parent)
    : QWidget(parent), state_(state), handle_(std::move(handle)), service_(std::move(service)) {
    setObjectName(QStringLiteral("thesession-import-page"));
    const state::SavedCollections& collections = state_.collections();
    // A stored member counts only with both id and name present and not empty. The page then opens
    // at the import choices without a new check. Otherwise it opens at the field.
    if (collections.memberId && collections.memberName && !collections.memberId->isEmpty() &&
        !collections.memberName->isEmpty()) {
        member_ = TheSessionMember(*collections.memberId, *collections.memberName);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Created without a parent because the scroll area takes ownership in setWidget() below.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("thesession-import-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 8, 20, 16);
    column->setSpacing(8);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("thesession-import-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, which is what makes its labels wrap; with a
    // fixed width they would be cut, as the horizontal bar is off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    widgets::useThinScrollBar(scroll->verticalScrollBar(), kThinScrollBarWidth);
    scroll->setWidget(content);
    // Both fills are switched off after setWidget(), because that call turns the content's fill
    // on; set earlier, the content would cover the page's background.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // 1. Heading.
    heading_ = new QLabel(content);
    heading_->setObjectName(QStringLiteral("thesession-import-heading"));
    // A long heading wraps rather than widening the page past a narrow window.
    heading_->setWordWrap(true);
    column->addWidget(new widgets::SettingsHeading(heading_, content));

    // 2–4. The member field, its note and the check.
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("thesession-member-id"));
    field_->setPlaceholderText(QString::fromLatin1(kExampleMemberId));
    // The field takes a pasted page link as well as a bare id, so the hints ask for URL characters
    // rather than digits.
    field_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                                Qt::ImhNoPredictiveText);
    field_->setClearButtonEnabled(true);
    // The stored id is shown even when its name is missing, so the user only has to check it
    // again.
    field_->setText(collections.memberId.value_or(QString()));
    connect(field_, &QLineEdit::returnPressed, this, [this] { checkMember(); });
    column->addWidget(new widgets::SideLabeledField(QString::fromLatin1(kMemberIdLabel), field_,
                                                    0.3, content));
    fieldNote_ = plainLabel(QStringLiteral("thesession-member-note"), content);
    column->addWidget(fieldNote_);
    check_ = new QPushButton(content);
    check_->setObjectName(QStringLiteral("thesession-check-member"));
    theme::AppStyle::setButtonVariant(check_, theme::ButtonVariant::filled);
    connect(check_, &QPushButton::clicked, this, [this] { checkMember(); });
    column->addWidget(check_, 0, Qt::AlignLeft);

    // 5. The member, what to import and the start.
    memberBox_ = new QWidget(content);
    memberBox_->setObjectName(QStringLiteral("thesession-member"));
    auto* memberColumn = new QVBoxLayout(memberBox_);
    memberColumn->setContentsMargins(0, 0, 0, 0);
    memberColumn->setSpacing(8);
    auto* memberRow = new QHBoxLayout;
    memberRow->setSpacing(16);
    auto* account = new QLabel(memberBox_);
    account->setObjectName(QStringLiteral("thesession-member-icon"));
    account->setFixedSize(24, 24);
    memberRow->addWidget(account, 0, Qt::AlignVCenter);
    auto* memberTexts = new QVBoxLayout;
    memberTexts->setSpacing(2);
    memberName_ = new widgets::ElidedLabel(memberBox_);
    memberName_->setObjectName(QStringLiteral("thesession-member-name"));
    memberId_ = plainLabel(QStringLiteral("thesession-member-subtitle"), memberBox_);
    memberTexts->addWidget(memberName_);
    memberTexts->addWidget(memberId_);
    memberRow->addLayout(memberTexts, 1);
    change_ = new QPushButton(memberBox_);
    change_->setObjectName(QStringLiteral("thesession-change-member"));
    theme::AppStyle::setButtonVariant(change_, theme::ButtonVariant::text);
    connect(change_, &QPushButton::clicked, this, [this] { changeMember(); });
    memberRow->addWidget(change_, 0, Qt::AlignVCenter);
    memberColumn->addLayout(memberRow);

    // Builds one option row and stores its widgets through the reference parameters. `flag` must
    // be a member of the page: the toggled handler keeps a reference to it long after this call,
    // and a local variable would dangle.
    const auto checkRow = [this](QCheckBox*& box, QLabel*& title, QLabel*& note,
                                 const QString& name, bool& flag) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        // Drawn in the theme's colours, as the platform's box is hard to see when dark.
        box = new widgets::ThemedCheckBox(memberBox_);
        box->setObjectName(name);
        // Set before the signal is connected. A toggle at this point would call refresh(), which
        // uses widgets that are not created yet, such as `start_`.
        box->setChecked(flag);
        connect(box, &QCheckBox::toggled, this, [this, &flag](bool checked) {
            if (busy_) return;
            flag = checked;
            // refresh() sets the box to the flag again; as the value is the same, no second
            // toggled signal comes and nothing recurses.
            refresh();
        });
        row->addWidget(box, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title = new CheckBoxTitle(box, memberBox_);
        title->setObjectName(name + QStringLiteral("-title"));
        note = new CheckBoxTitle(box, memberBox_);
        note->setObjectName(name + QStringLiteral("-note"));
        texts->addWidget(title);
        texts->addWidget(note);
        row->addLayout(texts, 1);
        return row;
    };
    memberColumn->addLayout(checkRow(bookmarks_, bookmarksTitle_, bookmarksNote_,
                                     QStringLiteral("thesession-import-bookmarks"), importBookmarks_));
    memberColumn->addLayout(checkRow(sets_, setsTitle_, setsNote_,
                                     QStringLiteral("thesession-import-sets"), importSets_));
    start_ = new QPushButton(memberBox_);
    start_->setObjectName(QStringLiteral("thesession-start-import"));
    theme::AppStyle::setButtonVariant(start_, theme::ButtonVariant::filled);
    connect(start_, &QPushButton::clicked, this, [this] { import(); });
    memberColumn->addWidget(start_, 0, Qt::AlignLeft);
    column->addWidget(memberBox_);

    // 6. While busy.
    busyBox_ = new QWidget(content);
    auto* busyColumn = new QVBoxLayout(busyBox_);
    busyColumn->setContentsMargins(0, 8, 0, 0);
    busyColumn->setSpacing(8);
    progress_ = new QProgressBar(busyBox_);
    progress_->setObjectName(QStringLiteral("thesession-import-progress"));
    // An empty range makes the bar a busy indicator without an end; the page numbers appear in the
    // status text below it.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(160, 4);
    busyColumn->addWidget(progress_, 0, Qt::AlignHCenter);
    statusLabel_ = plainLabel(QStringLiteral("thesession-import-status"), busyBox_);
    statusLabel_->setAlignment(Qt::AlignHCenter);
    busyColumn->addWidget(statusLabel_);
    cancel_ = new QPushButton(busyBox_);
    cancel_->setObjectName(QStringLiteral("thesession-import-cancel"));
    theme::AppStyle::setButtonVariant(cancel_, theme::ButtonVariant::text);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
    busyColumn->addWidget(cancel_, 0, Qt::AlignHCenter);
    column->addWidget(busyBox_);

    // 7. The error.
    errorLabel_ = plainLabel(QStringLiteral("thesession-import-error"), content);
    column->addWidget(errorLabel_);

    // 8. The result.
    resultBox_ = new QWidget(content);
    resultBox_->setObjectName(QStringLiteral("thesession-import-result"));
    auto* resultColumn = new QVBoxLayout(resultBox_);
    resultColumn->setContentsMargins(0, 8, 0, 0);
    resultColumn->setSpacing(4);
    resultTitle_ = plainLabel(QStringLiteral("thesession-import-done"), resultBox_);
    resultColumn->addWidget(resultTitle_);
    // Fills the title and count label of one result row through its reference parameters. The
    // count label carries the bare object name, its title the same name with "-title".
    const auto resultRow = [this, resultColumn](QLabel*& title, QLabel*& subtitle,
                                                const QString& name) {
        title = plainLabel(name + QStringLiteral("-title"), resultBox_);
        subtitle = plainLabel(name, resultBox_);
        resultColumn->addSpacing(4);
        resultColumn->addWidget(title);
        resultColumn->addWidget(subtitle);
    };
    resultRow(bookmarksResultTitle_, bookmarksResult_, QStringLiteral("thesession-result-bookmarks"));
    resultRow(setsResultTitle_, setsResult_, QStringLiteral("thesession-result-sets"));
    unmatched_ = new QPushButton(resultBox_);
    unmatched_->setObjectName(QStringLiteral("thesession-show-unmatched"));
    theme::AppStyle::setButtonVariant(unmatched_, theme::ButtonVariant::text);
    connect(unmatched_, &QPushButton::clicked, this, [this] { showUnmatched(); });
    resultColumn->addWidget(unmatched_, 0, Qt::AlignLeft);
    auto* destinations = new QHBoxLayout;
    destinations->setSpacing(12);
    showFavorites_ = new QPushButton(resultBox_);
    showFavorites_->setObjectName(QStringLiteral("thesession-show-favorites"));
    connect(showFavorites_, &QPushButton::clicked, this,
            [this] { handle_.pop(TheSessionImportDestination::favorites); });
    showSets_ = new QPushButton(resultBox_);
    showSets_->setObjectName(QStringLiteral("thesession-show-sets"));
    connect(showSets_, &QPushButton::clicked, this,
            [this] { handle_.pop(TheSessionImportDestination::sets); });
    // Styled in one loop with equal stretch, so the two buttons share the row's width evenly.
    for (QPushButton* button : {showFavorites_, showSets_}) {
        theme::AppStyle::setButtonVariant(button, theme::ButtonVariant::outlined);
        destinations->addWidget(button, 1);
    }
    resultColumn->addSpacing(8);
    resultColumn->addLayout(destinations);
    column->addWidget(resultBox_);

    // 9. The privacy note.
    privacy_ = plainLabel(QStringLiteral("thesession-import-privacy"), content);
    column->addSpacing(8);
    column->addWidget(privacy_);
    // Takes up the spare height, so a short page keeps its parts together at the top.
    column->addStretch(1);

    // 10. Back, outside the scrolling part.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 8, 20, 16);
    back_ = new QPushButton(this);
    back_->setObjectName(QStringLiteral("thesession-import-back"));
    theme::AppStyle::setButtonVariant(back_, theme::ButtonVariant::outlined);
    // Leaves without a destination, unlike the two result buttons, which pass one to pop().
    connect(back_, &QPushButton::clicked, this, [this] { handle_.dismiss(); });
    footer->addWidget(back_, 1);
    outer->addLayout(footer);

    // The order matters: applyTexts() writes a default result title, and refresh() then replaces
    // it, fills the start button and hides the parts that do not apply yet.
    applyTexts();
    refresh();
}

TheSessionImportPage::~TheSessionImportPage() {
    // Whatever is still being read would be dropped: stop it.
    service_.abortAll();
}

// Returns the untranslated sentence, which goes into `error_` and is translated by refresh(), so a
// shown error follows a change of language. A null `failure` gives the connection sentence.
QString TheSessionImportPage::friendlyError(const std::exception_ptr& failure) {
    // The user reads one of two sentences; what went wrong is for the log.
    try {
        // An exception_ptr does not reveal what it holds, so it is thrown again to let the
        // handlers below sort it by type.
        if (failure) std::rethrow_exception(failure);
    } catch (const TheSessionException& error) {
        qWarning("ReelVane member import failed: %s", error.what());
        // An absent status never equals 404, so a failure without a status, or with one such as
        // 500, leaves the handler and reaches the general sentence at the end.
        if (error.statusCode() == 404) return QStringLiteral("找不到这个 The Session 用户。");
    } catch (const std::exception& error) {
        qWarning("ReelVane member import failed: %s", error.what());
    } catch (...) {
    }
    return QStringLiteral("无法连接 The Session，请稍后重试。");
}

// Any list other than "bookmarks" is reported as sets. Page 3 of 12 ends in " 3 / 12"; without a
// total only the page number is named. The text is translated here, so `status_` holds finished
// text, unlike `error_`.
QString TheSessionImportPage::progressStatus(const QString& list, int page,
                                             std::optional<int> total) {
    const QString text = list == QLatin1String("bookmarks") ? l10n::tr(u"正在读取收藏…")
                                                            : l10n::tr(u"正在读取组曲…");
    if (total) return text + QStringLiteral(" %1 / %2").arg(page).arg(*total);
    return text + QLatin1Char(' ') + l10n::tr(u"第 %1 页").arg(page);
}

// Enter in the field and the check button both come here. The returned future is ready at once
// when nothing is started: while busy, with a member already chosen, or for an input that holds no
// id.
QFuture<void> TheSessionImportPage::checkMember() {
    if (busy_ || member_) return QtFuture::makeReadyFuture();
    const std::optional<QString> id = TheSessionMemberService::parseMemberId(field_->text());
    if (!id) {
        // Only marked for translation here; the source text is stored and refresh() translates it
        // when it is shown.
        error_ = l10n::trNoop(u"请输入有效的 Member ID。").toString();
        refresh();
        return QtFuture::makeReadyFuture();
    }
    return runCheck(*id).future();
}

// Does nothing once the import is being applied, since by then the local library may be changing.
// The member and the two choices are kept, so the user can start again at once.
void TheSessionImportPage::cancel() {
    if (!busy_ || applying_) return;
    // Raised before the abort, so a coroutine that wakes because its request ended already sees a
    // foreign number and reports no error for the user's own cancel.
    ++run_;
    service_.abortAll();
    service_.startOver();
    busy_ = false;
    status_.reset();
    refresh();
}

// `id` is taken by value because the coroutine outlives the caller's variables once it waits.
concurrency::UiTask<void> TheSessionImportPage::runCheck(QString id) {
    // The page may be destroyed during the wait. The pointer then becomes null and is tested
    // before any member is used.
    QPointer<TheSessionImportPage> self(this);
    const int run = ++run_;
    field_->clearFocus();
    busy_ = true;
    error_.reset();
    result_.reset();
    status_ = l10n::tr(u"正在检查用户…");
    refresh();
    std::exception_ptr failure;
    try {
        QFuture<TheSessionMember> fetched = service_.fetchMember(id);
        const TheSessionMember found = co_await fetched;
        // The answer counts only while the page exists and this run is still the current one; a
        // late answer after a cancel must not choose a member.
        if (self && self->run_ == run) {
            member_ = found;
            // A pasted link becomes the bare id.
            field_->setText(found.id());
        }
    } catch (...) {
        // Kept for later instead of handled here, because a failure of a cancelled run is to be
        // dropped by the check that follows.
        failure = std::current_exception();
    }
    // `self` has to be tested first: `run_` is a member and must not be read once the page is
    // gone. An outdated run also leaves `busy_` alone, as cancel() has reset it and a newer run
    // may have set it again.
    if (!self || run_ != run) co_return;
    if (failure) {
        member_.reset();
        error_ = friendlyError(failure);
    }
    busy_ = false;
    status_.reset();
    refresh();
    // Comes after refresh(), which enables the field again; a disabled widget cannot take the
    // focus.
    if (failure) field_->setFocus(Qt::OtherFocusReason);
}

// Returns the page to its empty field. Only the page's own state is cleared; the member stored in
// the collections stays, and so do the two import choices.
void TheSessionImportPage::changeMember() {
    if (busy_) return;
    member_.reset();
    result_.reset();
    error_.reset();
    field_->clear();
    refresh();
    // The field was disabled while a member was chosen, so the focus can be set only after
    // refresh().
    field_->setFocus(Qt::OtherFocusReason);
}

QFuture<void> TheSessionImportPage::import() {
    // Repeats the conditions that enable the start button, because this method can also be called
    // without it.
    if (busy_ || !member_ || (!importBookmarks_ && !importSets_)) return QtFuture::makeReadyFuture();
    // The member is copied into the coroutine, so the import keeps its own whatever becomes of
    // `member_`.
    return runImport(*member_).future();
}

concurrency::UiTask<void> TheSessionImportPage::runImport(TheSessionMember member) {
    QPointer<TheSessionImportPage> self(this);
    const int run = ++run_;
    busy_ = true;
    error_.reset();
    result_.reset();
    status_ = l10n::tr(u"正在读取 The Session 数据…");
    refresh();
    // Captures the guarded pointer and the run number by value, as a report may arrive after the
    // page has gone or the run was cancelled; such a report is ignored.
    const TheSessionProgress progress = [self, run](const QString& list, int page,
                                                    std::optional<int> total) {
        if (!self || self->run_ != run) return;
        self->status_ = progressStatus(list, page, total);
        self->refresh();
    };
    std::exception_ptr failure;
    try {
        // The two choices cannot change during the read: their boxes are disabled and the toggled
        // handler returns while busy.
        QFuture<TheSessionRemoteData> fetched =
            service_.fetchImportData(member.id(), importBookmarks_, importSets_, progress);
        const TheSessionRemoteData data = co_await fetched;
        if (self && self->run_ == run) {
            // Set before the local import starts. From here refresh() hides the cancel button and
            // cancel() returns early, so the import cannot be abandoned halfway from this page.
            applying_ = true;
            status_ = l10n::tr(u"正在匹配本地曲库…");
            refresh();
            // The state changes only once both lists were read.
            QFuture<TheSessionImportResult> imported =
                state_.memberImport().importTheSessionData(member, data);
            const TheSessionImportResult result = co_await imported;
            // Testing the page alone is enough here. cancel() is barred by `applying_` and a new
            // run by `busy_`, so `run_` cannot have moved on.
            if (self) result_ = result;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || run_ != run) co_return;
    // Cleared on failure as well, since an error during the local import also arrives here; left
    // set, it would block cancel() in the next run.
    applying_ = false;
    if (failure) error_ = friendlyError(failure);
    busy_ = false;
    status_.reset();
    refresh();
}

void TheSessionImportPage::showUnmatched() {
    // The button is visible only with a result that has unmatched items; the test covers a call
    // without any result.
    if (!result_) return;
    showUnmatchedItems(this, *result_);
}

// Only the labels are translated, the order of the numbers is fixed. 12 found, 7 added, 3 existing
// and 2 unmatched read "找到 12 · 新导入 7 · 已存在 3 · 未匹配 2". The numbers are shown as given and not
// checked against each other.
QString TheSessionImportPage::resultLine(int found, int added, int existing, int unmatched) const {
    return l10n::tr(u"找到") + QStringLiteral(" %1 · ").arg(found) + l10n::tr(u"新导入") +
           QStringLiteral(" %1 · ").arg(added) + l10n::tr(u"已存在") +
           QStringLiteral(" %1 · ").arg(existing) + l10n::tr(u"未匹配") +
           QStringLiteral(" %1").arg(unmatched);
}

// Sets everything that depends on language or theme but not on the page's state. It can run again
// at any time, provided refresh() follows. The start button is absent here because its text
// depends on the member.
void TheSessionImportPage::applyTexts() {
    const theme::AppTheme& appTheme = theme::AppTheme::of(this);
    theme::TextStyle headingStyle = appTheme.text().titleLarge;
    headingStyle.weight = 700;
    heading_->setFont(headingStyle.font());
    heading_->setText(l10n::tr(u"导入 The Session 用户数据"));

    const theme::TextStyle description = widgets::settingsDescriptionStyle(this);
    const theme::TextStyle item = widgets::settingsItemStyle(this);
    const theme::TextStyle body = appTheme.text().bodyMedium.withColor(appTheme.scheme().onSurface);
    theme::TextStyle bold = body;
    bold.weight = 700;
    for (QLabel* label : {fieldNote_, memberId_, bookmarksNote_, setsNote_, privacy_,
                          bookmarksResult_, setsResult_})
        applyStyle(label, description);
    // The cast gives the list a single element type, which the compiler cannot deduce from a mix
    // of label classes.
    for (QLabel* label : {static_cast<QLabel*>(memberName_), bookmarksTitle_, setsTitle_,
                          bookmarksResultTitle_, setsResultTitle_})
        applyStyle(label, item);
    applyStyle(statusLabel_, body.withColor(appTheme.scheme().onSurfaceVariant));
    applyStyle(resultTitle_, bold);
    applyStyle(errorLabel_, body.withColor(appTheme.scheme().error));
    // The icon has no field of its own and is found by its object name, so that name must match
    // the constructor's. It is drawn anew each time to take the current theme colour and pixel
    // ratio.
    if (auto* icon = findChild<QLabel*>(QStringLiteral("thesession-member-icon"));
        icon != nullptr && theme::AppIcons::registered()) {
        icon->setPixmap(theme::AppIcons::pixmap(
            theme::AppIcon::account, 24, QColor::fromRgba(appTheme.scheme().onSurfaceVariant),
            devicePixelRatioF()));
    }

    fieldNote_->setText(l10n::tr(u"也可以粘贴完整的 The Session 用户页面链接。"));
    check_->setText(l10n::tr(u"检查用户"));
    change_->setText(l10n::tr(u"更换用户"));
    bookmarksTitle_->setText(l10n::tr(u"收藏的具体版本"));
    bookmarksNote_->setText(l10n::tr(u"导入到我的曲子，并保留具体版本。"));
    // The box has no text of its own, since its title is a separate label, so a screen reader
    // needs this name. It is read from the title and must be set after it.
    bookmarks_->setAccessibleName(bookmarksTitle_->text());
    setsTitle_->setText(QString::fromLatin1(kTuneSetsLabel));
    setsNote_->setText(l10n::tr(u"导入为 ReelVane 组曲。"));
    sets_->setAccessibleName(setsTitle_->text());
    resultTitle_->setText(l10n::tr(u"导入完成"));
    bookmarksResultTitle_->setText(l10n::tr(u"收藏"));
    setsResultTitle_->setText(QString::fromLatin1(kTuneSetsLabel));
    unmatched_->setText(l10n::tr(u"查看未匹配项目"));
    showFavorites_->setText(l10n::tr(u"查看我的曲子"));
    showSets_->setText(l10n::tr(u"查看组曲"));
    privacy_->setText(l10n::tr(
        u"ReelVane 不需要您的 The Session 密码。数据来自公开的只读页面，只会在您主动导入或同步时联网。"));
    back_->setText(l10n::tr(u"返回"));
    cancel_->setText(l10n::tr(u"取消"));
}

// Derives the widgets' state from the fields alone and changes none of them, so calling it once
// too often does no harm.
void TheSessionImportPage::refresh() {
    const bool hasMember = member_.has_value();
    // Once a member is chosen the field is locked, so the id in it cannot drift from the member
    // shown; changeMember() opens it again.
    field_->setEnabled(!busy_ && !hasMember);
    check_->setVisible(!hasMember);
    check_->setEnabled(!busy_);

    memberBox_->setVisible(hasMember);
    if (hasMember) {
        memberName_->setFullText(member_->name());
        memberId_->setText(QString::fromLatin1(kMemberIdLabel) + QStringLiteral(": ") + member_->id());
        // The button offers a sync only for the member already stored. With "12345" stored,
        // checking "12345" gives "同步" and checking another id gives "开始导入".
        const std::optional<QString>& storedId = state_.collections().memberId;
        start_->setText(storedId && *storedId == member_->id() ? l10n::tr(u"同步")
                                                               : l10n::tr(u"开始导入"));
    }
    change_->setEnabled(!busy_);
    bookmarks_->setEnabled(!busy_);
    sets_->setEnabled(!busy_);
    // The fields are the truth and the boxes follow them. Setting an unchanged value emits no
    // signal.
    bookmarks_->setChecked(importBookmarks_);
    sets_->setChecked(importSets_);
    // With both choices off there is nothing to fetch, so the start stays disabled, in line with
    // the test in import().
    start_->setEnabled(!busy_ && (importBookmarks_ || importSets_));

    busyBox_->setVisible(busy_);
    cancel_->setVisible(busy_ && !applying_);
    statusLabel_->setText(status_.value_or(QString()));

    errorLabel_->setVisible(error_.has_value());
    // Translated at display time from the stored source text, so a language change reaches an
    // error already on screen.
    errorLabel_->setText(error_ ? l10n::tr(*error_) : QString());

    resultBox_->setVisible(result_.has_value());
    if (result_) {
        const TheSessionImportResult& r = *result_;
        bookmarksResult_->setText(resultLine(r.bookmarksFound(), r.bookmarksAdded(),
                                             r.bookmarksAlreadyFavorites(),
                                             static_cast<int>(r.unmatchedBookmarks().size())));
        setsResult_->setText(resultLine(r.setsFound(), r.setsAdded(), r.setsAlreadyImported(),
                                        static_cast<int>(r.unmatchedSets().size())));
        // Offered as soon as either list has an item, since the dialog receives the whole result.
        unmatched_->setVisible(!r.unmatchedBookmarks().empty() || !r.unmatchedSets().empty());
        // "Import complete" over an import that added nothing would claim what did not happen.
        resultTitle_->setText(r.bookmarksAdded() + r.setsAdded() > 0
                                  ? l10n::tr(u"导入完成")
                                  : l10n::tr(u"没有导入新的内容"));
    }
    // While busy the way out is to cancel first; during the local import neither button is
    // available until it ends.
    back_->setEnabled(!busy_);
}

// Repeats the order of the constructor, because applyTexts() puts back the default result title.
// It sets palettes on the labels, not on the page, so it does not bring the same event back here.
void TheSessionImportPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        applyTexts();
        refresh();
    }
}

}  // namespace reelvane::thesession_import
