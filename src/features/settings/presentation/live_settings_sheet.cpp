/*
 * Shows the settings sheet: a themed surface with a drag handle around a page of rows that open
 * sub-pages, change a setting through a menu or hand over to another feature. Menu choices are
 * written straight to the application state; its change signal then schedules a rebuild of the
 * page and reapplies the theme, so the sheet follows its own edits. The window's shape decides how
 * the sheet is closed: wider than high gives a close button, otherwise the drag handle shows.
 * Destinations of other features are passed in, and a row whose destination is unset is disabled,
 * except for the accompaniment editor, which has a built-in fallback.
 */
#include "features/settings/presentation/live_settings_sheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "core/l10n/app_localizations.h"
#include "core/playback/metronome_strings.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/app_icon_view.h"
#include "core/widgets/controls/thin_scroll_bar.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/settings/settings_typography.h"
#include "features/instruments/presentation/instruments_page.h"
#include "features/settings/presentation/automatic_accompaniment_settings_page.h"
#include "features/settings/presentation/dance_bpm_settings_page.h"
#include "features/settings/presentation/score_settings_page.h"
#include "features/settings/presentation/tone_settings_page.h"

namespace reelvane::settings {

namespace {

using state::AppAppearance;
using state::AppLanguage;
using state::LibrarySort;

/// The settings list's scroll bar: as thin as the player queue's.
constexpr int kSettingsScrollBarWidth = 4;

// Returned by reference so that `setPlatformDark` can replace the hook that `platformDark` reads.
// There is one for the whole process, shared by every sheet.
std::function<bool()>& platformDarkHook() {
    static std::function<bool()> hook;
    return hook;
}

bool platformDark() {
    if (platformDarkHook()) return platformDarkHook()();
    // Without a hook, the lightness of the window colour decides on a scale of 0 to 255: a grey of
    // 32 counts as dark, one of exactly 128 as light.
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

/// The portrait sheet's drag handle: a bar centred in a strip that lets presses through to the
/// sheet, which drags on them.
class DragHandle : public QWidget {
public:
    DragHandle() {
        setObjectName(QStringLiteral("live-settings-drag-handle"));
        setFixedHeight(20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(theme::AppTheme::of(this).scheme().onSurfaceVariant));
        // In a strip 400 px wide the bar starts at (400 - 36) / 2 = 182. It leaves 4 px above and
        // 12 below, and the radius of 2 is half its height, so its ends are fully round.
        painter.drawRoundedRect(QRectF((width() - 36) / 2.0, 4, 36, 4), 2, 2);
    }
};

/// At least 138 px, and as wide as the widest choice where the row has room, so "Follow system"
/// shows whole beside a short title and only a narrow sheet scales it down.
void widenToWidestChoice(QWidget* menu) {
    // The hint is read once, so the menu needs its choices before this call. A hint of 180 lets
    // the width range from 138 to 180; a hint of 100 pins it at 138.
    menu->setMinimumWidth(138);
    menu->setMaximumWidth(std::max(138, menu->sizeHint().width()));
    // Preferred lets the layout shrink the menu below its hint, down to the minimum; the vertical
    // policy is kept as it was.
    menu->setSizePolicy(QSizePolicy::Preferred, menu->sizePolicy().verticalPolicy());
}

}  // namespace

QLocale settingsLocale() { return l10n::AppLocalizations::current().locale(); }

// The name of the linked profile when its id is found. With no link, or with an id that matches no
// profile, the name says whether the factory's rich accompaniment is in use.
QString accompanimentProfileName(state::AppState& state) {
    const state::SettingsState& settings = state.settings();
    if (const std::optional<QString>& id = settings.defaults.profileId()) {
        for (const set_builder::AccompanimentProfile& profile : settings.accompanimentProfiles) {
            if (profile.id() == *id) return profile.name();
        }
    }
    return settings.usesFactoryRichAccompaniment() ? l10n::tr(u"丰富") : l10n::tr(u"默认");
}

QString theSessionSummary(state::AppState& state) {
    const std::optional<QString>& name = state.collections().memberName;
    const std::optional<QString>& id = state.collections().memberId;
    // Both parts have to be present and not empty; with only a name or only an id the row shows
    // the import hint instead.
    if (name && id && !name->isEmpty() && !id->isEmpty()) {
        return *name + QStringLiteral(" · ID: ") + *id;
    }
    return l10n::tr(u"使用 Member ID 导入公开收藏和 Tune Sets");
}

// --- SettingsPage ----------------------------------------------------------------------------

SettingsPage::SettingsPage(state::AppState& state,
                           widgets::RouteHandle<TheSessionImportDestination> handle,
                           SettingsDestinations destinations, QWidget* parent)
    : RebuildingPage(parent),
      state_(state),
      handle_(std::move(handle)),
      destinations_(std::move(destinations)) {
    setObjectName(QStringLiteral("settings-page"));
    // Any change of the state schedules a rebuild, including changes made by this page's own
    // menus, which is how subtitles and selections stay current.
    connect(&state_, &state::AppState::changed, this, &SettingsPage::scheduleRebuild);
    // The first build comes last, once the handle and the destinations it needs are in place.
    rebuild();
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    RebuildingPage::resizeEvent(event);
    // The window's shape counts, not the page's, since the page may be narrower than its window. A
    // square window counts as portrait, matching the drag handle's test in
    // `LiveSettingsTheme::resizeEvent`.
    const QWidget* host = window();
    const bool landscape = host != nullptr && host->width() > host->height();
    // Only a flip between the two shapes rebuilds the page; rebuilding on every resize would
    // recreate all the rows while a window is dragged.
    if (landscape != landscape_) {
        landscape_ = landscape;
        scheduleRebuild();
    }
}

QWidget* SettingsPage::opensRow(const QString& key, theme::AppIcon icon, const QString& title,
                                const QString& subtitle, std::function<void()> open) {
    // An empty subtitle is allowed and is what most of the plain rows pass. `key` becomes the
    // object name by which the row can be found.
    auto* row = new widgets::SettingsListTile(title, subtitle, widgets::rowIcon(icon),
                                              widgets::rowChevron(), std::move(open));
    row->setObjectName(key);
    return row;
}

QWidget* SettingsPage::menuRow(const QString& key, theme::AppIcon icon, const QString& title,
                               QWidget* menu) {
    auto* row = new widgets::SettingsListTile(title, {}, widgets::rowIcon(icon), menu);
    row->setObjectName(key);
    // The row hands its focus on to its menu, so Tab walks the menus in row order.
    row->setFocusPolicy(Qt::NoFocus);
    return row;
}

// The builder borrows `page` by reference, so it has to run before this function returns. The
// sub-page's result is not used.
void SettingsPage::openPage(const std::function<QWidget*()>& page) {
    widgets::showSettingsSheet<bool>(
        this, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                  [&page](const widgets::RouteHandle<bool>&) { return page(); }));
}

// Opens the editor on the current defaults and stores the outcome when it finishes. The returned
// future completes after that step, so a caller can wait for the setting to be written.
QFuture<void> SettingsPage::editDefaultAccompaniment() {
    // A copy, so the set handed to the editor stays the same even if the state changes meanwhile.
    const set_builder::TradSet defaults = state_.settings().defaults;
    QFuture<std::optional<set_builder::TradSet>> edited =
        destinations_.editInstruments
            ? destinations_.editInstruments(this, state_, defaults)
            : instruments::editInstruments(this, state_, defaults);
    QPointer<SettingsPage> self(this);
    // With the page as context, the continuation runs in the page's thread, where the state may be
    // touched.
    return edited.then(this, [self](const std::optional<set_builder::TradSet>& result) {
        // An empty result means that nothing was chosen, and the defaults stay as they are.
        if (!self || !result) return;
        const set_builder::TradSet& current = self->state_.settings().defaults;
        // Compared with the defaults of now, not with the copy taken at the start. The profile
        // link is checked too, so a result that differs only in its link is still stored, while an
        // equal one causes no write.
        if (result->hasSameAccompanimentSettings(current) &&
            result->profileId() == current.profileId()) {
            return;
        }
        self->state_.settings().setDefaults(*result);
    });
}

void SettingsPage::importTheSession() {
    // Calling an empty std::function throws, so an unset destination returns early, though its row
    // is disabled as well.
    if (!destinations_.importTheSession) return;
    QPointer<SettingsPage> self(this);
    destinations_.importTheSession(this, state_).then(
        this, [self](const std::optional<TheSessionImportDestination>& destination) {
            // A destination closes the whole settings sheet and becomes its result, leaving the
            // opener of the sheet to go there. An empty one leaves the settings open.
            if (self && destination) self->handle_.pop(*destination);
        });
}

// Creates the heading and all rows anew from the current state. Values are read here once, while
// the menu callbacks keep a reference to `state`, which therefore has to outlive the page. Text is
// looked up here too, so a rebuild picks up a changed language.
void SettingsPage::build(QVBoxLayout* column) {
    state::AppState& state = state_;
    const state::SettingsState& settings = state.settings();
    const QLocale locale = settingsLocale();

    QWidget* close = nullptr;
    // Landscape hides the drag handle, so the heading carries a close button instead; in portrait
    // `close` stays null and the heading gets none.
    if (landscape_) {
        auto* button = new widgets::SheetCloseButton;
        button->setObjectName(QStringLiteral("settings-close-button"));
        button->setToolTip(l10n::tr(u"关闭"));
        connect(button, &QAbstractButton::clicked, this, [this] { handle_.dismiss(); });
        close = button;
    }
    column->addWidget(settingsPageHeading(l10n::tr(u"设置"), close));

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settings-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    // The thin bar of the player queue, without the platform's arrows.
    widgets::useThinScrollBar(scroll->verticalScrollBar(), kSettingsScrollBarWidth);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    rows->addWidget(opensRow(QStringLiteral("default-accompaniment-setting"), theme::AppIcon::accompaniment,
                             l10n::tr(u"乐器配置方案"), accompanimentProfileName(state),
                             [this] { editDefaultAccompaniment(); }));
    rows->addWidget(thinDivider());
    rows->addWidget(opensRow(QStringLiteral("automatic-accompaniment-setting"),
                             theme::AppIcon::musicNote, l10n::tr(u"自动伴奏设置"), {}, [this] {
                                 // The row keeps the outer function, and the inner one makes a new
                                 // sub-page on each activation, so that page starts from the state
                                 // of that moment.
                                 openPage([this] {
                                     return new AutomaticAccompanimentSettingsPage(state_);
                                 });
                             }));
    rows->addWidget(thinDivider());
    rows->addWidget(opensRow(QStringLiteral("tone-settings"), theme::AppIcon::tone,
                             l10n::tr(u"声音设置"), {}, [this] {
                                 openPage([this] { return new ToneSettingsPage(state_); });
                             }));
    rows->addWidget(thinDivider());
    rows->addWidget(opensRow(QStringLiteral("score-settings"), theme::AppIcon::score,
                             l10n::tr(u"谱面设置"), {}, [this] {
                                 openPage([this] { return new ScoreSettingsPage(state_); });
                             }));
    rows->addWidget(thinDivider());

    // Count-in and metronome stand together, without a divider between them.
    std::vector<std::pair<int, QString>> bars{{0, l10n::tr(u"关闭·选项")}};
    // The number and its unit are looked up as one phrase, such as "2 小节", so each of the three
    // counts needs its own translation entry.
    for (int count : {1, 2, 4}) {
        bars.emplace_back(count, l10n::tr(QString::number(count) + QStringLiteral(" 小节")));
    }
    rows->addWidget(menuRow(
        QStringLiteral("practice-count-in-setting"), theme::AppIcon::countIn, l10n::tr(u"练习倒计时"),
        settingsMenu<int>(
            QStringLiteral("practice-count-in-selector"), bars,
            settings.practiceCountInBars,
            [&state](const int& count) { state.settings().setPracticeCountInBars(count); },
            trailingMenuOptions())));

    // One menu value holds both the switch and the volume: 0 is off, and otherwise it is the
    // volume's number plus one. A volume numbered 1 is shown as choice 2, "medium", and choosing 2
    // stores 2 - 1 = 1 again.
    const int metronome = settings.practiceMetronomeEnabled
                              ? static_cast<int>(settings.practiceMetronomeVolume) + 1
                              : 0;
    auto* metronomeRow = menuRow(
        QStringLiteral("practice-metronome-setting"), theme::AppIcon::metronome,
        playback::metronomeText(locale, u"title"),
        settingsMenu<int>(
            QStringLiteral("practice-metronome-volume"),
            {{0, playback::metronomeText(locale, u"off")},
             {1, playback::metronomeText(locale, u"low")},
             {2, playback::metronomeText(locale, u"medium")},
             {3, playback::metronomeText(locale, u"high")}},
            metronome,
            [&state](const int& value) {
                // Off has to be handled apart: 0 - 1 would give -1, which is no volume.
                if (value == 0) {
                    state.settings().setPracticeMetronome(false);
                } else {
                    state.settings().setPracticeMetronome(
                        true, static_cast<playback::MetronomeVolume>(value - 1));
                }
            },
            trailingMenuOptions()));
    // The title may take several lines, so a long translation isn't squeezed by the menu beside
    // it. The cast holds because `menuRow` creates a SettingsListTile.
    static_cast<widgets::SettingsListTile*>(metronomeRow)->titleLabel()->setWordWrap(true);
    rows->addWidget(metronomeRow);
    rows->addWidget(thinDivider());

    rows->addWidget(opensRow(QStringLiteral("default-bpm-setting"), theme::AppIcon::tempo,
                             l10n::tr(u"默认 BPM"), {}, [this] {
                                 openPage([this] { return new DanceBpmSettingsPage(state_); });
                             }));
    rows->addWidget(thinDivider());

    widgets::DropdownOptions sortOptions = trailingMenuOptions();
    // One short label for each sort, in the order of the choices below; a new sort needs an entry
    // in both lists.
    sortOptions.selectedItemLabels = {QStringLiteral("ABC"), l10n::tr(u"星级")};
    auto* sortMenu = settingsMenu<LibrarySort>(
        QStringLiteral("library-sort-selector"),
        {{LibrarySort::alphabetical, l10n::tr(u"字母")}, {LibrarySort::rating, l10n::tr(u"星级")}},
        settings.librarySort,
        [&state](const LibrarySort& sort) { state.settings().setLibrarySort(sort); },
        sortOptions);
    // A fixed width keeps the menu the same size whichever sort is selected.
    sortMenu->setFixedWidth(90);
    auto* sortRow = menuRow(QStringLiteral("library-sort-setting"), theme::AppIcon::sort,
                            l10n::tr(u"曲库排序"), sortMenu);
    rows->addWidget(sortRow);
    rows->addWidget(thinDivider());

    // Each language is written in its own script and not translated, so readers can find theirs
    // whatever language is active. Only the "follow system" entry is looked up.
    std::vector<std::pair<AppLanguage, QString>> languages{
        {AppLanguage::system, l10n::tr(u"跟随系统")},
        {AppLanguage::english, QStringLiteral("English")},
        {AppLanguage::simplifiedChinese, QStringLiteral("简体中文")},
        {AppLanguage::traditionalChinese, QStringLiteral("繁體中文")},
        {AppLanguage::japanese, QStringLiteral("日本語")},
        {AppLanguage::korean, QStringLiteral("한국어")}};
    auto* languageMenu = settingsMenu<AppLanguage>(
        QStringLiteral("language-selector"), languages, settings.appLanguage,
        [&state](const AppLanguage& language) { state.settings().setAppLanguage(language); },
        trailingMenuOptions());
    // The language names differ in width, so the menu is sized after its choices are in.
    widenToWidestChoice(languageMenu);
    rows->addWidget(menuRow(QStringLiteral("language-setting"), theme::AppIcon::language,
                            l10n::tr(u"语言"), languageMenu));
    rows->addWidget(thinDivider());

    auto* appearanceMenu = settingsMenu<AppAppearance>(
        QStringLiteral("appearance-selector"),
        {{AppAppearance::system, l10n::tr(u"跟随系统")},
         {AppAppearance::light, l10n::tr(u"浅色")},
         {AppAppearance::dark, l10n::tr(u"深色")}},
        settings.appAppearance,
        [&state](const AppAppearance& appearance) {
            state.settings().setAppAppearance(appearance);
        },
        trailingMenuOptions());
    widenToWidestChoice(appearanceMenu);
    rows->addWidget(menuRow(QStringLiteral("appearance-setting"), theme::AppIcon::appearance,
                            l10n::tr(u"外观模式"), appearanceMenu));
    rows->addWidget(thinDivider());

    // Wraps a destination that takes the page and the state into a row action. `open` is copied
    // into the action, since the parameter is only a reference, and an unset one does nothing.
    const auto opener = [this](const std::function<void(QWidget*, state::AppState&)>& open) {
        return [this, open] {
            if (open) open(this, state_);
        };
    };
    QWidget* abc = opensRow(QStringLiteral("abc-import-setting"), theme::AppIcon::add,
                            l10n::tr(u"曲谱导入管理"), {}, opener(destinations_.importAbc));
    // An unset destination leaves its row visible but disabled, so the list keeps the same rows
    // and order either way. The rows below follow the same rule.
    abc->setEnabled(static_cast<bool>(destinations_.importAbc));
    rows->addWidget(abc);
    rows->addWidget(thinDivider());
    QWidget* member = opensRow(QStringLiteral("thesession-import-setting"), theme::AppIcon::download,
                               l10n::tr(u"导入 The Session 用户数据"), theSessionSummary(state),
                               [this] { importTheSession(); });
    // The member's name comes from the site: one line, however long.
    static_cast<widgets::SettingsListTile*>(member)->setSubtitleOnOneLine();
    member->setEnabled(static_cast<bool>(destinations_.importTheSession));
    rows->addWidget(member);
    rows->addWidget(thinDivider());
    QWidget* backup = opensRow(QStringLiteral("personal-backup-setting"), theme::AppIcon::backup,
                               l10n::tr(u"数据备份与恢复"), {},
                               opener(destinations_.personalBackup));
    backup->setEnabled(static_cast<bool>(destinations_.personalBackup));
    rows->addWidget(backup);
    rows->addWidget(thinDivider());
    // This destination takes only the page and not the state, so it can't go through `opener` and
    // checks for itself that it is set.
    QWidget* manual = opensRow(QStringLiteral("manual-setting"), theme::AppIcon::manual,
                               l10n::tr(u"使用说明"), {}, [this] {
                                   if (destinations_.manual) destinations_.manual(this);
                               });
    manual->setEnabled(static_cast<bool>(destinations_.manual));
    rows->addWidget(manual);
    rows->addWidget(thinDivider());
    QWidget* information = opensRow(QStringLiteral("information-setting"), theme::AppIcon::info,
                                    l10n::tr(u"信息与反馈"), {},
                                    opener(destinations_.information));
    information->setEnabled(static_cast<bool>(destinations_.information));
    rows->addWidget(information);
    // Takes up the height left when the rows are shorter than the sheet, so they stay together at
    // the top.
    rows->addStretch(1);

    // The list is handed over after its layout is in place, which QScrollArea needs in order to
    // show it.
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// --- LiveSettingsTheme -----------------------------------------------------------------------

LiveSettingsTheme::LiveSettingsTheme(state::AppState& state,
                                     widgets::RouteHandle<TheSessionImportDestination> handle,
                                     SettingsDestinations destinations, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("live-settings-sheet-surface"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    // `handle_` is the drag bar here, whereas in `SettingsPage` the same name holds the route
    // handle that closes the sheet.
    handle_ = new DragHandle;
    column->addWidget(handle_);
    // The theme is set on this widget before the page joins the column, so the page comes in under
    // the right colours.
    applyTheme();
    page_ = new SettingsPage(state, std::move(handle), std::move(destinations));
    column->addWidget(widgets::settingsListTypography(page_), 1);
    // Connected after the page's own connection to the same signal, so on a change the page
    // schedules its rebuild first and the theme is applied next.
    connect(&state_, &state::AppState::changed, this, &LiveSettingsTheme::applyTheme);
}

// Replaces the palette test for every sheet; an empty function brings it back. The theme isn't
// reapplied here, so a new hook takes effect at the next `applyTheme`.
void LiveSettingsTheme::setPlatformDark(std::function<bool()> dark) {
    platformDarkHook() = std::move(dark);
}

// Runs in the constructor and again on each change of the state, so a new appearance or language
// shows while the sheet is open.
void LiveSettingsTheme::applyTheme() {
    const AppAppearance appearance = state_.settings().appAppearance;
    // An explicit choice wins over the platform: light gives a light sheet on a dark desktop, and
    // `platformDark` is asked only under "follow system".
    dark_ = appearance == AppAppearance::dark ||
            (appearance == AppAppearance::system && platformDark());
    const theme::AppTheme base = dark_ ? theme::AppTheme::dark() : theme::AppTheme::light();
    // The base theme is adapted to the current locale before it is set, which is why a change of
    // language also has to come through here.
    theme::ThemeScope::set(this, theme::AppTheme::forLocale(base, settingsLocale()));
    update();
}

void LiveSettingsTheme::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QWidget* host = window();
    // The exact opposite of the page's landscape test: 400 by 800 shows the handle, 1280 by 720
    // hides it, and a square window shows it. So there is one of handle and close button, not
    // both.
    handle_->setVisible(host != nullptr && host->height() >= host->width());
}

void LiveSettingsTheme::paintEvent(QPaintEvent*) {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    QRgb colour = theme.bottomSheet().modalBackground;
    // A fully transparent sheet colour would paint nothing, so the plain surface colour stands in
    // for it.
    if (qAlpha(colour) == 0) colour = theme.scheme().surface;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF area = rect();
    const double radius = 24.0;
    // The shape reaches 24 px below the widget, so only the top corners look round. At a height of
    // 600 it ends at 624, its lower curves begin at 600, and the widget's edge cuts them off.
    path.addRoundedRect(area.adjusted(0, 0, 0, radius), radius, radius);
    painter.fillPath(path, QColor::fromRgba(colour));
}

// The sheet is returned without a parent, so whoever calls this has to place it in a window or
// delete it.
QWidget* makeSettingsSheet(state::AppState& state,
                           widgets::RouteHandle<TheSessionImportDestination> handle,
                           SettingsDestinations destinations) {
    return new LiveSettingsTheme(state, std::move(handle), std::move(destinations));
}

}  // namespace reelvane::settings
