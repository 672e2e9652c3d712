/*
 * Lists the catalogue versions of one set entry's tune and hands back the one the user confirms.
 * pickSetEntryVersion starts a coroutine that ends early with a message when there is at most one
 * version, and otherwise opens the sheet and waits for its result. In the sheet, a row's button
 * and the score preview both lead to confirmVersion, which closes the route with the tune only
 * after a yes. The sheet's versions, rows and buttons sit in parallel vectors filled once by the
 * constructor, so one row number indexes all three. Nothing here alters the saved set; that is
 * left to whoever receives the tune.
 */
#include "features/set_builder/presentation/contents/set_entry_version_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/adaptive_sheet.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "core/widgets/tune_rows/tune_leading_badge.h"
#include "core/widgets/tune_rows/tune_row_extents.h"
#include "core/widgets/tune_rows/tune_two_line_text.h"
#include "features/library/presentation/score_preview/tune_score_preview.h"
#include "features/set_builder/presentation/collection_dialogs.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/contents/version_row.h"

namespace reelvane::set_builder {

using library::Tune;

namespace {

constexpr int kVersionsInset = 14;

// An empty canonical rhythm skips the translation lookup. The constructor and refresh both build
// the text here, so a row reads the same before and after a state change.
QString versionDetails(const Tune& tune) {
    const QString rhythm = library::canonicalTuneRhythm(tune.rhythm());
    return (rhythm.isEmpty() ? QString() : l10n::tr(rhythm)) + QStringLiteral("·") +
           tune.meter() + QStringLiteral("·") + library::compactTuneKey(tune.key());
}

}  // namespace

SetEntryVersionsSheet::SetEntryVersionsSheet(state::AppState& state, SetEntry entry,
                                             widgets::RouteHandle<Tune> handle, QWidget* parent)
    : QWidget(parent), state_(state), entry_(std::move(entry)), handle_(std::move(handle)) {
    setObjectName(QStringLiteral("set-entry-versions-sheet"));
    // The list is taken once and kept, so later state changes restyle the existing rows but never
    // add, drop or reorder any.
    versions_ = state_.library().versionsFor(entry_.tune());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kVersionsInset, 0, kVersionsInset, kVersionsInset);
    column->setSpacing(0);
    column->addWidget(new widgets::SheetHeading(
        contentsSheetTitle(l10n::tr(u"更换版本"), QStringLiteral("set-entry-versions-title"), this), this));
    column->addSpacing(3);
    auto* name = new QLabel(l10n::AppLocalizations::current().tuneTitle(entry_.tune()), this);
    name->setObjectName(QStringLiteral("set-entry-versions-tune"));
    name->setWordWrap(true);
    QFont nameFont = name->font();
    nameFont.setPixelSize(14);
    name->setFont(nameFont);
    // Caps the wrapped name at two lines plus 2 px of slack: a line spacing of 17 gives 36 px.
    name->setMaximumHeight(QFontMetrics(nameFont).lineSpacing() * 2 + 2);
    column->addWidget(name);
    column->addSpacing(7);

    // Created without a parent; setUpContentsScroll gives it to the scroll area, which then owns
    // it.
    auto* body = new QWidget;
    list_ = new QVBoxLayout(body);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    // Rounded to the nearest pixel, not truncated: an extent of 63.6 becomes 64.
    const int extent = static_cast<int>(std::lround(widgets::libraryRowExtentFor()));
    for (std::size_t i = 0; i < versions_.size(); ++i) {
        const Tune& v = versions_[i];
        const int row = static_cast<int>(i);
        auto* line = new TappableRow(body);
        line->setObjectName(QStringLiteral("set-version-preview-") + v.id());
        line->setMinimumHeight(extent);
        // Dividers go between rows, so the last has none: with three versions, rows 0 and 1 get
        // one and row 2 does not.
        line->setDivider(i + 1 < versions_.size());
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(3, 0, 4, 0);
        layout->setSpacing(4);
        auto* badge = new widgets::TuneLeadingBadge(state_.favorites().isFavoriteTune(v),
                                                    state_.library().ratingFor(v), {}, {}, line);
        layout->addWidget(badge);
        widgets::TuneTwoLineTextPainter text;
        // Rows are numbered from 1. The number is filled in before the title is appended, so a
        // percent sign in a title is never taken for a placeholder.
        text.title = l10n::tr(u"版本") + QStringLiteral(" %1 · ").arg(row + 1) + l10n::AppLocalizations::current().tuneTitle(v);
        text.metadata = versionDetails(v);
        if (v.sourceVersionId()) text.transposedKeys = {library::compactTuneKey(v.key())};
        auto* lines = new widgets::TuneTwoLineText(text, line);
        lines->setObjectName(QStringLiteral("set-version-text-") + v.id());
        layout->addWidget(lines, 1);
        // Starts as an empty ring; the refresh at the end of the constructor sets its real state.
        auto* use = new CheckCircleButton(false, line);
        use->setObjectName(QStringLiteral("set-version-use-") + v.id());
        layout->addWidget(use);
        // A missing tune gets no tap handler, which also keeps its row out of the keyboard's focus
        // order.
        if (!v.isMissing()) {
            line->setOnTap([this, row] { (void)previewVersion(row); });
        }
        // The row number is captured, not a reference to the tune; it stays valid because
        // versions_ does not change after construction.
        connect(use, &QAbstractButton::clicked, this, [this, row] {
            (void)confirmVersion(versions_[static_cast<std::size_t>(row)]);
        });
        rows_.push_back(line);
        buttons_.push_back(use);
        list_->addWidget(line);
    }
    // Takes up the spare height, so a short list stays at the top.
    list_->addStretch(1);
    auto* scroll = new QScrollArea;
    setUpContentsScroll(scroll, body, QStringLiteral("set-entry-versions-scroll"));
    column->addWidget(new widgets::CollectionFrame(scroll, this), 1);

    connect(&state_, &state::AppState::changed, this, [this] { refresh(); });
    // Must come after the loop, since refresh reads a row and a button for each version.
    refresh();
}

bool SetEntryVersionsSheet::isCurrent(int row) const {
    const Tune& entryTune = entry_.tune();
    // A transposed copy has its own id but names its source. If the entry holds copy "b" made from
    // version "a", the row of "a" counts as current.
    const QString current = entryTune.sourceVersionId().value_or(entryTune.id());
    return versions_[static_cast<std::size_t>(row)].id() == current;
}

void SetEntryVersionsSheet::refresh() {
    for (std::size_t i = 0; i < versions_.size(); ++i) {
        const Tune& v = versions_[i];
        const bool current = isCurrent(static_cast<int>(i));
        // Stricter than current: the source of a transposed copy is current but not exact, so it
        // is highlighted while its button stays enabled, and the user can go back to the
        // untransposed version.
        const bool exact = v.id() == entry_.tune().id();
        auto* line = static_cast<TappableRow*>(rows_[i]);
        line->setHighlighted(current);
        if (auto* lines = line->findChild<widgets::TuneTwoLineText*>()) {
            widgets::TuneTwoLineTextPainter text = lines->painter();
            // Rebuilt from the tune instead of extending the text on display, so repeated
            // refreshes don't pile up the current-version label.
            text.metadata = versionDetails(v) +
                            (current ? QStringLiteral("·") + l10n::tr(u"当前版本") : QString());
            lines->setText(text);
        }
        if (auto* badge = line->findChild<widgets::TuneLeadingBadge*>()) {
            badge->setState(state_.favorites().isFavoriteTune(v), state_.library().ratingFor(v));
        }
        // Redrawn in place: a replacement button would show at its parent's corner until the
        // row's layout ran again.
        auto* use = static_cast<CheckCircleButton*>(buttons_[i]);
        use->setFilled(current);
        use->setToolTip(exact ? l10n::tr(u"当前版本") : l10n::tr(u"使用此版本"));
        use->setAccessibleName(use->toolTip());
        // Choosing the exact same tune would change nothing, and a missing one can't be used.
        use->setEnabled(!exact && !v.isMissing());
    }
}

QFuture<void> SetEntryVersionsSheet::previewVersion(int row) {
    // Copied because the callback below keeps the tune and may run after the sheet and its
    // versions_ are gone.
    const Tune tune = versions_[static_cast<std::size_t>(row)];
    if (tune.isMissing()) return QtFuture::makeReadyFuture();
    QPointer<SetEntryVersionsSheet> self(this);
    library::TunePreviewOptions options;
    // The preview can outlast this sheet, so the guarded pointer is tested first; a vanished sheet
    // makes the request do nothing.
    options.onReplaceVersion = [self, tune]() -> QFuture<void> {
        if (self == nullptr) return QtFuture::makeReadyFuture();
        return self->confirmVersion(tune);
    };
    return library::showTuneScorePreview(this, state_, tune, std::move(options));
}

// Both parameters are taken by value: the coroutine is suspended while the question is open, and a
// reference passed to confirmVersion could dangle by then.
concurrency::UiTask<void> runConfirmVersion(QPointer<SetEntryVersionsSheet> self, Tune tune) {
    // Read before the first suspension, while the sheet that made the call still exists.
    const state::VersionPosition at = self->state_.library().versionPositionFor(tune);
    CollectionQuestion question;
    question.title = l10n::tr(u"确认更换版本");
    // The message names the chosen version by position and total, so the second of five reads
    // "2/5", followed by its key.
    question.message = l10n::tr(u"确定将组曲中的这首曲目更换为所选版本吗？") +
                       QStringLiteral("\n\n") + l10n::AppLocalizations::current().tuneTitle(tune) + QStringLiteral("\n") +
                       l10n::tr(u"版本") + QStringLiteral(" %1/%2 · ").arg(at.position).arg(at.count) +
                       library::compactTuneKey(tune.key());
    question.confirm = l10n::tr(u"使用此版本");
    question.confirmKey = QStringLiteral("confirm-set-entry-version");
    const bool yes = co_await askCollectionQuestion(self, question);
    // The sheet may have been destroyed or its route closed while the question was open. The null
    // test has to precede the use of handle_, and the route test prevents popping a sheet that is
    // no longer shown.
    if (!yes || self == nullptr || !routeShown(self->handle_.route())) co_return;
    // This result is what runPickVersion is waiting for.
    self->handle_.pop(tune);
}

QFuture<void> SetEntryVersionsSheet::confirmVersion(const Tune& tune) {
    return runConfirmVersion(QPointer<SetEntryVersionsSheet>(this), tune);
}

namespace {

// The entry is held by value in the coroutine, so it lives as long as the sheet is awaited,
// whatever the caller does with its own.
concurrency::UiTask<std::optional<Tune>> runPickVersion(QPointer<QWidget> context,
                                                        state::AppState& state, SetEntry entry) {
    if (context == nullptr) co_return std::nullopt;
    const std::vector<Tune> versions = state.library().versionsFor(entry.tune());
    // With one version or none there is no choice to offer, so a message replaces the sheet and
    // the result is empty.
    if (versions.size() <= 1) {
        co_await showCollectionMessage(context, l10n::tr(u"更换版本"),
                                       l10n::tr(u"当前曲目只有一个版本，无法更换。"),
                                       QStringLiteral("single-version-dialog"));
        co_return std::nullopt;
    }
    if (context == nullptr) co_return std::nullopt;
    widgets::AdaptiveSheetOptions options;
    options.backgroundColor = QColor::fromRgba(theme::AppTheme::of(context).scheme().surface);
    options.heightFraction = widgets::sheetHeightFactor(context, 0.82);
    options.useSafeArea = true;
    // The builder captures state and entry by reference. That holds because this coroutine stays
    // suspended, with entry alive in its frame, until the sheet has closed.
    const std::optional<Tune> picked = co_await widgets::showAdaptiveBottomSheet<Tune>(
        context, std::function<QWidget*(widgets::RouteHandle<Tune>)>(
                     [&state, &entry](widgets::RouteHandle<Tune> handle) -> QWidget* {
                         return new SetEntryVersionsSheet(state, entry, std::move(handle));
                     }),
        options);
    co_return picked;
}

}  // namespace

// The context is wrapped in a guarded pointer so the coroutine can notice its destruction, and the
// entry is copied on the way in.
QFuture<std::optional<Tune>> pickSetEntryVersion(QWidget* context, const SetEntry& entry,
                                                 state::AppState& state) {
    return runPickVersion(QPointer<QWidget>(context), state, entry);
}

}  // namespace reelvane::set_builder
