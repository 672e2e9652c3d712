/*
 * Builds the sheets that tell about a tune: albums, sets and aliases, or the publishers when a
 * version id is given. Callers enter through showTuneInfoDialog or the opener registered here;
 * both end in showTuneInfoDialogWith, which makes the body and gives the route builders for header
 * and sidebar. The current page is the state that tabs, sidebar and arrow keys share; a page is
 * built, and its lookup started, when it is first shown. Links to an album or another tune carry
 * copies of the sheet's inputs, so a new sheet can open after this one is gone.
 */
#include "features/library/presentation/tune_info/tune_info_dialog.h"

#include "core/concurrency/ui_task.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/after_next_frame.h"
#include "core/widgets/landscape_navigation_tab.h"
#include "core/widgets/routes/option_sheet.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/library/data/catalogue/library_browse_index.h"
#include "features/library/data/catalogue/thesession_publisher.h"
#include "features/library/domain/tune.h"
#include "features/library/presentation/catalog_sets/catalog_set_list.h"
#include "features/library/presentation/tune_info/album_details.h"
#include "features/library/presentation/tune_info/alias_rows.h"
#include "features/library/presentation/tune_info/info_row.h"
#include "features/library/presentation/tune_info/publisher_summary.h"
#include "features/library/presentation/tune_info/recording_list.h"
#include "features/library/services/packed_catalog_data_sets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace reelvane::library {
namespace {

constexpr int kSidebarWidth = 128;
constexpr int kSidebarGap = 12;
/// A side tab: at least this high, and this much above and below a label of two lines.
constexpr int kSideTabHeight = 48;
constexpr int kSideTabPadding = 8;
// The order has to follow the enum's numbers: a tab's position in this array is compared with the
// page's number, and the arrow keys step through these numbers.
constexpr std::array kPages = {TuneInfoPage::recordings, TuneInfoPage::sets,
                               TuneInfoPage::aliases};

// A local static is built at the first call, so an opener can be set during static initialisation
// without depending on its order.
TuneInfoOpener& registeredOpener() {
    static TuneInfoOpener opener;
    return opener;
}

/// The route a widget lives in; null outside routes.
widgets::Route* routeOf(QWidget* widget) {
    for (QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        if (auto* route = qobject_cast<widgets::Route*>(at)) return route;
    }
    return nullptr;
}

// A coroutine, so tune is taken by value: a reference could dangle once the wait below suspends.
// The context is guarded because it may be destroyed during that wait. The state is a reference
// and must outlive the task.
concurrency::UiTask<void> runLinkedTune(QPointer<QWidget> context, state::AppState& state,
                                        Tune tune, std::function<void()> onReturn) {
    if (state.previews().previewing) {
        co_await state.previews().stopPreview();
    }
    // The widget may have gone while the preview stopped; then nothing is requested and onReturn
    // is dropped uncalled.
    if (context.isNull()) co_return;
    // The context may lie in a route closed here, so it is not touched after this line.
    if (widgets::RouteStack* stack = widgets::RouteStack::of(context)) stack->closeAll();
    state.library().list().requestLibraryTune(tune, std::move(onReturn));
}

/// The body of one open sheet with the sheet's state for its life.
class TuneInfoSheet : public QWidget {
public:
    TuneInfoSheet(state::AppState& state, TuneInfoSources sources, TuneGroup group,
                  TuneInfoOpening opening, QWidget* rootWindow)
        : state_(state),
          sources_(sources),
          group_(std::move(group)),
          opening_(std::move(opening)),
          root_(rootWindow),
          sourceIds_(tuneInfoSourceIds(group_)),
          dataKeys_(tuneInfoDataKeys(group_)) {
        setObjectName(QStringLiteral("tune-info-body"));
        for (const QString& alias : state.library().aliasesForGroup(group_)) {
            aliases_.emplace_back(alias, state.library().versionGroupForAlias(alias, group_));
        }
        // An album to reopen wins over the page asked for, as albums are opened from the
        // recordings page. With neither, the recordings come first.
        page_ = opening_.initialAlbum || !opening_.initialPage ? TuneInfoPage::recordings
                                                               : *opening_.initialPage;
        // The publisher of the first tune only.
        if (!dataKeys_.isEmpty() && sources_.dataSets != nullptr) {
            // Set before the lookup starts, so that summaries made meanwhile show the loading mark
            // and not unknown.
            publisherPending_ = true;
            QPointer<TuneInfoSheet> self(this);
            sources_.dataSets->lookupPublisher(dataKeys_.front())
                .then(this, [self](QFuture<std::optional<TheSessionPublisher>> done) {
                    if (self == nullptr) return;
                    try {
                        self->publisher_ = done.result();
                    } catch (...) {
                        self->publisher_.reset();  // unknown
                    }
                    // Cleared on success and failure alike and before the refresh; otherwise a
                    // failed lookup would read as loading for good.
                    self->publisherPending_ = false;
                    self->refreshSummaries();
                });
        }
        if (sources_.dataSets != nullptr) {
            QPointer<TuneInfoSheet> self(this);
            sources_.dataSets->lookupLqReferenceLinks(toVector(sourceIds_))
                .then(this, [self](QFuture<std::vector<LqReferenceLink>> done) {
                    if (self == nullptr) return;
                    try {
                        self->lqLine_ = lqReferenceText(done.result());
                    } catch (...) {
                        self->lqLine_.clear();
                    }
                    self->refreshSummaries();
                });
        }

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        stack_ = new QStackedWidget(this);
        stack_->setObjectName(QStringLiteral("tune-info-pages"));
        column->addWidget(stack_);
        // Needs both the layout and the stack from above: showPage adds to the stack, and
        // refreshTabs ends by setting the layout's margins. No tabs exist yet, so their loops do
        // nothing.
        showPage(page_);
    }

    // --- Headers and tabs ---------------------------------------------------------------

    QWidget* makeSummary(QWidget* parent) {
        auto* summary = new PublisherSummary(parent);
        // Portrait and landscape headers each have a summary of their own, so the lookups' answers
        // go to a list of them.
        summaries_.push_back(summary);
        refreshSummary(summary);
        return summary;
    }

    QWidget* makePinnedHeader() {
        auto* header = new QWidget;
        header->setObjectName(QStringLiteral("tune-info-header"));
        auto* column = new QVBoxLayout(header);
        column->setContentsMargins(0, 0, 0, 8);
        column->setSpacing(8);
        column->addWidget(makeSummary(header));
        auto* tabs = new QWidget(header);
        tabs->setObjectName(QStringLiteral("tune-info-tabs"));
        auto* row = new QHBoxLayout(tabs);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* group = new QButtonGroup(tabs);
        group->setExclusive(true);
        for (TuneInfoPage page : kPages) {
            auto* button = new QPushButton(l10n::tr(tuneInfoPageLabel(page)), tabs);
            button->setObjectName(QStringLiteral("tune-info-tab-") + pageName(page));
            button->setCheckable(true);
            theme::AppStyle::setButtonVariant(button, theme::ButtonVariant::segmented);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->installEventFilter(this);
            group->addButton(button, static_cast<int>(page));
            row->addWidget(button, 1);
            segments_.push_back(button);
        }
        // idClicked follows real clicks and not setChecked, so refreshTabs can check a button
        // without calling showPage again.
        connect(group, &QButtonGroup::idClicked, this,
                [this](int id) { showPage(static_cast<TuneInfoPage>(id)); });
        column->addWidget(tabs);
        refreshTabs();
        return header;
    }

    QWidget* makeSidebar() {
        auto* tabs = new QWidget;
        tabs->setObjectName(QStringLiteral("tune-info-landscape-tabs"));
        auto* column = new QVBoxLayout(tabs);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (TuneInfoPage page : kPages) {
            auto* tab = new widgets::LandscapeNavigationTab(tabs);
            tab->setObjectName(QStringLiteral("tune-info-side-tab-") + pageName(page));
            auto* label = new QLabel(l10n::tr(tuneInfoPageLabel(page)));
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setWordWrap(true);
            tab->setLabel(label);
            tab->setAccessibleName(label->text());
            tab->setFocusPolicy(Qt::StrongFocus);
            tab->installEventFilter(this);
            connect(tab, &QAbstractButton::clicked, this, [this, page] { showPage(page); });
            tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            column->addWidget(tab);
            sideTabs_.push_back(tab);
        }
        // The labels stay together at the top; the room below them is the rail's own.
        column->addStretch(1);
        // Stored before the first refresh, which reads rail_ to place the page beside the selected
        // tab.
        rail_ = tabs;
        // The filter sees the rail shown and hidden; without it the page would keep its old offset
        // after the layout changes.
        tabs->installEventFilter(this);
        refreshTabs();
        return tabs;
    }

    // --- Pages --------------------------------------------------------------------------

    TuneInfoPage page() const { return page_; }

    // The one way to change pages. A page is built on its first visit and then kept, so going back
    // finds its scroll position and starts no second lookup.
    void showPage(TuneInfoPage page) {
        page_ = page;
        QWidget*& slot = pages_.at(static_cast<std::size_t>(page));
        if (slot == nullptr) {
            slot = buildPage(page);
            stack_->addWidget(slot);
        }
        stack_->setCurrentWidget(slot);
        refreshTabs();
    }

protected:
    // One filter serves both rows of tabs and the rail. Show and Hide are acted on and then passed
    // along; of the key presses just the arrows are taken.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The rail shows in landscape only: the page moves beside its label, or back to the top.
        if (watched == rail_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            placeBesideSelected();
        if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        int step = 0;
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Up) step = -1;
        if (key->key() == Qt::Key_Right || key->key() == Qt::Key_Down) step = 1;
        if (step == 0) return QWidget::eventFilter(watched, event);
        // Stops at the ends and does not wrap: Right on page 2 gives clamp(3, 0, 2) = 2, and the
        // page is shown again unchanged.
        const int next = std::clamp(static_cast<int>(page_) + step, 0,
                                    static_cast<int>(kPages.size()) - 1);
        showPage(static_cast<TuneInfoPage>(next));
        // Focus follows the selection among the tabs that had it.
        const bool side = std::find(sideTabs_.begin(), sideTabs_.end(), watched) != sideTabs_.end();
        QWidget* focus = nullptr;
        if (side && static_cast<std::size_t>(next) < sideTabs_.size()) focus = sideTabs_[next];
        if (!side && static_cast<std::size_t>(next) < segments_.size()) focus = segments_[next];
        if (focus != nullptr) focus->setFocus(Qt::TabFocusReason);
        // Consumed, or the button would handle the arrow as well and move the focus a second time.
        return true;
    }

    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (!opening_.initialAlbum || initialAlbumShown_) return;
        // Set before the wait, so a second show within the same frame does not open the album
        // twice.
        initialAlbumShown_ = true;
        QPointer<TuneInfoSheet> self(this);
        widgets::afterNextFrame(this, [self] {
            // By the next frame the sheet may be closed, hidden or covered by another route; the
            // album is then given up, as the flag is already set.
            if (self == nullptr || !self->isVisible()) return;
            widgets::Route* route = routeOf(self);
            if (route != nullptr && !route->isActive()) return;
            const AlbumLocation& album = *self->opening_.initialAlbum;
            self->openAlbum(album.recording, album.cover, album.scrollOffset);
        });
    }

private:
    static QString pageName(TuneInfoPage page) {
        switch (page) {
            case TuneInfoPage::recordings:
                return QStringLiteral("recordings");
            case TuneInfoPage::sets:
                return QStringLiteral("sets");
            case TuneInfoPage::aliases:
                return QStringLiteral("aliases");
        }
        return {};
    }

    static std::vector<QString> toVector(const QStringList& ids) {
        return {ids.begin(), ids.end()};
    }

    // Starts the page's lookup as a side effect, so showPage calls it once per page. Without data
    // sets a finished future with an empty list takes the lookup's place, and the page goes
    // through its usual path to the empty state.
    QWidget* buildPage(TuneInfoPage page) {
        switch (page) {
            case TuneInfoPage::recordings: {
                QFuture<std::vector<TheSessionRecording>> recordings =
                    sources_.dataSets != nullptr
                        ? sources_.dataSets->lookupRecordings(toVector(sourceIds_))
                        : QtFuture::makeReadyFuture(std::vector<TheSessionRecording>());
                QPointer<TuneInfoSheet> self(this);
                return new RecordingsPage(
                    sources_, recordings, sourceIds_,
                    [self](const TheSessionRecording& recording, std::optional<QImage> cover) {
                        // A newly opened album starts at the top; a reopened one gets its saved
                        // offset through showEvent.
                        if (self != nullptr) self->openAlbum(recording, std::move(cover), 0);
                    },
                    stack_);
            }
            case TuneInfoPage::sets: {
                QFuture<std::vector<TheSessionCatalogSet>> sets =
                    sources_.dataSets != nullptr
                        ? sources_.dataSets->lookupCatalogSets(toVector(dataKeys_))
                        : QtFuture::makeReadyFuture(std::vector<TheSessionCatalogSet>());
                // The page is kept for the sheet's life, so the list keeps its own offset.
                auto* list = new CatalogSetList(state_, sets, true, stack_);
                list->setObjectName(QString::fromLatin1(CatalogSetList::scrollStorageKey));
                return list;
            }
            case TuneInfoPage::aliases: {
                QPointer<TuneInfoSheet> self(this);
                return new AliasRows(
                    aliases_,
                    [self](TuneGroup target) {
                        if (self != nullptr) self->followAlias(target);
                    },
                    stack_);
            }
        }
        return new QWidget(stack_);
    }

    // Brings both rows of tabs in line with page_. It also runs while one or both of them have not
    // been built, when the lists are empty. Fonts and heights are set anew on each call, since the
    // bolder selected label can wrap differently.
    void refreshTabs() {
        const bool english = l10n::AppLocalizations::current().isEnglish();
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            segments_[i]->setChecked(static_cast<int>(i) == static_cast<int>(page_));
        }
        for (std::size_t i = 0; i < sideTabs_.size(); ++i) {
            const bool selected = static_cast<int>(i) == static_cast<int>(page_);
            sideTabs_[i]->setSelected(selected);
            auto* label = qobject_cast<QLabel*>(sideTabs_[i]->label());
            if (label == nullptr) continue;
            theme::TextStyle style = theme.text().bodyLarge.withSize(15);
            style.weight = selected ? 700 : 400;
            if (english) style.family = QStringLiteral("Arial");
            label->setFont(style.font());
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText,
                             QColor::fromRgba(selected ? theme.scheme().onSurface
                                                       : theme.scheme().onSurfaceVariant));
            label->setPalette(palette);
            // At most two lines, in a tab a little taller than its label.
            label->setMaximumHeight(2 * QFontMetrics(label->font()).lineSpacing());
            // The height is measured at the width a label has in the sidebar and capped at two
            // lines. With a line spacing of 20, one line gives max(48, 20 + 16) = 48 and two lines
            // give 40 + 16 = 56.
            const int labelHeight = std::min(
                label->maximumHeight(),
                label->heightForWidth(kSidebarWidth - widgets::LandscapeNavigationTab::labelInset));
            sideTabs_[i]->setFixedHeight(std::max(kSideTabHeight, labelHeight + 2 * kSideTabPadding));
        }
        placeBesideSelected();
    }

    /// In landscape the page starts level with the selected tab: its first row stands beside
    /// the label that chose it, not beside the first tab.
    void placeBesideSelected() {
        int offset = 0;
        if (rail_ != nullptr && !rail_->isHidden()) {
            const auto before = static_cast<std::size_t>(page_);
            for (std::size_t i = 0; i < sideTabs_.size() && i < before; ++i)
                offset += sideTabs_[i]->maximumHeight();  // each tab's fixed height
        }
        // With aliases selected and tabs of 48 and 56 above it the page starts at 104; without a
        // visible rail the margin goes back to 0.
        layout()->setContentsMargins(0, offset, 0, 0);
    }

    void refreshSummary(PublisherSummary* summary) {
        QStringList lines;
        // Without a key or data sets no lookup runs, so the line reads unknown from the start
        // instead of waiting for an answer.
        if (dataKeys_.isEmpty() || sources_.dataSets == nullptr) {
            lines.append(publisherLineText(std::nullopt, false));
        } else {
            lines.append(publisherLineText(publisher_, publisherPending_));
        }
        summary->setPublisherLines(lines);
        summary->setLqLine(lqLine_);
    }

    void refreshSummaries() {
        // A summary may have been deleted with its header; its pointer is then null and is passed
        // over.
        for (PublisherSummary* summary : summaries_) {
            if (summary != nullptr) refreshSummary(summary);
        }
    }

    // --- Links --------------------------------------------------------------------------

    /// A new sheet for the same group over the window this one was opened in.
    static void reopen(QPointer<QWidget> root, state::AppState& state, TuneInfoSources sources,
                       TuneGroup group, TuneInfoOpening opening) {
        // The window may have closed since the callback was made, or have no routes to open a
        // sheet in.
        if (root == nullptr || widgets::RouteStack::of(root) == nullptr) return;
        (void)showTuneInfoDialogWith(root, state, sources, group, std::move(opening));
    }

    // The callback for coming back holds copies and no pointer to this sheet, which may be gone
    // when it runs. The state is captured by reference and must outlive it.
    void openAlbum(const TheSessionRecording& recording, std::optional<QImage> cover,
                   double offset) {
        QPointer<QWidget> root = root_;
        state::AppState& state = state_;
        const TuneInfoSources sources = sources_;
        const TuneGroup group = group_;
        auto reopenAlbum = [root, &state, sources, group, recording, cover](double at) {
            TuneInfoOpening opening;
            // The offset comes from the caller of the callback and becomes scrollOffset, with
            // which showEvent opens the album again.
            opening.initialAlbum = AlbumLocation{recording, cover, at};
            reopen(root, state, sources, group, std::move(opening));
        };
        (void)showAlbumDetails(this, state_, sources_, recording, std::move(reopenAlbum), offset);
    }

    // Opens the first version of the alias's group; a group without versions is ignored, as
    // front() needs one. The callback leads back to this tune on the aliases page, where the link
    // was.
    void followAlias(const TuneGroup& target) {
        if (target.versions().empty()) return;
        QPointer<QWidget> root = root_;
        state::AppState& state = state_;
        const TuneInfoSources sources = sources_;
        const TuneGroup group = group_;
        const std::optional<QString> versionSettingId = opening_.versionSettingId;
        (void)openLinkedTune(this, state_, target.versions().front(),
                             [root, &state, sources, group, versionSettingId] {
                                 TuneInfoOpening opening;
                                 opening.versionSettingId = versionSettingId;
                                 opening.initialPage = TuneInfoPage::aliases;
                                 reopen(root, state, sources, group, std::move(opening));
                             });
    }

    state::AppState& state_;
    TuneInfoSources sources_;
    // Declared before sourceIds_ and dataKeys_, which the constructor works out from it; members
    // are initialised in the order of declaration.
    TuneGroup group_;
    TuneInfoOpening opening_;
    // The window behind the sheet, not the sheet: it is what a later sheet is opened over.
    QPointer<QWidget> root_;
    /// The outside-site ids: the keys of the recordings and the Lq numbers, which come from the
    /// site's data, and of the links to the site's tune pages.
    QStringList sourceIds_;
    /// The catalogue's own tune ids: the keys of the publishers and the catalogue sets, which
    /// the catalogue build writes.
    QStringList dataKeys_;
    std::vector<AliasTarget> aliases_;
    TuneInfoPage page_ = TuneInfoPage::recordings;
    // Tells a publisher still being looked up from one that is unknown, as publisher_ is empty in
    // both cases.
    bool publisherPending_ = false;
    std::optional<TheSessionPublisher> publisher_;
    QString lqLine_;
    bool initialAlbumShown_ = false;
    QStackedWidget* stack_ = nullptr;
    // Indexed by the page's number, null until the page is first shown. The size has to grow with
    // kPages.
    std::array<QWidget*, 3> pages_{};
    std::vector<QPointer<PublisherSummary>> summaries_;
    std::vector<QAbstractButton*> segments_;
    std::vector<widgets::LandscapeNavigationTab*> sideTabs_;
    QPointer<QWidget> rail_;
};

/// The version-information form: the tune's publisher and the version's.
QFuture<void> showVersionInfo(QWidget* context, const TuneInfoSources& sources,
                              const QStringList& dataKeys, const QString& versionSettingId) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("tune-info-version-body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Fills a tile when its lookup ends. The body is the context of the continuation and the tile
    // is guarded on its own; a lookup that throws is shown like one without a publisher.
    const auto follow = [body](PublisherTile* tile,
                               QFuture<std::optional<TheSessionPublisher>> pending) {
        QPointer<PublisherTile> guard(tile);
        pending.then(body, [guard](QFuture<std::optional<TheSessionPublisher>> done) {
            if (guard == nullptr) return;
            std::optional<TheSessionPublisher> publisher;
            try {
                publisher = done.result();
            } catch (...) {
                publisher.reset();
            }
            guard->show(publisher, false);
        });
    };
    // The tune's tile needs a catalogue id and is left out without one; the version's tile is
    // looked up by its setting id and is there in any case.
    if (!dataKeys.isEmpty()) {
        auto* tune = new PublisherTile(l10n::tr(u"曲目发布者"), body);
        tune->setObjectName(QStringLiteral("tune-info-tune-publisher"));
        column->addWidget(tune);
        column->addWidget(infoDivider(body));
        if (sources.dataSets != nullptr) {
            follow(tune, sources.dataSets->lookupPublisher(dataKeys.front()));
        } else {
            tune->show(std::nullopt, false);
        }
    }
    auto* version = new PublisherTile(l10n::tr(u"版本发布者"), body);
    version->setObjectName(QStringLiteral("tune-info-version-publisher"));
    column->addWidget(version);
    if (sources.dataSets != nullptr) {
        follow(version, sources.dataSets->lookupVersionPublisher(versionSettingId));
    } else {
        version->show(std::nullopt, false);
    }
    column->addStretch(1);

    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("tune-info-sheet");
    options.showLandscapeClose = false;
    options.showTitleClose = true;
    options.landscapeTitleCloseOnly = true;
    options.showScrollbar = true;
    return widgets::showOptionSheet<int>(
               context, l10n::AppLocalizations::current().tuneVersionInfo(),
               [body](widgets::RouteHandle<int>) -> QWidget* { return body; }, options)
        .then([](std::optional<int>) {});
}

}  // namespace

// Returns the untranslated key; callers pass it through l10n::tr. The view points at a literal and
// stays valid.
QStringView tuneInfoPageLabel(TuneInfoPage page) {
    switch (page) {
        case TuneInfoPage::recordings:
            return u"录音专辑";
        case TuneInfoPage::sets:
            return u"组曲收录";
        case TuneInfoPage::aliases:
            return u"别名";
    }
    return {};
}

QStringList tuneInfoSourceIds(const TuneGroup& group) {
    QStringList ids;
    for (const QString& id : group.sourceTuneIds()) {
        if (TheSessionPublisher::isSourceId(id)) ids.append(id);
    }
    return ids;
}

// Versions without a usable catalogue id are skipped, and an id shared by several versions is kept
// once. Callers use front() as the tune's main id, so the order matters.
QStringList tuneInfoDataKeys(const TuneGroup& group) {
    std::vector<QString> ids;
    for (const Tune& version : group.versions()) {
        const std::optional<QString>& id = version.catalogTuneId();
        if (!id || !TheSessionPublisher::isSourceId(*id)) continue;
        if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
    }
    // Shorter ids come first, which sorts decimal numbers by value without parsing them: 9, 12,
    // 100, where plain text order would give 100, 12, 9.
    std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;  // decimal, no leading zero
    });
    return QStringList(ids.begin(), ids.end());
}

// Checks ids and aliases without starting a lookup, so a sheet may still open on pages that turn
// out empty.
bool hasTuneInfo(state::AppState& state, const TuneGroup& group) {
    return !tuneInfoDataKeys(group).isEmpty() || !tuneInfoSourceIds(group).isEmpty() ||
           !state.library().aliasesForGroup(group).isEmpty();
}

QFuture<void> showTuneInfoDialog(QWidget* context, state::AppState& state, const TuneGroup& group,
                                 std::optional<QString> versionSettingId) {
    TuneInfoOpening opening;
    opening.versionSettingId = std::move(versionSettingId);
    return showTuneInfoDialogWith(context, state, tuneInfoSourcesOf(state), group,
                                  std::move(opening));
}

QFuture<void> showTuneInfoDialogWith(QWidget* context, state::AppState& state,
                                     const TuneInfoSources& sources, const TuneGroup& group,
                                     TuneInfoOpening opening) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) return QtFuture::makeReadyFuture();
    // A version id leads to the form, and the other fields of the opening are ignored.
    if (opening.versionSettingId) {
        return showVersionInfo(context, sources, tuneInfoDataKeys(group),
                               *opening.versionSettingId);
    }
    // The window, not the context, is handed on as root, since the context may be gone when a link
    // wants to reopen the sheet.
    auto* sheet = new TuneInfoSheet(state, sources, group, std::move(opening), stack->window());
    QPointer<TuneInfoSheet> guard(sheet);
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("tune-info-sheet");
    options.showLandscapeClose = false;
    options.showTitleClose = true;
    options.landscapeTitleCloseOnly = true;
    // The pages are lists that scroll themselves: they fill the sheet beside the side tabs.
    options.bodyFillsHeight = true;
    options.landscapeSidebarWidth = kSidebarWidth;
    options.landscapeSidebarGap = kSidebarGap;
    // The builders hold the bare pointer, so the sheet has to be alive whenever the route calls
    // them. In landscape the summary stands alone because the tabs are in the sidebar; the pinned
    // header has both.
    options.landscapeHeader = [sheet] { return sheet->makeSummary(nullptr); };
    options.landscapeSidebar = [sheet] { return sheet->makeSidebar(); };
    options.pinnedHeader = [sheet] { return sheet->makePinnedHeader(); };
    return widgets::showOptionSheet<int>(
               context, group.title(),
               [sheet](widgets::RouteHandle<int>) -> QWidget* { return sheet; }, options)
        .then([](std::optional<int>) {});
}

QFuture<void> openLinkedTune(QWidget* context, state::AppState& state, const Tune& tune,
                             std::function<void()> onReturn) {
    return runLinkedTune(QPointer<QWidget>(context), state, tune, std::move(onReturn)).future();
}

// Must run before the opener is used; until then tuneInfoOpener() gives an empty function, which
// throws when called.
void registerTuneInfoSheet() {
    setTuneInfoOpener([](QWidget* context, state::AppState& state, const TuneGroup& group,
                         std::optional<QString> versionSettingId) {
        return showTuneInfoDialog(context, state, group, std::move(versionSettingId));
    });
}

const TuneInfoOpener& tuneInfoOpener() { return registeredOpener(); }

void setTuneInfoOpener(TuneInfoOpener opener) { registeredOpener() = std::move(opener); }

}  // namespace reelvane::library
