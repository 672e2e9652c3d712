/*
 * Lets the user edit an accompaniment setup and hear it one instrument at a time. The page works
 * on a private draft: a control hands over an edited copy, update() stores it, rebuild() pushes it
 * into the widgets, and the settings state then receives it as the current instrumentation draft.
 * Profile renames and new profiles are collected in the page's own list and reach the settings in
 * saveAndExit(), while a confirmed deletion is written straight away. Auditions compile a tune on
 * a worker, keep it for the page's lifetime and play it through the preview player, whose status
 * decides which card shows a stop button. editInstruments() opens the page as a sheet and clears
 * the published draft once the sheet has closed.
 */
#include "features/instruments/presentation/instruments_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/concurrency/background_pool.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/state/collaborators/score_assets_port.h"
#include "core/state/settings/factory_accompaniment.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/stable_slider.h"
#include "core/widgets/dialogs/confirm_action.h"
#include "core/widgets/dialogs/request_name.h"
#include "core/widgets/layout/large_screen_layout.h"
#include "core/widgets/menus/app_dropdown_button.h"
#include "core/widgets/menus/menu_scopes.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/editor_sheet.h"
#include "features/instruments/data/kerry_polka_solo_preview.h"
#include "features/instruments/presentation/ensemble_position_view.h"
#include "features/instruments/presentation/instrument_card.h"
#include "features/instruments/presentation/instrument_performance_options.h"

namespace reelvane::instruments {

using set_builder::AccompanimentProfile;
using set_builder::TradSet;
using state::FactoryAccompaniment;
namespace programs = set_builder::programs;

namespace {

// Height of the profile row; the two buttons at the bottom come out 4 less, at 44.
constexpr int kControlHeight = 48;
constexpr int kTrailingSpace = 48;

// The leads this page can show: the tin whistle has a card with a switch, and noLead is that
// switch turned off. A draft with another lead program is changed to noLead before it is edited.
bool isPageLead(int program) {
    return program == programs::tinWhistle || program == programs::noLead;
}

/// The settings a profile keeps: no entries, no profile link.
TradSet profileSettings(const TradSet& draft) {
    // A profile is shared between sets, so it must carry neither the tunes of the set it was made
    // from nor a link to a profile.
    return draft.copyWith({.entries = std::vector<set_builder::SetEntry>{}, .clearProfile = true});
}

/// An audition tune prepared on a worker: the tune and its compiled map, or why it failed.
struct PreparedTune {
    // When both tune and error are empty, the preparation ran without failing but found no tune.
    // startSolo() relies on telling these two cases apart.
    std::optional<library::Tune> tune;
    QString path;
    score::ScoreSource map;
    std::optional<QString> error;
};

// Runs off the GUI thread, so it touches no page members and works on the library snapshot it is
// given. A std::exception is turned into text here, which lets the continuation test a field
// instead of catching.
PreparedTune prepareOnWorker(const std::shared_ptr<const std::vector<library::Tune>>& tunes,
                             bool supportJig) {
    PreparedTune prepared;
    // The sink writes into the local result, so it must not be called after this function has
    // returned.
    const auto sink = [&prepared](const QString& path, score::ScoreSource map) {
        prepared.path = path;
        prepared.map = std::move(map);
    };
    try {
        if (supportJig) {
            prepared.tune = KerryPolkaSoloPreview::prepareSupportJig(*tunes, sink);
        } else {
            prepared.tune = KerryPolkaSoloPreview::prepareTune(*tunes, sink);
        }
    } catch (const std::exception& error) {
        prepared.error = l10n::AppLocalizations::current().runtimeMessage(error);
    }
    return prepared;
}

// Paused and loading count as busy as well: a solo that is still being loaded already shows stop,
// and pressing its button again cancels it rather than starting a second one.
bool isBusy(playback::PlaybackStatus status) {
    return status == playback::PlaybackStatus::playing ||
           status == playback::PlaybackStatus::paused ||
           status == playback::PlaybackStatus::loading;
}

// The colour goes in through the palette's WindowText role, which is what a QLabel paints its text
// with.
QLabel* styledLabel(QWidget* parent, const theme::TextStyle& style, QRgb color) {
    auto* label = new QLabel(parent);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(palette);
    return label;
}

}  // namespace

// --- Opening --------------------------------------------------------------------------------

InstrumentsPage::InstrumentsPage(state::AppState& state, const TradSet& set, Close close,
                                 QWidget* parent)
    : QWidget(parent), state_(state), stateGuard_(&state), close_(std::move(close)) {
    setObjectName(QStringLiteral("instruments-page"));
    // Whatever guitar style the set arrives with, the draft is edited as "strum". Neither this nor
    // the lead change below marks the page dirty, so opening it does not by itself enable saving.
    TradSet draft = set.copyWith({.guitarStyle = QStringLiteral("strum")});
    if (!isPageLead(draft.leadInstrumentProgram()))
        draft = draft.copyWith({.leadInstrumentProgram = programs::noLead});
    draft_ = std::move(draft);
    profiles_ = state_.settings().accompanimentProfiles;
    // A linked profile is selected only while it still exists in the settings. Without such a
    // link, a draft whose settings equal the rich factory profile, guitar B options left aside,
    // selects that one. Otherwise the selection stays empty, which the page treats as the default
    // profile.
    if (draft_.profileId() &&
        std::any_of(profiles_.begin(), profiles_.end(), [this](const AccompanimentProfile& p) {
            return p.id() == *draft_.profileId();
        })) {
        selectedProfileId_ = draft_.profileId();
    } else if (draft_.withoutGuitarBOptions().hasSameAccompanimentSettings(
                   FactoryAccompaniment::richProfile())) {
        selectedProfileId_ = kFactoryRich.toString();
    }
    // Both ids and the profile list must be set before buildUi(), because building ends by filling
    // the profile selector from them. canSave() later compares the selection with this starting
    // value.
    initialProfileId_ = selectedProfileId_;
    buildUi();
    // Playback can start, pause or end without a click on this page, so the solo buttons follow
    // the player. The listener is added after the cards exist and its id is kept for removal in
    // the destructor.
    playbackListener_ = state_.playback().addListener([self = QPointer<InstrumentsPage>(this)] {
        if (self != nullptr) self->refreshSoloButtons();
    });
    rebuild();
}

InstrumentsPage::~InstrumentsPage() {
    // A state that is gone or disposed has released its playback already.
    if (stateGuard_ == nullptr || stateGuard_->isDisposed()) return;
    state_.playback().removeListener(playbackListener_);
    // A preview is stopped only if this page has a solo on record; one started elsewhere is left
    // running.
    if (soloProgram_ && state_.previews().previewing) {
        // After the current frame, as the page's last act.
        state::AppState* state = &state_;
        // The state is also the timer's context object, so the call is dropped if the state is
        // destroyed before the timer fires. The lambda must not capture the page, which no longer
        // exists by then.
        QTimer::singleShot(0, state, [state] { state->previews().stopPreview(); });
    }
}

// --- Layout ---------------------------------------------------------------------------------

void InstrumentsPage::buildUi() {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("accompaniment-settings-content"));
    // The one page whose menus use the roomy entries.
    widgets::AppMenuLayoutScope::setCompact(content_, false);
    outer->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setSpacing(10);

    theme::TextStyle titleStyle = theme.text().titleLarge.withSize(17);
    titleStyle.weight = 700;
    title_ = styledLabel(content_, titleStyle, theme.scheme().onSurface);
    title_->setObjectName(QStringLiteral("accompaniment-settings-title"));
    column->addWidget(title_);

    auto* profileRow = new QWidget(content_);
    profileRow->setObjectName(QStringLiteral("accompaniment-profile-name"));
    profileRow->setFixedHeight(kControlHeight);
    auto* profileLayout = new QHBoxLayout(profileRow);
    profileLayout->setContentsMargins(0, 0, 0, 0);
    profileLayout->setSpacing(7);
    widgets::DropdownOptions selectorOptions;
    selectorOptions.isExpanded = true;
    selectorOptions.boxed = true;
    selectorOptions.style = theme.text().bodyLarge;
    selectorOptions.padding = QMargins(12, 0, 8, 0);
    // Starts with no entries and no value; refreshProfileSelector() fills both in. Picking an
    // entry goes to selectProfile(), which also sees values equal to the current one and ignores
    // them.
    selector_ = new widgets::AppDropdownButton<QString>(
        {}, std::nullopt, [this](std::optional<QString> value) { selectProfile(value); },
        selectorOptions, profileRow);
    selector_->setObjectName(QStringLiteral("accompaniment-profile-selector"));
    rename_ = new QPushButton(profileRow);
    rename_->setObjectName(QStringLiteral("rename-accompaniment-profile"));
    delete_ = new QPushButton(profileRow);
    delete_->setObjectName(QStringLiteral("delete-accompaniment-profile"));
    for (QPushButton* button : {rename_, delete_}) {
        theme::AppStyle::setButtonVariant(button, theme::ButtonVariant::outlined);
        // Never narrower than their label: in a narrow window the selector gives way.
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        button->setFixedHeight(40);
    }
    // Stretch factors 2, 1 and 1 give the selector half of the row's free width, as far as the
    // buttons' minimum widths allow.
    profileLayout->addWidget(selector_, 2);
    profileLayout->addWidget(rename_, 1);
    profileLayout->addWidget(delete_, 1);
    column->addWidget(profileRow);
    connect(rename_, &QPushButton::clicked, this, [this] { renameProfile(); });
    connect(delete_, &QPushButton::clicked, this, [this] { deleteProfile(); });

    scroll_ = new QScrollArea(content_);
    scroll_->setObjectName(QStringLiteral("accompaniment-scroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* scrolled = new QWidget(scroll_);
    scrolled->setAutoFillBackground(false);
    auto* scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(0, 0, 0, 0);
    scrolledColumn->setSpacing(8);
    positionView_ = new EnsemblePositionView(
        draft_, [this](int program, const QString& pan) { setPan(program, pan); }, scrolled);
    scrolledColumn->addWidget(positionView_);
    auto* frame = new QFrame(scrolled);
    frame->setObjectName(QStringLiteral("accompaniment-instruments-frame"));
    auto* cardColumn = new QVBoxLayout(frame);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(6);
    // The order of kCardPrograms is the order of the cards on screen.
    for (int program : kCardPrograms) {
        // Each callback captures the program by value, since the loop variable is gone when it
        // runs. Capturing the page itself is fine because the cards are its descendants and are
        // destroyed with it.
        auto* card = new InstrumentCard(
            program, EnsemblePositionView::instrumentName(program),
            {.onEnabled = [this, program](bool checked) { setInstrumentEnabled(program, checked); },
             .onVolume = [this, program](double value) { setVolume(program, value); },
             .onExpand = [this, program] { toggleExpanded(program); },
             .onSolo = [this, program] { toggleSolo(program); },
             .update = [this](const TradSet& draft) { update(draft); },
             .onRichness = [this, program](set_builder::AccompanimentRichness richness) {
                 onRichnessChanged(program, richness);
             }},
            frame);
        cardColumn->addWidget(card);
        // A plain list for lookups and refreshes; the frame owns the cards as their Qt parent.
        cards_.push_back(card);
    }
    scrolledColumn->addWidget(frame);
    auto* trailing = new QWidget(scrolled);
    trailing->setObjectName(QStringLiteral("accompaniment-trailing-space"));
    trailing->setFixedHeight(kTrailingSpace);
    scrolledColumn->addWidget(trailing);
    // Takes up the spare height when the list is shorter than the viewport, so the cards keep
    // their natural height instead of being pulled apart.
    scrolledColumn->addStretch(1);
    scroll_->setWidget(scrolled);
    // The scroll area paints what it holds by default; the list lies on the sheet's colour.
    scrolled->setAutoFillBackground(false);
    // The only stretching item in the column: extra height goes to the list, while title, profile
    // row and buttons keep theirs.
    column->addWidget(scroll_, 1);

    validation_ = styledLabel(content_, theme.text().bodyMedium, theme.scheme().error);
    validation_->setObjectName(QStringLiteral("accompaniment-validation"));
    validation_->setWordWrap(true);
    column->addWidget(validation_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    save_ = new QPushButton(content_);
    save_->setObjectName(QStringLiteral("save-accompaniment-settings"));
    theme::AppStyle::setButtonVariant(save_, theme::ButtonVariant::filled);
    discard_ = new QPushButton(content_);
    discard_->setObjectName(QStringLiteral("discard-accompaniment-settings"));
    theme::AppStyle::setButtonVariant(discard_, theme::ButtonVariant::outlined);
    for (QPushButton* button : {save_, discard_}) {
        button->setFixedHeight(kControlHeight - 4);
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);
    connect(save_, &QPushButton::clicked, this, [this] { saveAndExit(); });
    connect(discard_, &QPushButton::clicked, this, [this] { discard(); });

    // Must come last, since it sets the text of widgets created throughout this method.
    applyTexts();
}

// Also runs on a language change, so every text set here is looked up again. The selector is
// included because its two factory entries are translated.
void InstrumentsPage::applyTexts() {
    title_->setText(l10n::tr(u"乐器配置方案"));
    rename_->setText(l10n::tr(u"改名"));
    delete_->setText(l10n::tr(u"删除"));
    validation_->setText(l10n::tr(u"至少启用一种乐器才能保存。"));
    save_->setText(l10n::tr(u"保存退出"));
    discard_->setText(l10n::tr(u"放弃修改"));
    refreshProfileSelector();
}

void InstrumentsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The wider left margin depends on the window's shape, not the page's, so it is worked out
    // again on each resize.
    const int left = widgets::LargeScreenLayout::isPadLandscape(window()->size()) ? 24 : 14;
    content_->layout()->setContentsMargins(left, 14, 14, 14);
}

QSize InstrumentsPage::sizeHint() const {
    const QSize base = QWidget::sizeHint();
    const QWidget* host = window();
    // Without a surrounding window there is nothing to take a share of, so the layout's own hint
    // is used.
    if (host == nullptr || host == this) return base;
    // Exactly the sheet's share of the window, never the list's whole height: the list scrolls
    // between the profile row and the actions, which stay on screen at any text size.
    const QSize room = host->size();
    const double share = widgets::LargeScreenLayout::isPadLandscape(room) ? 1.0 : 0.97;
    // The product is cut to a whole number: a window 810 high gives 785.7 and so a hint of 785, or
    // the full 810 in the landscape layout.
    return {base.width(), static_cast<int>(room.height() * share)};
}

// editInstruments() creates the page without a parent, so the window around it is known only once
// it is shown. If it is shown in a different window later, the filter moves along, and a repeated
// show in the same window changes nothing.
void InstrumentsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* host = window();
    if (host == host_ || host == this) return;
    if (host_ != nullptr) host_->removeEventFilter(this);
    host_ = host;
    host_->installEventFilter(this);
}

// Only watches: the event is passed on to the base class and not consumed, so the window still
// handles its own resize.
bool InstrumentsPage::eventFilter(QObject* watched, QEvent* event) {
    // A window made smaller or larger with the page open: the sheet takes the new height at
    // once, so the actions never end up below the window's edge.
    if (watched == host_ && event->type() == QEvent::Resize) updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void InstrumentsPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) applyTexts();
}

void InstrumentsPage::refreshProfileSelector() {
    // This list is a fingerprint of the menu: the two factory texts, then id and name for each
    // profile. One profile "p1" named "A" gives four strings. A new name, id, order or language
    // changes it and causes the entries to be made again.
    QStringList shown{l10n::tr(u"默认"), l10n::tr(u"丰富")};
    for (const AccompanimentProfile& profile : profiles_) shown << profile.id() << profile.name();
    // Most edits leave the list as it is; the menu's entries are made again only when it changed.
    if (shown != selectorEntries_) {
        selectorEntries_ = shown;
        std::vector<widgets::MenuEntry<QString>> items;
        const auto add = [&items](const QString& value, const QString& text) {
            widgets::MenuEntry<QString> entry;
            entry.value = value;
            entry.text = text;
            items.push_back(std::move(entry));
        };
        add(kFactoryDefault.toString(), shown[0]);
        add(kFactoryRich.toString(), shown[1]);
        // Profile names are the user's own and shown as stored.
        for (const AccompanimentProfile& profile : profiles_) add(profile.id(), profile.name());
        selector_->setItems(std::move(items));
    }
    // An empty selection is shown as the factory default. The value is set only when it differs,
    // which spares the selector a needless update on each edit.
    const QString value = selectedProfileId_.value_or(kFactoryDefault.toString());
    if (selector_->value() != value) selector_->setValue(value);
}

// Brings the widgets in line with draft_, the selection and the dirty flag. It publishes nothing
// to the settings, so callers change those members first and publish separately.
void InstrumentsPage::rebuild() {
    refreshProfileSelector();
    const bool userProfile = selectedUserProfile() != nullptr;
    // The factory profiles cannot be renamed or deleted.
    rename_->setEnabled(userProfile);
    delete_->setEnabled(userProfile);
    positionView_->setSet(draft_);
    for (InstrumentCard* card : cards_) {
        // expandedProgram_ is optional, and an empty one equals no program, so all cards are then
        // shown closed.
        card->refresh(draft_, expandedProgram_ == card->program(),
                      soloShowsStop(card->program()));
    }
    validation_->setVisible(!hasEnabledInstrument());
    // Without an instrument there is nothing to save: the line above says why the button rests.
    save_->setEnabled(canSave() && hasEnabledInstrument());
}

// The lighter counterpart of rebuild() for player changes: it touches the button shapes and leaves
// the sliders and dropdowns alone, which matters as the player may report while the user is
// working on them.
void InstrumentsPage::refreshSoloButtons() {
    for (InstrumentCard* card : cards_) {
        card->soloButton()->setShape(soloShowsStop(card->program())
                                         ? ShapeButton::Shape::stop
                                         : ShapeButton::Shape::play);
    }
}

// Returns null when no card has the program, so callers must check.
InstrumentCard* InstrumentsPage::card(int program) const {
    for (InstrumentCard* card : cards_) {
        if (card->program() == program) return card;
    }
    return nullptr;
}

void InstrumentsPage::showNotice(const QString& text) {
    widgets::NoticeHost* host = widgets::NoticeHost::of(this);
    // The notice is dropped silently when the page is not inside a notice host.
    if (host == nullptr) return;
    widgets::AppSnackBar notice;
    notice.text = text;
    notice.duration = widgets::NoticeDuration::fiveSeconds;
    host->show(std::move(notice));
}

// --- Rules ----------------------------------------------------------------------------------

bool InstrumentsPage::hasEnabledInstrument() const {
    // The tin whistle is stored as the lead and the other instruments as accompaniment, so both
    // places have to be empty before the set counts as silent.
    return draft_.leadInstrumentProgram() != programs::noLead ||
           !draft_.accompanimentPrograms().empty();
}

// Three independent reasons to save: the draft was edited, another profile was chosen, or a
// profile in the list was changed. A rename alone sets neither of the first two, and is caught by
// the third.
bool InstrumentsPage::canSave() const {
    return dirty_ || selectedProfileId_ != initialProfileId_ || !touchedProfileIds_.isEmpty();
}

// Returns null for the default, which has no id, and for a selection not found in the user's list,
// such as the rich factory profile. The pointer leads into profiles_, so adding or erasing entries
// invalidates it; copy what is needed before doing either.
const AccompanimentProfile* InstrumentsPage::selectedUserProfile() const {
    if (!selectedProfileId_) return nullptr;
    for (const AccompanimentProfile& profile : profiles_) {
        if (profile.id() == *selectedProfileId_) return &profile;
    }
    return nullptr;
}

// Takes the lowest free number, so gaps are filled: with "新方案-1" and "新方案-3" in the list, the
// result is "新方案-2". Stored names are trimmed before comparing, so a stray space does not lead to
// a look-alike.
QString InstrumentsPage::nextProfileName() const {
    const QString base = l10n::tr(u"新方案");
    for (int n = 1;; ++n) {
        const QString name = base + u'-' + QString::number(n);
        if (std::none_of(profiles_.begin(), profiles_.end(), [&name](const AccompanimentProfile& p) {
                return p.name().trimmed() == name;
            }))
            return name;
    }
}

// --- Edits ----------------------------------------------------------------------------------

void InstrumentsPage::update(const TradSet& draft) {
    draft_ = draft;
    dirty_ = true;
    rebuild();
    state_.settings().setInstrumentationDraft(draft_);
}

void InstrumentsPage::setInstrumentEnabled(int program, bool checked) {
    // The whistle is the lead, not part of the accompaniment, so switching it leaves the other
    // instruments untouched.
    if (program == programs::tinWhistle) {
        update(draft_.copyWith(
            {.leadInstrumentProgram = checked ? programs::tinWhistle : programs::noLead}));
        return;
    }
    // The list is built anew by walking the allowed programs, which keeps it in their fixed order
    // whatever the order of clicks. It also prevents duplicates when an instrument that is already
    // on is switched on again, and drops programs that are not allowed.
    std::vector<int> accompaniment;
    const std::vector<int>& current = draft_.accompanimentPrograms();
    for (int q : TradSet::allowedAccompanimentPrograms) {
        const bool keep = q == program
                              ? checked
                              : std::find(current.begin(), current.end(), q) != current.end();
        if (keep) accompaniment.push_back(q);
    }
    update(draft_.copyWith({.accompanimentPrograms = std::move(accompaniment)}));
}

void InstrumentsPage::setVolume(int program, double value) {
    // Snaps to steps of five: 72 / 5 = 14.4 rounds to 14 and gives 70, while 73 / 5 = 14.6 rounds
    // to 15 and gives 75.
    const int volume = static_cast<int>(std::lround(value / 5.0)) * 5;
    // Starts from the program's present mix so that pan and the other mix fields survive a volume
    // change; setPan() does the same the other way round.
    const set_builder::InstrumentMix mix = draft_.mixFor(program).copyWith({.volume = volume});
    update(draft_.copyWith({.instrumentMix = draft_.instrumentMix().with(program, mix)}));
}

void InstrumentsPage::setPan(int program, const QString& pan) {
    const set_builder::InstrumentMix mix = draft_.mixFor(program).copyWith({.pan = pan});
    update(draft_.copyWith({.instrumentMix = draft_.instrumentMix().with(program, mix)}));
}

void InstrumentsPage::toggleExpanded(int program) {
    // One optional holds the open card, so opening a card closes the one open before, and a second
    // click on the same card closes it. This is view state and does not make the draft dirty.
    expandedProgram_ = expandedProgram_ == program ? std::nullopt : std::optional<int>(program);
    rebuild();
    if (expandedProgram_) {
        // The options open below the card: bring them into view once they are laid out.
        QTimer::singleShot(0, this, [this, program] { scrollToCard(program); });
    }
}

void InstrumentsPage::scrollToCard(int program) {
    InstrumentCard* target = card(program);
    if (target == nullptr) return;
    // Applies pending layout changes now; otherwise the position and height read below could still
    // be those from before the options opened.
    if (QLayout* layout = scroll_->widget()->layout()) layout->activate();
    // A card taller than the list shows from its top, its name and first options, rather than
    // centred on the middle of its options.
    const int top = target->mapTo(scroll_->widget(), QPoint(0, 0)).y();
    // The 16 is the margin of 8 above and below. With a viewport of 400, a card of 390 needs 406
    // and is aligned by its top, while one of 380 needs 396 and is scrolled just far enough to be
    // seen whole.
    if (target->height() + 16 > scroll_->viewport()->height()) {
        scroll_->verticalScrollBar()->setValue(top - 8);
        return;
    }
    scroll_->ensureWidgetVisible(target, 0, 8);
}

void InstrumentsPage::onRichnessChanged(int program, set_builder::AccompanimentRichness richness) {
    // A running audition of this card hears the new chords at once.
    if (soloProgram_ == program && state_.previews().previewing)
        state_.playback().updateGuitarChords(richness);
}

// --- Profiles -------------------------------------------------------------------------------

TradSet InstrumentsPage::factoryDraft(const TradSet& factory) const {
    // Takes the factory's accompaniment over the current draft but puts the draft's own soundfont
    // back. The profile link is cleared because factory profiles are not stored as links.
    return draft_.withGlobalAccompaniment(factory).copyWith(
        {.soundfontName = draft_.soundfontName(), .clearProfile = true});
}

void InstrumentsPage::selectProfile(const std::optional<QString>& value) {
    // An empty selection counts as the default, so choosing the default again while nothing is
    // selected does nothing and keeps the present edits.
    if (!value || *value == selectedProfileId_.value_or(kFactoryDefault.toString())) return;
    const QString soundfont = draft_.soundfontName();
    if (*value == kFactoryDefault) {
        selectedProfileId_.reset();
        draft_ = factoryDraft(FactoryAccompaniment::defaultProfile());
    } else if (*value == kFactoryRich) {
        selectedProfileId_ = *value;
        draft_ = factoryDraft(FactoryAccompaniment::richProfile());
    } else {
        const auto found =
            std::find_if(profiles_.begin(), profiles_.end(),
                         [&value](const AccompanimentProfile& p) { return p.id() == *value; });
        // An id that is no longer in the list leaves before selection and draft have been touched.
        if (found == profiles_.end()) return;
        selectedProfileId_ = *value;
        // The soundfont saved above is put back after the profile's settings are applied, so
        // changing profile does not change the sound library. The lead then gets the same
        // restriction as on opening.
        TradSet draft = draft_.withGlobalAccompaniment(found->settings())
                            .copyWith({.soundfontName = soundfont, .profileId = *value});
        if (!isPageLead(draft.leadInstrumentProgram()))
            draft = draft.copyWith({.leadInstrumentProgram = programs::noLead});
        draft_ = std::move(draft);
    }
    // The draft now equals the chosen profile, so there are no edits left to save. Saving can
    // still be possible because the selection differs from the initial one; going back to the
    // initial profile ends that, unless a profile was touched.
    dirty_ = false;
    rebuild();
    state_.settings().setInstrumentationDraft(draft_);
}

void InstrumentsPage::renameProfile() {
    const AccompanimentProfile* selected = selectedUserProfile();
    if (selected == nullptr) return;
    // A copy, because the name arrives later and the list may have changed while the dialog was
    // open.
    const AccompanimentProfile profile = *selected;
    QPointer<InstrumentsPage> self(this);
    widgets::requestName(this, l10n::AppLocalizations::current().profileNameTitle(),
                         profile.name())
        .then([self, profile](std::optional<QString> name) {
            if (self == nullptr || !name) return;
            // Built from the profile's stored settings, not from the draft: a rename does not
            // sweep unsaved instrument edits into the profile. The dirty flag keeps its value for
            // the same reason.
            AccompanimentProfile renamed(profile.id(), *name, profile.rhythm(),
                                         profileSettings(profile.settings()));
            std::erase_if(self->profiles_, [&profile](const AccompanimentProfile& p) {
                return p.id() == profile.id();
            });
            // The old entry is erased and the new one appended, so a renamed profile moves to the
            // end of the menu.
            self->profiles_.push_back(std::move(renamed));
            // Marks the id for saveAndExit(); until then the new name exists only on this page,
            // and discarding drops it.
            self->touchedProfileIds_.insert(profile.id());
            self->selectedProfileId_ = profile.id();
            self->draft_ = self->draft_.copyWith({.profileId = profile.id()});
            self->rebuild();
        });
}

void InstrumentsPage::deleteProfile() {
    const AccompanimentProfile* selected = selectedUserProfile();
    if (selected == nullptr) return;
    // Id and name are taken out now; the pointer is not valid once the list changes.
    const QString id = selected->id();
    const l10n::AppLocalizations texts = l10n::AppLocalizations::current();
    QPointer<InstrumentsPage> self(this);
    widgets::confirmAction(this, texts.deleteProfileTitle(),
                           texts.confirmDeleteProfile(selected->name()))
        .then([self, id](bool confirmed) {
            if (self == nullptr || !confirmed) return;
            // Shared by the two paths below. It checks the page again because one of them gets
            // here only after the preview has stopped.
            auto commit = [self, id] {
                if (self == nullptr) return;
                InstrumentsPage& page = *self;
                std::erase_if(page.profiles_,
                              [&id](const AccompanimentProfile& p) { return p.id() == id; });
                // The deletion is handed to the settings below, so the id need not wait for
                // saving. Ids of other changed profiles stay in the set and are still written by
                // saveAndExit().
                page.touchedProfileIds_.remove(id);
                page.selectedProfileId_.reset();
                // The initial selection is reset too, so the page now counts as opened on the
                // default profile and the finished deletion does not itself ask to be saved.
                page.initialProfileId_.reset();
                page.draft_ = page.factoryDraft(FactoryAccompaniment::defaultProfile());
                page.dirty_ = false;
                page.rebuild();
                state::SettingsState& settings = page.state_.settings();
                settings.setInstrumentationDraft(std::nullopt);
                settings.applyProfileEdits(page.profiles_, QSet<QString>{id});
                // The defaults are left alone only if they already match the new draft and have no
                // profile link. Equal settings with a link are still replaced, as that link could
                // name the deleted profile.
                if (!(settings.defaults.hasSameAccompanimentSettings(page.draft_) &&
                      !settings.defaults.profileId()))
                    settings.setDefaults(page.draft_);
            };
            if (!self->soloProgram_) {
                commit();
                return;
            }
            // With a solo on record, the preview is stopped first and the deletion follows once
            // that has completed.
            self->state_.previews().stopPreview().then([self, commit] {
                if (self == nullptr) return;
                self->soloProgram_.reset();
                commit();
            });
        });
}

// --- Closing --------------------------------------------------------------------------------

void InstrumentsPage::saveAndExit() {
    if (closed_) return;
    if (!hasEnabledInstrument()) {
        showNotice(l10n::tr(u"至少启用一种乐器才能保存。"));
        return;
    }
    // Three outcomes follow. Edits made on a factory profile become a new user profile; an
    // unedited factory profile yields settings without a link; a user profile is overwritten with
    // the draft and stays linked.
    TradSet result = draft_;
    const AccompanimentProfile* selected = selectedUserProfile();
    if (selected == nullptr && dirty_) {
        // Appending to profiles_ is harmless to selected here, since it is null in this branch.
        const QString id = state_.context().newId();
        profiles_.emplace_back(id, nextProfileName(), QString(), profileSettings(draft_));
        touchedProfileIds_.insert(id);
        result = draft_.copyWith({.profileId = id});
    } else if (selected == nullptr) {
        result = draft_.copyWith({.clearProfile = true});
    } else {
        // The id is copied because the loop replaces the very element that selected points to.
        const QString id = selected->id();
        for (AccompanimentProfile& profile : profiles_) {
            if (profile.id() != id) continue;
            profile = AccompanimentProfile(id, profile.name(), profile.rhythm(),
                                           profileSettings(draft_));
        }
        touchedProfileIds_.insert(id);
        result = draft_.copyWith({.profileId = id});
    }
    // Comes before closing, so a new profile has been handed to the settings by the time the
    // caller receives a result that links to it.
    if (!touchedProfileIds_.isEmpty())
        state_.settings().applyProfileEdits(profiles_, touchedProfileIds_);
    // Set before the callback runs: closing may lead back here or to discard(), and the result
    // must be delivered once.
    closed_ = true;
    if (close_) close_(std::move(result));
}

// Pending renames and edits vanish with the page. A deletion that was confirmed is not undone, as
// it was written when it happened.
void InstrumentsPage::discard() {
    if (closed_) return;
    closed_ = true;
    if (close_) close_(std::nullopt);
}

void InstrumentsPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    // Walks up from the focused widget, since the focus may be on a child inside the slider.
    // Without this, Return while adjusting a volume would save and close the page.
    for (QWidget* w = focus; w != nullptr && w != this; w = w->parentWidget()) {
        // Return on a slider does nothing; on a button it presses that button.
        if (qobject_cast<widgets::StableSlider*>(w) != nullptr) return;
    }
    // Limited to buttons inside this page, so the key cannot press one that belongs to another
    // part of the window.
    if (auto* button = qobject_cast<QAbstractButton*>(focus);
        button != nullptr && isAncestorOf(button)) {
        button->click();
        return;
    }
    saveAndExit();
}

// --- Solo audition --------------------------------------------------------------------------

bool InstrumentsPage::soloShowsStop(int program) const {
    // soloProgram_ alone is not enough: it stays set after a solo has played to its end. The
    // preview flag and the player's status show whether it is still running.
    return soloProgram_ == program && state_.previews().previewing &&
           isBusy(state_.playback().status());
}

void InstrumentsPage::toggleSolo(int program) {
    if (soloShowsStop(program)) {
        QPointer<InstrumentsPage> self(this);
        // soloProgram_ is cleared only when the stop has completed, by which time the page may be
        // gone, hence the guarded pointer.
        state_.previews().stopPreview().then([self] {
            if (self == nullptr) return;
            self->soloProgram_.reset();
            self->refreshSoloButtons();
        });
        return;
    }
    // Starting a card while another one plays needs no separate stop here; playSolo() moves
    // soloProgram_ to the new card and the old button changes back.
    startSolo(program);
}

void InstrumentsPage::startSolo(int program) {
    QPointer<InstrumentsPage> self(this);
    // The draft and the program decide which of two tunes is played. Once the jig is known to be
    // missing, the answer is always the polka for as long as the page lives.
    const bool wantsJig =
        KerryPolkaSoloPreview::usesAccordionSupportJig(draft_, program) && !supportJigMissing_;
    // Each tune is compiled once per page; later solos start from the kept copy without going to
    // the worker.
    if (wantsJig && supportJigTune_) {
        playSolo(program, *supportJigTune_);
        return;
    }
    if (!wantsJig && kerryPolkaTune_) {
        playSolo(program, *kerryPolkaTune_);
        return;
    }
    // Compiling takes longer than a frame: it runs on a worker with the library as it is now.
    const auto tunes = state_.library().tunes;
    // Passing the page to then() brings the continuation back to its thread, so it may touch
    // widgets.
    QtConcurrent::run(concurrency::backgroundPool(), [tunes, wantsJig] { return prepareOnWorker(tunes, wantsJig); })
        .then(this, [self, program, wantsJig](const PreparedTune& prepared) {
            if (self == nullptr) return;
            InstrumentsPage& page = *self;
            if (prepared.error) {
                page.soloProgram_.reset();
                page.refreshSoloButtons();
                page.showNotice(l10n::tr(u"试听") + u':' + *prepared.error);
                return;
            }
            // The compiled map has to be registered under its path before playSolo() starts the
            // preview of that tune. Some states have no score assets port, and then this step is
            // skipped.
            if (prepared.map) {
                if (state::ScoreAssetsPort* assets = page.state_.scoreAssets())
                    assets->registerUserSource(prepared.path, prepared.map);
            }
            if (wantsJig) {
                if (!prepared.tune) {
                    // The flag makes wantsJig false on the second call, so the restart falls back
                    // to the polka and cannot loop.
                    page.supportJigMissing_ = true;
                    page.startSolo(program);
                    return;
                }
                page.supportJigTune_ = prepared.tune;
            } else {
                page.kerryPolkaTune_ = prepared.tune;
            }
            page.playSolo(program, *prepared.tune);
        });
}

void InstrumentsPage::playSolo(int program, const library::Tune& tune) {
    // Hornpipe swing and soundfont come from the settings rather than the draft, while the
    // instruments come from the unsaved draft. That is how changes can be heard before they are
    // saved.
    const state::SettingsState& settings = state_.settings();
    const TradSet set = KerryPolkaSoloPreview::soloSet(
        draft_.copyWith({.hornpipeSwing = settings.hornpipeSwing}), program,
        settings.defaults.soundfontName(), tune);
    // Set before the preview starts, so that player changes reported during the start already find
    // the right card.
    soloProgram_ = program;
    refreshSoloButtons();
    QPointer<InstrumentsPage> self(this);
    QFuture<void> started;
    try {
        started = state_.previews().previewSet(set, {.includeEnding = false,
                                                     .restorePracticeAfterPreview = true,
                                                     .useGlobalAccompaniment = false});
    } catch (const std::exception& error) {
        // Covers a failure thrown by the call itself; one that happens later arrives through the
        // future below. Both clear the solo, so no card is left showing stop.
        soloProgram_.reset();
        refreshSoloButtons();
        showNotice(l10n::tr(u"试听") + u':' +
                   l10n::AppLocalizations::current().runtimeMessage(error));
        return;
    }
    // The continuation takes the future itself, not just its completion, because it is then run
    // after a failure as well.
    started.then(this, [self](QFuture<void> done) {
        if (self == nullptr) return;
        try {
            // The future is already finished, so this does not block; it rethrows a stored
            // exception for the handler below.
            done.waitForFinished();
        } catch (const std::exception& error) {
            self->soloProgram_.reset();
            self->refreshSoloButtons();
            self->showNotice(l10n::tr(u"试听") + u':' +
                             l10n::AppLocalizations::current().runtimeMessage(error));
            return;
        }
        self->refreshSoloButtons();
        // The player can record an error without the future failing, so its message is checked
        // even after a normal start.
        if (const std::optional<QString> message = self->state_.playback().errorMessage())
            self->showNotice(l10n::AppLocalizations::current().runtimeMessage(*message));
    });
}

// --- The sheet ------------------------------------------------------------------------------

QFuture<std::optional<TradSet>> editInstruments(QWidget* context, state::AppState& state,
                                                const TradSet& set) {
    // The sheet cannot be dragged or dismissed by a click outside, so unsaved edits are not lost
    // by accident. It is left through save, discard or the back handler.
    widgets::EditorSheetOptions options;
    options.enableDrag = false;
    options.followKeyboardInsets = false;
    options.isDismissible = false;
    options.showDragHandle = false;
    QFuture<std::optional<TradSet>> closed = widgets::showEditorSheet<TradSet>(
        context,
        [&state, &set](widgets::RouteHandle<TradSet> handle) -> QWidget* {
            auto* page = new InstrumentsPage(state, set, [handle](std::optional<TradSet> result) {
                // A value means saved and an empty optional means discarded; the caller's future
                // keeps that distinction.
                if (result) {
                    handle.pop(std::move(*result));
                } else {
                    handle.dismiss();
                }
            });
            QPointer<InstrumentsPage> guard(page);
            // Escape reads as "放弃修改".
            handle.setBackHandler([guard] {
                if (guard != nullptr) guard->discard();
                return false;
            });
            return page;
        },
        options);
    QPointer<state::AppState> guard(&state);
    // Runs after saving and discarding alike, so the draft published during editing never stays
    // behind as the current one. The result is passed on unchanged, even if the state no longer
    // exists.
    return closed.then([guard](std::optional<TradSet> result) {
        if (guard != nullptr) guard->settings().setInstrumentationDraft(std::nullopt);
        return result;
    });
}

}  // namespace reelvane::instruments
