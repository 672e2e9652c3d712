/*
 * Shows the entries of one saved set as numbered rows and starts practice, player, preview and
 * version changes from them. Each change of the state leads to `refresh`, which takes over the
 * saved copy with the same identifier and rebuilds the rows only if their visible content differs.
 * The actions are asynchronous, so they hold the sheet or its context through a guarded pointer
 * and test it again after waiting. A version change is written to the state's collections, not to
 * the sheet's own copy.
 */
#include "features/set_builder/presentation/contents/set_contents_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_style.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/menus/trailing_menu_touch_target.h"
#include "core/widgets/routes/adaptive_sheet.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "core/widgets/tune_rows/learning_marked_tune_title.h"
#include "features/library/presentation/score_preview/tune_score_preview.h"
#include "features/set_builder/presentation/collection_dialogs.h"
#include "features/set_builder/presentation/contents/contents_sheet_parts.h"
#include "features/set_builder/presentation/contents/version_row.h"

namespace reelvane::set_builder {

using library::Tune;

namespace {

constexpr int kContentsInset = 14;
// Serves as the row's minimum height and as the size given to the menu's touch target, so both
// change together.
constexpr int kRowHeight = 62;
constexpr int kMenuShift = 20;

// Numbers start at 1 for the reader: index 0 gives "1. " before the title.
QString entryTitle(int index, const Tune& tune) {
    return QString::number(index + 1) + QStringLiteral(". ") +
           l10n::AppLocalizations::current().tuneTitle(tune);
}

/// The subtitle's parts: before the key, the key, after it.
struct Subtitle {
    // Kept in three pieces so that `buildRows` can colour the key alone. A missing tune fills only
    // this one.
    QString head;
    QString key;
    QString tail;
    QString plain() const { return head + key + tail; }
};

// Joins repeats, rhythm and key with dots. The tempo follows only in a set of mixed tempo, where
// it can differ from tune to tune. For a missing tune the notice replaces everything, and the
// empty key then makes `buildRows` choose plain text.
Subtitle entrySubtitle(const TradSet& set, const SetEntry& entry) {
    const Tune& tune = entry.tune();
    if (tune.isMissing()) return {l10n::tr(u"需要更新曲库"), {}, {}};
    const QString rhythm = library::canonicalTuneRhythm(tune.rhythm());
    Subtitle subtitle;
    subtitle.head = l10n::AppLocalizations::current().repeats(entry.repeats()) +
                    QStringLiteral("·") + (rhythm.isEmpty() ? QString() : l10n::tr(rhythm)) +
                    QStringLiteral("·");
    subtitle.key = library::compactTuneKey(tune.key());
    if (set.isMixedTempo()) {
        subtitle.tail = QStringLiteral("·") + set.bpmLabelFor(tune) + QStringLiteral(" BPM");
    }
    return subtitle;
}

}  // namespace

SetContentsSheet::SetContentsSheet(state::AppState& state, SavedTradSet set,
                                   TunePracticeAction tunePractice, SetAction setAction,
                                   widgets::RouteHandle<bool> handle, QWidget* parent)
    : QWidget(parent),
      state_(state),
      set_(std::move(set)),
      tunePractice_(std::move(tunePractice)),
      setAction_(std::move(setAction)),
      handle_(std::move(handle)) {
    setObjectName(QStringLiteral("set-contents-sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kContentsInset, 0, kContentsInset, kContentsInset);
    column->setSpacing(0);

    // The title above its two buttons, as the play-list contents sheet has them, so that both
    // buttons keep their whole labels in a narrow window.
    auto* headingRow = new QWidget(this);
    auto* headingColumn = new QVBoxLayout(headingRow);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(8);
    title_ = contentsSheetTitle(l10n::tr(u"组曲内容"), QStringLiteral("set-contents-title"),
                                headingRow);
    headingColumn->addWidget(title_);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    practice_ = new QPushButton(l10n::tr(u"开始练习"), headingRow);
    practice_->setObjectName(QStringLiteral("set-contents-practice"));
    theme::AppStyle::setButtonVariant(practice_, theme::ButtonVariant::filled);
    heading->addWidget(practice_);
    player_ = new QPushButton(l10n::tr(u"加入播放器"), headingRow);
    player_->setObjectName(QStringLiteral("set-contents-add-to-player"));
    theme::AppStyle::setButtonVariant(player_, theme::ButtonVariant::filled);
    heading->addWidget(player_);
    heading->addStretch(1);
    headingColumn->addLayout(heading);
    // Both buttons run the same set action and differ only in the playback scene requested before
    // it. The returned future is dropped, since the flow carries on by itself.
    connect(practice_, &QPushButton::clicked, this,
            [this] { (void)runSetAction(playback::MainMode::practice); });
    connect(player_, &QPushButton::clicked, this,
            [this] { (void)runSetAction(playback::MainMode::player); });
    column->addWidget(new widgets::SheetHeading(headingRow, this));
    column->addSpacing(3);

    name_ = contentsSheetName(QStringLiteral("set-contents-name"), 4, this);
    column->addWidget(name_);
    column->addSpacing(7);

    empty_ = new QLabel(l10n::tr(u"这个组曲还没有曲子"), this);
    empty_->setObjectName(QStringLiteral("set-contents-empty"));
    empty_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_, 1);

    body_ = new QWidget;
    body_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(body_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    frame_ = contentsListFrame(body_, QStringLiteral("set-contents-scroll"), this);
    column->addWidget(frame_);
    // The frame stops at its rows' height, so this takes the room left below and keeps the list at
    // the top. Its stretch of 0 leaves that room to the empty text, whose stretch is 1, when the
    // set has no entries.
    column->addStretch(0);

    connect(&state_, &state::AppState::changed, this, [this] { refresh(); });
    // Comes last because it uses the name, the empty text, the frame and the rows' layout created
    // above.
    refresh();
}

// A sheet can be closed while its object still exists, so a flow that has waited checks this as
// well as its pointer.
bool SetContentsSheet::shown() const { return routeShown(handle_.route()); }

void SetContentsSheet::refresh() {
    // Looks the set up by identifier on every change. If it is no longer among the saved sets, the
    // last copy stays and the sheet keeps showing it.
    for (const SavedTradSet& saved : state_.collections().savedSets) {
        if (saved.id() == set_.id()) {
            set_ = saved;
            break;
        }
    }
    name_->setText(set_.set().name());
    const bool hasEntries = !set_.set().entries().empty();
    empty_->setVisible(!hasEntries);
    frame_->setVisible(hasEntries);
    // The rows are built again only when what they show changed, so an open row menu stays.
    QString signature = set_.set().isMixedTempo() ? QStringLiteral("mixed") : QString();
    const auto& entries = set_.set().entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Tune& tune = entries[i].tune();
        const auto level = state_.favorites().favoriteLearningMarkFor(tune);
        // Each entry adds its identifier, tune, title, subtitle and learning mark, with "-" for no
        // mark. A second entry with mark 2 adds something like "|e2/t7/2. Title/subtitle/2", so a
        // renamed tune, a moved entry or a new mark each give a different text.
        signature += QStringLiteral("|") + set_.set().stableEntryId(static_cast<int>(i)) +
                     QStringLiteral("/") + tune.id() + QStringLiteral("/") +
                     entryTitle(static_cast<int>(i), tune) + QStringLiteral("/") +
                     entrySubtitle(set_.set(), entries[i]).plain() + QStringLiteral("/") +
                     (level ? QString::number(static_cast<int>(*level)) : QStringLiteral("-"));
    }
    // On the first call the stored signature is empty, so a set with entries is built. An empty
    // set of uniform tempo matches it with zero rows and has nothing to build.
    if (signature == signature_ && rows_.size() == entries.size()) return;
    signature_ = signature;
    buildRows();
    // New rows can change the height the sheet asks for, so the surrounding layout has to query
    // `sizeHint` again.
    updateGeometry();
}

// Replaces all rows from the current set. The old row widgets are deleted later and not at once,
// so that a rebuild started from a row's own handler does not destroy that row while it is
// running. The layout's items are deleted separately, because deleting an item does not delete its
// widget.
void SetContentsSheet::buildRows() {
    for (TappableRow* row : rows_) row->deleteLater();
    rows_.clear();
    subtitles_.clear();
    titles_.clear();
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) delete item;
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const TradSet& set = set_.set();
    const auto& entries = set.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int index = static_cast<int>(i);
        const Tune& tune = entries[i].tune();
        // Names the row's parts by the entry's identifier, not by its position, since the same
        // tune can occur in a set more than once.
        const QString entryId = set.stableEntryId(index);
        auto* row = new TappableRow(body_);
        row->setObjectName(QStringLiteral("set-content-entry-") + entryId);
        row->setMinimumHeight(kRowHeight);
        // The last row gets no divider.
        row->setDivider(i + 1 < entries.size());
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 6, kMenuShift, 6);
        layout->setSpacing(4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        widgets::LearningMarkedTuneTitlePainter titlePaint;
        titlePaint.text = entryTitle(index, tune);
        titlePaint.learningLevel = state_.favorites().favoriteLearningMarkFor(tune);
        titlePaint.style = theme.text().bodyMedium.withSize(13).withColor(theme.scheme().onSurface);
        titlePaint.maxLines = 4;
        auto* title = new widgets::LearningMarkedTuneTitle(
            titlePaint, QStringLiteral("set-content-entry-title-") + entryId, row);
        title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        texts->addLayout(entryTitleLine(title, tune.isMissing(), QStringLiteral("set-content-entry-missing-") + entryId, row));
        const Subtitle subtitle = entrySubtitle(set, entries[i]);
        auto* details = new QLabel(row);
        details->setObjectName(QStringLiteral("set-content-entry-details-") + entryId);
        QFont detailsFont = theme.text().bodySmall.font();
        details->setFont(detailsFont);
        QPalette palette = details->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme().onSurfaceVariant));
        details->setPalette(palette);
        // The label's text has no say in the row's width, so a long subtitle cannot push the sheet
        // wider than its window.
        details->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The key is coloured only for a tune that has a source version and a key to show;
        // everything else stays plain text.
        if (tune.sourceVersionId() && !subtitle.key.isEmpty()) {
            const QColor key =
                QColor::fromRgba(theme::TransposedTuneStyle::keyColor(theme.brightness()));
            details->setTextFormat(Qt::RichText);
            // Rich text would interpret special characters, so all three pieces are escaped. The
            // placeholders are filled in the middle piece alone and in a single call, so a percent
            // sign in the head, key or tail is left as it is.
            details->setText(subtitle.head.toHtmlEscaped() +
                             QStringLiteral("<span style=\"color:%1\">%2</span>")
                                 .arg(key.name(), subtitle.key.toHtmlEscaped()) +
                             subtitle.tail.toHtmlEscaped());
        } else {
            details->setTextFormat(Qt::PlainText);
            details->setText(subtitle.plain());
        }
        texts->addWidget(details);
        layout->addLayout(texts, 1);

        widgets::PopupMenuOptions menuOptions;
        menuOptions.child = new widgets::TrailingMenuTouchTarget(kRowHeight);
        menuOptions.padding = QMargins(0, 0, 0, 0);
        menuOptions.tooltip = l10n::tr(u"更换版本");
        // Both the menu and the tap handler use this guarded pointer, so a call that arrives after
        // the sheet is gone does nothing.
        QPointer<SetContentsSheet> self(this);
        auto* menu = new widgets::AppPopupMenuButton<QString>(
            [] {
                widgets::MenuEntry<QString> change;
                // The handler below compares with this value, so the two have to stay equal.
                change.value = QStringLiteral("version");
                change.text = l10n::tr(u"更换版本");
                change.objectName = QStringLiteral("set-content-entry-version");
                return std::vector<widgets::MenuEntry<QString>>{change};
            },
            [self, index](const QString& value) {
                if (self != nullptr && value == u"version") (void)self->changeVersion(index);
            },
            menuOptions, row);
        menu->setObjectName(QStringLiteral("set-content-entry-actions-") + entryId);
        layout->addWidget(menu, 0, Qt::AlignVCenter);

        // A missing tune has no score to preview, so its row ignores taps. It keeps its menu,
        // through which another version can still be chosen.
        if (!tune.isMissing()) {
            // Capturing the position is enough: an entry that moves changes the signature, and the
            // rebuilt rows capture their new positions.
            row->setOnTap([self, index] {
                if (self != nullptr) (void)self->previewEntry(index);
            });
        }
        rowsLayout_->addWidget(row);
        rows_.push_back(row);
        subtitles_.push_back(details);
        titles_.push_back(titlePaint.text);
    }
}

// Reads the title stored at the last build. `row` is not checked and must be between 0 and the
// number of rows less one.
QString SetContentsSheet::rowTitle(int row) const { return titles_[static_cast<std::size_t>(row)]; }

// Computed anew from the current set and not read from the label, so it is plain text even where
// the label holds coloured markup. `row` must be a valid entry index.
QString SetContentsSheet::rowSubtitle(int row) const {
    return entrySubtitle(set_.set(), set_.set().entries()[static_cast<std::size_t>(row)]).plain();
}

QSize SetContentsSheet::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    const QWidget* top = window();
    // Until the sheet sits inside a window there is no height to take a share of, so the layout's
    // own hint stands.
    if (top == nullptr || top == this) return hint;
    // In portrait the sheet takes what its rows need, between 0.72 and 0.96 of the window.
    const int available = top->height();
    // In a window 1000 px high the bounds are 720 - 48 = 672 and 960 - 48 = 912: a hint of 500
    // becomes 672, one of 800 stays. In a very low window both could turn negative, so they are
    // held at 0 or above, which also keeps the lower bound from passing the upper one.
    const int low = static_cast<int>(std::lround(0.72 * available)) - 48;
    const int high = static_cast<int>(std::lround(0.96 * available)) - 48;
    hint.setHeight(std::clamp(hint.height(), std::max(0, low), std::max(0, high)));
    return hint;
}

concurrency::UiTask<void> runSheetSetAction(QPointer<SetContentsSheet> self,
                                            playback::MainMode mode) {
    // Taken before the first wait, while the sheet is certain to exist; the caller has to pass a
    // live sheet.
    state::AppState& state = self->state_;
    const bool granted = co_await state.scene().requestPlaybackScene(mode);
    // The request can take a while. A refusal, a destroyed sheet or one closed in the meantime all
    // end the flow before the set action runs.
    if (!granted || self == nullptr || !self->shown()) co_return;
    // The set is read only now, so the action gets the copy `refresh` stored last, not the one
    // from the moment of the click.
    if (self->setAction_) co_await self->setAction_(self, self->set_);
}

QFuture<void> SetContentsSheet::runSetAction(playback::MainMode mode) {
    return runSheetSetAction(QPointer<SetContentsSheet>(this), mode);
}

QFuture<void> SetContentsSheet::previewEntry(int row) {
    const auto& entries = set_.set().entries();
    // An index outside the entries gives a finished future, so callers can wait on it like any
    // other.
    if (row < 0 || row >= static_cast<int>(entries.size())) return QtFuture::makeReadyFuture();
    const Tune tune = entries[static_cast<std::size_t>(row)].tune();
    if (tune.isMissing()) return QtFuture::makeReadyFuture();
    QPointer<SetContentsSheet> self(this);
    library::TunePreviewOptions options;
    // Without a practice action the option stays unset.
    if (tunePractice_) {
        // Passes on the tune the preview hands over, not the row's. The sheet can go away while
        // the preview is open, so the pointer is tested on each call.
        options.onPractice = [self](const Tune& shown) -> QFuture<void> {
            if (self == nullptr || !self->tunePractice_) return QtFuture::makeReadyFuture();
            return self->tunePractice_(self, shown);
        };
    }
    return library::showTuneScorePreview(this, state_, tune, std::move(options));
}

QFuture<void> SetContentsSheet::changeVersion(int row) {
    const auto& entries = set_.set().entries();
    if (row < 0 || row >= static_cast<int>(entries.size())) return QtFuture::makeReadyFuture();
    // The position is turned into the entry's identifier right away, so entries that move while
    // the flow waits cannot redirect the change to another tune.
    return replaceSavedSetEntryVersion(this, state_, set_, set_.set().stableEntryId(row));
}

namespace {

// Owns its copy of the set, so `value` stays valid across the waits even if the sheet takes over a
// newer set. An identifier that is not in the set ends the flow without a change.
concurrency::UiTask<void> runReplaceVersion(QPointer<QWidget> context, state::AppState& state,
                                            SavedTradSet set, QString entryId) {
    const TradSet& value = set.set();
    const auto ids = value.stableEntryIds();
    const auto at = std::find(ids.begin(), ids.end(), entryId);
    if (at == ids.end()) co_return;
    // Identifiers and entries run in the same order: a match on the third identifier picks the
    // entry at index 2.
    const SetEntry entry = value.entries()[static_cast<std::size_t>(at - ids.begin())];
    // With a single version there is nothing to switch to, so a running practice is not
    // interrupted; the picker still opens.
    if (state.library().versionsFor(entry.tune()).size() > 1) {
        // Only the set's identifier is passed, so a lock on a play list is not considered here.
        const bool go = co_await confirmEndPracticeForCollectionEditing(
            context, state, set.id(), std::nullopt, QStringLiteral("更换版本"));
        if (!go) co_return;
    }
    if (context == nullptr) co_return;
    const std::optional<Tune> tune = co_await pickSetEntryVersion(context, entry, state);
    // No tune returned means no change is made.
    if (!tune || context == nullptr) co_return;
    // Names the set and the entry by identifier and does not hand back the copy taken at the
    // start.
    state.collections().replaceSavedSetEntryVersion(set.id(), entryId, *tune);
}

}  // namespace

QFuture<void> replaceSavedSetEntryVersion(QWidget* context, state::AppState& state,
                                          const SavedTradSet& set, const QString& entryId) {
    return runReplaceVersion(QPointer<QWidget>(context), state, set, entryId);
}

namespace {

concurrency::UiTask<void> runContentsSheet(QPointer<QWidget> context, state::AppState& state,
                                           SavedTradSet set, TunePracticeAction tunePractice,
                                           SetAction setAction) {
    widgets::AdaptiveSheetOptions options;
    options.backgroundColor = QColor::fromRgba(theme::AppTheme::of(context).scheme().surface);
    options.useSafeArea = true;
    co_await widgets::showAdaptiveBottomSheet<bool>(
        context, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                     [&](widgets::RouteHandle<bool> handle) -> QWidget* {
                         // The builder captures by reference. That holds because the set and both
                         // actions live in the coroutine, which stays suspended until the sheet's
                         // route has finished.
                         return new SetContentsSheet(state, set, tunePractice, setAction,
                                                     std::move(handle));
                     }),
        options);
}

}  // namespace

// Copies the set and moves the actions into the coroutine, so the caller's own objects may go away
// once this returns; `state` must remain.
QFuture<void> showSetContentsSheet(QWidget* context, const SavedTradSet& set,
                                   TunePracticeAction tunePractice, SetAction setAction,
                                   state::AppState& state) {
    return runContentsSheet(QPointer<QWidget>(context), state, set, std::move(tunePractice),
                            std::move(setAction));
}

}  // namespace reelvane::set_builder
