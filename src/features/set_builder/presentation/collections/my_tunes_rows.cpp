/*
 * Supplies the favourites of the collections page: the level badge, the level filter, the data of
 * a favourite's row and the actions of its menu. A menu choice arrives as a string in
 * handleStarAction, which selects the row and starts a coroutine that branches on that string. A
 * missing level stands for "all" in the badge and the filter. The coroutines hold the tune by
 * value and the page through a QPointer, which they test again after a wait before they use the
 * page. Adding to a set goes through a picker whose answer leads to the set being edited, a new
 * draft or a saved set.
 */
#include "features/set_builder/presentation/collections/my_tunes_rows.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "core/widgets/controls/app_icon_view.h"
#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/playback/main_mode.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/app_dropdown_button.h"
#include "core/widgets/routes/option_sheet.h"
#include "core/widgets/tune_rows/tune_row_extents.h"
#include "features/export/presentation/music_export_sheet.h"
#include "features/library/presentation/score_preview/tune_score_preview.h"
#include "features/library/presentation/tune_label_texts.h"
#include "features/set_builder/presentation/collection_dialogs.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/collections/collection_actions.h"
#include "features/set_builder/presentation/collections/collection_list_model.h"
#include "features/set_builder/presentation/collections/set_builder_page.h"
#include "features/set_builder/presentation/contents/version_row.h"

namespace reelvane::set_builder {

using library::FavoriteLearningLevel;
using library::Tune;
using playback::MainMode;

namespace {

using StarPage = QPointer<SetBuilderPage>;

constexpr int kStarItemHeight = 48;
constexpr int kStarLevelRowHeight = 48;

QString levelBadgeText(std::optional<FavoriteLearningLevel> level) {
    return level ? l10n::tr(library::label(*level)) : l10n::tr(u"全部");
}

// The object name is derived from the value, as in "star-action-player", unless a key is given to
// replace it.
widgets::MenuEntry<QString> starItem(const QString& value, QStringView text,
                                 const QString& key = QString()) {
    widgets::MenuEntry<QString> entry;
    entry.value = value;
    entry.text = l10n::tr(text);
    entry.height = kStarItemHeight;
    entry.objectName = key.isEmpty() ? QStringLiteral("star-action-") + value : key;
    return entry;
}

}  // namespace

// The text is painted and not held by a label, so it is also set as the accessible name.
LearningLevelBadge::LearningLevelBadge(std::optional<FavoriteLearningLevel> level, bool fillWidth,
                                       QWidget* parent)
    : QWidget(parent), level_(level), fillWidth_(fillWidth) {
    setSizePolicy(fillWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

QString LearningLevelBadge::text() const { return levelBadgeText(level_); }

// Adds the side padding twice to the text width: a fixed badge whose text is 40 px wide becomes 40
// + 2 × 16 = 72 px wide. A font 16 px high gives 16 × 1.25 + 6 = 26 px. The padding must match the
// one in paintEvent, or the text no longer fits its box.
QSize LearningLevelBadge::sizeHint() const {
    const QFont font = theme::AppTheme::of(this).text().labelLarge.font();
    const QFontMetricsF metrics(font);
    const int side = fillWidth_ ? 12 : 16;
    const int lineHeight = static_cast<int>(std::ceil(metrics.height() * 1.25));
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2 * side,
                 lineHeight + 6);
}

void LearningLevelBadge::paintEvent(QPaintEvent*) {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const theme::ColorScheme& scheme = theme.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A fixed badge paints at its hinted size from the top left even if the layout gives it more
    // room, and is clipped if it gets less.
    const QRect box = fillWidth_ ? rect() : QRect(QPoint(0, 0), sizeHint()).intersected(rect());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(box), 4, 4);
    QColor fill;
    QColor ink;
    if (level_) {
        fill = QColor::fromRgba(widgets::learningLevelColor(*level_));
        ink = Qt::white;
    } else {
        // A value of 0 is a fully transparent colour and would leave the badge without a
        // background, so the surface colour takes its place.
        fill = QColor::fromRgba(scheme.surfaceContainerHighest != 0 ? scheme.surfaceContainerHighest
                                                                     : scheme.surface);
        ink = QColor::fromRgba(scheme.onSurface);
    }
    painter.fillPath(shape, fill);
    painter.setPen(ink);
    painter.setFont(theme.text().labelLarge.font());
    const int side = fillWidth_ ? 12 : 16;
    painter.drawText(box.adjusted(side, 0, -side, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

namespace {


}  // namespace

QWidget* learningLevelOption(std::optional<FavoriteLearningLevel> level, const QString& key,
                             bool fillWidth, QWidget* parent) {
    auto* badge = new LearningLevelBadge(level, fillWidth, parent);
    badge->setObjectName(key);
    return badge;
}

// These strings are the values of the filter's entries, and the dropdown's callback turns them
// back into levels. A level named "all" would be read as no filter.
QString learningOptionName(std::optional<FavoriteLearningLevel> level) {
    return level ? library::name(*level) : QStringLiteral("all");
}

// Builds the caption and the dropdown in one row and hands the dropdown back through button, which
// is written without a test and so must not be null. The box is returned to the caller, which can
// later adjust both through the two functions below.
QWidget* buildLearningFilterControl(std::function<void(std::optional<FavoriteLearningLevel>)> onChosen,
                                    std::optional<FavoriteLearningLevel> current,
                                    widgets::DropdownButtonBase** button, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("favorite-learning-filter-row"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    auto* caption = new QLabel(l10n::tr(u"学习等级筛选"), box);
    caption->setObjectName(QStringLiteral("favorite-learning-filter-caption"));
    caption->setFont(theme::AppTheme::of(box).text().bodyMedium.font());
    row->addWidget(caption, 0, Qt::AlignVCenter);

    std::vector<widgets::MenuEntry<QString>> items;
    // Starts with nullopt, so "all" comes first and the levels follow in the order of
    // kFavoriteLearningLevels.
    std::vector<std::optional<FavoriteLearningLevel>> options{std::nullopt};
    for (FavoriteLearningLevel level : library::kFavoriteLearningLevels) options.emplace_back(level);
    QStringList labels;
    for (const auto& option : options) {
        widgets::MenuEntry<QString> entry;
        entry.value = learningOptionName(option);
        entry.text = levelBadgeText(option);
        entry.objectName = QStringLiteral("favorite-filter-") + learningOptionName(option);
        // The entry holds a function that makes the badge, not a badge. The option is captured by
        // value because the loop variable is gone by the time the menu needs it.
        entry.widget = [option]() -> QWidget* {
            return learningLevelOption(option, QStringLiteral("favorite-filter-badge-") +
                                                   learningOptionName(option));
        };
        items.push_back(std::move(entry));
        // Appended in step with items, so that label and entry share one index.
        labels.append(levelBadgeText(option));
    }
    widgets::DropdownOptions options_;
    options_.isDense = true;
    options_.allowTextScaleDown = false;
    options_.compactMenuItems = true;
    options_.style = theme::AppTheme::of(box).text().labelLarge;
    options_.selectedItemLabels = labels;
    options_.padding = QMargins(12, 0, 8, 0);
    options_.boxed = true;
    auto* dropdown = new widgets::AppDropdownButton<QString>(
        std::move(items), learningOptionName(current),
        [onChosen](std::optional<QString> value) {
            // Nothing is reported without a value or without a receiver.
            if (!value || !onChosen) return;
            if (*value == u"all") {
                onChosen(std::nullopt);
                return;
            }
            // Compares names to find the level again; a string that matches none reports nothing.
            for (FavoriteLearningLevel level : library::kFavoriteLearningLevels) {
                if (library::name(level) == *value) onChosen(level);
            }
        },
        options_, box);
    dropdown->setObjectName(QStringLiteral("favorite-learning-filter"));
    dropdown->setMinimumWidth(120);
    dropdown->setAccessibleName(caption->text());
    auto* frame = new QWidget(box);
    frame->setObjectName(QStringLiteral("favorite-learning-filter-box"));
    frame->setMinimumHeight(40);
    auto* inside = new QHBoxLayout(frame);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(dropdown);
    dropdown->setParent(frame);
    row->addWidget(frame, 0, Qt::AlignVCenter);
    *button = dropdown;
    return box;
}

// The cast is unchecked, so the button must be the one buildLearningFilterControl handed out. Null
// is accepted and ignored.
void refreshLearningFilterControl(widgets::DropdownButtonBase* button,
                                  std::optional<FavoriteLearningLevel> current) {
    auto* dropdown = static_cast<widgets::AppDropdownButton<QString>*>(button);
    if (dropdown != nullptr) dropdown->setValue(learningOptionName(current));
}

// Drops the 6 px top margin when the control shares a line with other content. A box without a
// horizontal layout is left as it is.
void setLearningFilterInline(QWidget* box, bool inlineForm) {
    if (auto* row = qobject_cast<QHBoxLayout*>(box->layout())) {
        row->setContentsMargins(0, inlineForm ? 0 : 6, 0, 0);
    }
}

// Joins version, rhythm, key and source with "·". A tune at position 2 of 3 begins with the word
// for version followed by " 2/3".
QString favoriteMetadata(state::AppState& state, const Tune& tune) {
    const state::VersionPosition position = state.library().versionPositionFor(tune);
    return l10n::tr(u"版本") + QStringLiteral(" %1/%2").arg(position.position).arg(position.count) +
           QStringLiteral("·") + library::rhythmLabel(tune.rhythm()) + QStringLiteral("·") +
           library::compactTuneKey(tune.key()) + QStringLiteral("·") +
           library::sourceLabel(tune.source());
}

// --- The page's My tunes parts ----------------------------------------------------------

CollectionRow SetBuilderPage::starRow(const Tune& tune) const {
    // The id is the tune's id, the same value handleStarAction passes to select, so selection and
    // row refer to the same thing.
    CollectionRow row;
    row.id = tune.id();
    row.key = QStringLiteral("star-row-") + tune.id();
    row.title = tune.title();
    row.subtitle = favoriteMetadata(state_, tune);
    // A tune with a source version id gets its key listed as transposed; for other tunes the list
    // stays empty.
    if (tune.sourceVersionId()) row.transposedKeys = QStringList{library::compactTuneKey(tune.key())};
    row.current = state_.practice().isPracticeTuneSelected(tune);
    row.rating = state_.library().ratingFor(tune);
    row.level = state_.favorites().favoriteLearningMarkFor(tune);
    return row;
}

// The values are matched literally in runStarAction, so an entry renamed here must be renamed
// there too, or choosing it does nothing useful. The level entry passes an object name of its own
// in place of the derived one.
std::vector<widgets::MenuEntry<QString>> SetBuilderPage::starActionItems() const {
    return {starItem(QStringLiteral("player-now"), u"立即播放"),
            starItem(QStringLiteral("player"), u"加入播放器"),
            starItem(QStringLiteral("practice"), u"开始练习"),
            starItem(QStringLiteral("add"), u"加入组曲"),
            starItem(QStringLiteral("export-mp3"), u"导出"),
            starItem(QStringLiteral("learning-level"), u"学习等级",
                 QStringLiteral("favorite-learning-level-action")),
            starItem(QStringLiteral("remove"), u"取消收藏")};
}

namespace {

// The page must exist at the call, because its state is read before the first wait. A value that
// matches no branch ends without an action.
concurrency::UiTask<void> runStarAction(StarPage self, Tune tune, QString value) {
    state::AppState& state = self->state();
    // The prefix covers both "player" and "player-now". These and "practice" need a playback scene
    // first, and a refusal ends the action; the other choices go straight on.
    if (value == u"practice" || value.startsWith(u"player")) {
        const MainMode mode = value == u"practice" ? MainMode::practice : MainMode::player;
        const bool granted = co_await state.scene().requestPlaybackScene(mode);
        if (!granted) co_return;
    }
    // The scene request may have outlived the page, and the branches below use it for dialogs and
    // as a parent.
    if (self == nullptr) co_return;
    if (value == u"practice") {
        // The practice page is shown before the tune is started, here as well as for "player-now";
        // plain "player" adds the tune without changing the page.
        showPracticePage(state);
        co_await state.practice().practiceTune(tune);
    } else if (value == u"add") {
        (void)self->addToSet(tune);
    } else if (value == u"player-now") {
        showPracticePage(state);
        co_await playTuneNow(state, tune);
    } else if (value == u"export-mp3") {
        // The export works on a set, so the single tune is wrapped in one first.
        const TradSet single = state.collections().singleTuneForExport(tune);
        co_await exports::showMusicExport(self, state, single, false);
    } else if (value == u"player") {
        co_await state.player().addTuneToPlayer(tune);
    } else if (value == u"learning-level") {
        co_await self->chooseLearningLevel(tune);
    } else if (value == u"remove") {
        // This is a toggle: it removes the tune because the menu belongs to a favourite, and would
        // add one that is not.
        state.favorites().toggleFavorite(tune);
    }
}

// Shows one row per level and stores the one tapped. The level travels as an int through the
// sheet's result and is cast back at the end.
concurrency::UiTask<void> runChooseLevel(StarPage self, Tune tune) {
    state::AppState& state = self->state();
    // Read once before the sheet opens, so the check mark shows the level at that moment.
    const FavoriteLearningLevel current = state.favorites().favoriteLearningLevelFor(tune);
    const std::function<QWidget*(widgets::RouteHandle<int>)> builder =
        [current](widgets::RouteHandle<int> handle) -> QWidget* {
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("favorite-level-sheet"));
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        bool first = true;
        for (FavoriteLearningLevel level : library::kFavoriteLearningLevels) {
            auto* row = new TappableRow(body);
            row->setObjectName(QStringLiteral("favorite-level-") + library::name(level));
            row->setMinimumHeight(kStarLevelRowHeight);
            row->setAccessibleName(l10n::tr(library::label(level)));
            // The divider is added ahead of its row and skipped for the first, so lines appear
            // between rows and not above or below the list.
            if (!first) {
                auto* divider = new QFrame(body);
                divider->setFrameShape(QFrame::HLine);
                divider->setFixedHeight(1);
                divider->setObjectName(QStringLiteral("favorite-level-divider"));
                column->addWidget(divider);
            }
            first = false;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(4, 6, 8, 6);
            layout->addWidget(learningLevelOption(
                                  level, QStringLiteral("favorite-level-badge-") + library::name(level),
                                  false, row),
                              0, Qt::AlignLeft | Qt::AlignVCenter);
            layout->addStretch(1);
            if (level == current) {
                auto* check = new widgets::AppIconView(theme::AppIcon::check, 22,
                                                       widgets::IconInk::primary, row);
                check->setObjectName(QStringLiteral("favorite-level-check"));
                layout->addWidget(check, 0, Qt::AlignVCenter);
            }
            // Both captures are copies, since the tap comes after the loop and the builder have
            // ended.
            row->setOnTap([handle, level] { handle.pop(static_cast<int>(level)); });
            row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            column->addWidget(row);
        }
        column->addStretch(1);
        return body;
    };
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("favorite-level-sheet");
    const std::optional<int> chosen = co_await widgets::showOptionSheet<int>(
        self, l10n::tr(u"学习等级"), builder, options);
    // Closing the sheet without a tap gives no value, and the level stays unchanged.
    if (!chosen || self == nullptr) co_return;
    co_await state.favorites().setFavoriteLearningLevel(tune,
                                                        static_cast<FavoriteLearningLevel>(*chosen));
}

// Opens the set editor on an unsaved draft holding the tune. Nothing is stored until the editor
// returns a set to save, so cancelling leaves no trace in the collections.
concurrency::UiTask<void> runNewSetWithTune(StarPage self, Tune tune) {
    state::AppState& state = self->state();
    // editSet is a replaceable hook that may be empty; calling it unset is ruled out here with an
    // error of its own.
    if (!self->sheets().editSet) throw StateError("The set editor is not part of this build");
    // The count and value form makes a vector of exactly one entry.
    std::vector<SetEntry> entries(1, state::SavedCollections::newSetEntry(tune));
    // The defaults of the draft follow the rhythm of the tune it starts with.
    const TradSet draft =
        untitledSet(state.settings().newSessionDefaultsForRhythm(tune.rhythm()), std::move(entries));
    const std::optional<SetEditResult> result =
        co_await self->sheets().editSet(self, state, draft, std::nullopt);
    if (!result || self == nullptr) co_return;
    // The editor can also end with a wish to browse the library; that returns before saving, so no
    // set is created on this path.
    if (result->browseLibrary()) {
        self->browseLibrary();
        co_return;
    }
    // Saving comes first because queueing needs the id it returns.
    const QString id = state.collections().saveSetValue(result->set());
    if (result->addToPlayer()) {
        co_await queueSavedSet(state, id, true, false);
    }
}

// The picker answers with the id of a saved set or with one of two markers, kEditingSetChoice and
// kNewChoice. Both markers must be tested before the answer is used as an id.
concurrency::UiTask<void> runAddTuneToSet(StarPage self, Tune tune) {
    state::AppState& state = self->state();
    const std::optional<QString> picked = co_await pickSet(self, state);
    if (!picked || self == nullptr) co_return;
    if (*picked == kEditingSetChoice) {
        const int added =
            co_await state.setEditing().addTunesToActiveSetEditor(std::vector<Tune>(1, tune));
        if (self == nullptr) co_return;
        // The editor reports how many tunes it took. With one tune offered that means 1 for
        // success, and 0 leads to the limit notice.
        if (added > 0) {
            self->notify(l10n::tr(u"已加入正在编辑的组曲"));
        } else {
            self->showSetLimit();
        }
        co_return;
    }
    if (*picked == kNewChoice) {
        // Waiting here makes the future of addToSet last until the editor for the new set is done.
        co_await runNewSetWithTune(self, tune);
        co_return;
    }
    // A false result is shown to the user as the set limit, like a count of 0 above.
    const bool ok = state.collections().addTunesToSavedSet(*picked, std::vector<Tune>(1, tune));
    if (self == nullptr) co_return;
    if (ok) {
        self->notify(l10n::AppLocalizations::current().addedToSet());
    } else {
        self->showSetLimit();
    }
}

}  // namespace

// Selects the row before the action starts, so the selection stays on this tune even if the scene
// is refused or a dialog is cancelled.
QFuture<void> SetBuilderPage::handleStarAction(const Tune& tune, const QString& value) {
    select(CollectionKind::stars, tune.id());
    return runStarAction(StarPage(this), tune, value);
}

QFuture<void> SetBuilderPage::chooseLearningLevel(const Tune& tune) {
    return runChooseLevel(StarPage(this), tune);
}

QFuture<void> SetBuilderPage::addToSet(const Tune& tune) { return runAddTuneToSet(StarPage(this), tune); }

QFuture<void> SetBuilderPage::showTunePreview(const Tune& tune) {
    QPointer<SetBuilderPage> self(this);
    library::TunePreviewOptions options;
    // The preview may still be open when the page is gone; the callback then answers with a
    // finished future instead of touching the page. Otherwise it shows the practice page first and
    // returns the practice call's future, so the preview can wait for it.
    options.onPractice = [self](const Tune& shown) -> QFuture<void> {
        if (self == nullptr) return QtFuture::makeReadyFuture();
        showPracticePage(self->state());
        return self->state().practice().practiceTune(shown);
    };
    return library::showTuneScorePreview(this, state_, tune, std::move(options));
}

}  // namespace reelvane::set_builder
