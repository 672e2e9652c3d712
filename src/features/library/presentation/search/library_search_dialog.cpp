/*
 * Runs a search card on top of the page. Each tab's text lives in its own string, and a change of
 * tab, results, window size or app state leads to rebuild, which decides what is visible and then
 * has placeCard measure and centre the card. A tune search closes the route with a value that
 * showLibrarySearchDialog turns into an optional query, while a set search stays open and puts its
 * list below the field. Swapping the field's text between tabs must not count as an edit, because
 * edits discard the set results.
 */
#include "features/library/presentation/search/library_search_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/layout/large_screen_layout.h"
#include "core/widgets/routes/route_stack.h"
#include "features/library/presentation/catalog_sets/catalog_set_list.h"
#include "features/library/services/packed_catalog_data_sets.h"

namespace reelvane::library {
namespace {

constexpr double kScrimOpacity = 0.54;
constexpr int kSideInset = 10;
constexpr int kVerticalInset = 16;
constexpr int kPadding = 12;
constexpr int kGap = 8;
constexpr double kSetListShare = 0.48;
const QSize kButtonMinimum(72, 44);

// Translated at each call, so no translation lookup runs during static initialisation.
QString tunesHint() { return l10n::tr(u"搜索曲名或者 IDxxxx"); }

}  // namespace

// Builds the whole widget tree with the set box hidden and leaves visibility and geometry to the
// rebuild at the end. The state is held by reference, so it has to outlive the dialog.
LibrarySearchDialog::LibrarySearchDialog(state::AppState& state, QString query, QWidget* parent)
    : widgets::Route(parent), state_(state), query_(std::move(query)) {
    setObjectName(QStringLiteral("library-search-dialog"));
    const theme::AppTheme& theme = theme::AppTheme::of(this);

    card_ = new widgets::DialogCard(this);
    card_->setObjectName(QStringLiteral("library-search-card"));
    card_->installEventFilter(this);
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(card_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The card paints the rounded background; nothing inside fills over its corners.
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport,"
                       " QWidget#library-search-content { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    cardLayout->addWidget(scroll_);

    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("library-search-content"));
    content_->setAutoFillBackground(false);
    content_->installEventFilter(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);

    tabs_ = new QTabBar(content_);
    tabs_->setObjectName(QStringLiteral("library-search-tabs"));
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->setFocusPolicy(Qt::StrongFocus);
    tabs_->addTab(l10n::tr(u"单曲"));
    tabs_->addTab(l10n::tr(u"组曲"));
    tabs_->setTabData(0, QStringLiteral("search-tunes-tab"));
    tabs_->setTabData(1, QStringLiteral("search-sets-tab"));
    tabs_->setFont(theme.text().titleSmall.font());
    connect(tabs_, &QTabBar::currentChanged, this,
            [this](int index) { selectSetsTab(index == 1); });
    column->addWidget(tabs_, 0, Qt::AlignLeft);
    column->addSpacing(kGap);

    field_ = new QLineEdit(content_);
    field_->setObjectName(QStringLiteral("library-search-field"));
    field_->setClearButtonEnabled(true);
    field_->setFont(theme.text().bodyLarge.font());
    field_->setPlaceholderText(tunesHint());
    field_->setText(query_);
    // Connected after the initial text is set, so the opening query does not arrive as an edit.
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { fieldEdited(text); });
    column->addWidget(field_);

    setBox_ = new QWidget(content_);
    setBox_->setObjectName(QStringLiteral("library-search-set-results"));
    setBoxLayout_ = new QVBoxLayout(setBox_);
    setBoxLayout_->setContentsMargins(0, kGap, 0, 0);
    setBoxLayout_->setSpacing(0);
    setBox_->hide();
    column->addWidget(setBox_);
    column->addSpacing(kGap);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    clear_ = new QPushButton(l10n::tr(u"清空搜索"), content_);
    clear_->setObjectName(QStringLiteral("library-search-clear"));
    theme::AppStyle::setButtonVariant(clear_, theme::ButtonVariant::text);
    clear_->setIcon(theme::AppIcons::icon(
        theme::AppIcon::close,
        QColor::fromRgba(theme.button(theme::ButtonVariant::text).foreground)));
    clear_->setAutoDefault(false);
    connect(clear_, &QPushButton::clicked, this, [this] {
        query_.clear();
        // An empty QString still makes a valid QVariant, so the caller receives an empty query
        // rather than none.
        finish(QString());
    });
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(l10n::tr(u"取消"), content_);
    cancel_->setObjectName(QStringLiteral("library-search-cancel"));
    theme::AppStyle::setButtonVariant(cancel_, theme::ButtonVariant::text);
    cancel_->setMinimumSize(kButtonMinimum);
    cancel_->setAutoDefault(false);
    // Finishing without a value reads as cancelled; the typed text is dropped.
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(); });
    buttons->addWidget(cancel_);
    buttons->addSpacing(6);
    submit_ = new QPushButton(l10n::tr(u"搜索"), content_);
    submit_->setObjectName(QStringLiteral("library-search-submit"));
    theme::AppStyle::setButtonVariant(submit_, theme::ButtonVariant::filled);
    submit_->setMinimumSize(kButtonMinimum);
    submit_->setAutoDefault(false);
    connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(submit_);
    column->addLayout(buttons);
    column->addStretch(1);

    // The scroll area takes ownership of the content, which was created without a parent. Its
    // layout has to be in place by now for the scroll area to size it.
    scroll_->setWidget(content_);
    connect(this, &Route::barrierPressed, this, [this] {
        if (isActive()) finish();
    });
    // The applied query may change while the dialog is open.
    connect(&state_, &state::AppState::changed, this, [this] { rebuild(); });
    rebuild();
}

LibrarySearchDialog::~LibrarySearchDialog() = default;

// The results outlive a visit to the tunes tab: after a search for 12, switching to tunes and back
// shows 12 and its list again. Selecting the current tab does nothing.
void LibrarySearchDialog::selectSetsTab(bool sets) {
    if (sets == setsTab_) return;
    setsTab_ = sets;
    {
        // When code rather than a click selects the tab, the bar still has to follow; blocking
        // keeps currentChanged from calling back into this method.
        const QSignalBlocker blockTabs(tabs_);
        tabs_->setCurrentIndex(sets ? 1 : 0);
    }
    {
        // Swapping the texts is no edit: the results stay.
        const QSignalBlocker blockField(field_);
        field_->setText(sets ? setNumber_ : query_);
    }
    field_->setPlaceholderText(sets ? QStringLiteral("Set ID") : tunesHint());
    field_->setInputMethodHints(sets ? Qt::ImhPreferNumbers : Qt::ImhNone);
    rebuild();
}

// Stores the text under the current tab. On the sets tab the list no longer matches a changed
// number, so the results go and the search button comes back.
void LibrarySearchDialog::fieldEdited(const QString& text) {
    (setsTab_ ? setNumber_ : query_) = text;
    clearSetResults();
}

void LibrarySearchDialog::clearSetResults() {
    if (!setsTab_ || !setResults_) return;
    setResults_.reset();
    // Deleting the widget also takes it out of the box's layout. The pointer is nulled because
    // rebuild tests it and submit deletes through it.
    delete setList_;
    setList_ = nullptr;
    rebuild();
}

void LibrarySearchDialog::submit() {
    if (!setsTab_) {
        finish(query_.trimmed());
        return;
    }
    setFocus(Qt::OtherFocusReason);  // the field gives up the focus, the dialog keeps it
    setResults_ = state_.library().catalogDataSets().findCatalogSetById(setNumber_);
    // Return can search again while a list is shown, even though the search button is hidden then,
    // so the old list goes before the new one joins the layout.
    delete setList_;
    // The list is given the future itself, so this method does not wait for the lookup.
    setList_ = new CatalogSetList(state_, *setResults_, false, setBox_);
    setBoxLayout_->addWidget(setList_);
    rebuild();
}

// Derives visibility from the tab, the results and the applied query, so callers change those
// first. Placing the card comes last because showing or hiding parts changes its height.
void LibrarySearchDialog::rebuild() {
    const bool showsResults = setsTab_ && setResults_.has_value();
    setBox_->setVisible(showsResults && setList_ != nullptr);
    // The gap is the box's top margin, added so that the list itself gets its full share: at a
    // dialog height of 800 the box is 8 + 384 = 392.
    setBox_->setFixedHeight(kGap + static_cast<int>(std::lround(kSetListShare * height())));
    // This looks at the query the library applies now, not at the text in the field.
    clear_->setVisible(!setsTab_ && !state_.library().list().query().isEmpty());
    submit_->setVisible(!showsResults);
    placeCard();
}

void LibrarySearchDialog::placeCard() {
    const QSize window = size();
    const int available = std::max(1, window.width() - 2 * kSideInset);
    // The side insets cap the sheet width: in a window 400 wide the card gets at most 380.
    const int cardWidth = std::min(widgets::LargeScreenLayout::sheetConstraints(window), available);
    // Activating the layout first makes the measurement below include visibility changes made just
    // before.
    content_->layout()->activate();
    const int wanted = content_->layout()->hasHeightForWidth()
                           ? content_->layout()->totalHeightForWidth(cardWidth)
                           : content_->layout()->totalSizeHint().height();
    // The inner maximum keeps the upper bound at 1 or more, as std::clamp needs its bounds in
    // order. In a window 600 high the limit is 568, and taller content scrolls inside the card.
    const int cardHeight = std::clamp(wanted, 1, std::max(1, window.height() - 2 * kVerticalInset));
    card_->setGeometry((window.width() - cardWidth) / 2, (window.height() - cardHeight) / 2,
                       cardWidth, cardHeight);
}

void LibrarySearchDialog::entered() {
    placeCard();
    field_->setFocus(Qt::OtherFocusReason);
}

void LibrarySearchDialog::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad carries KeypadModifier and still counts as a plain key.
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        // Accepted before the check, so an inactive dialog swallows the key instead of passing it
        // on.
        event->accept();
        if (!isActive()) return;
        // A focused button of this dialog is clicked, so Return on the cancel button cancels; with
        // the focus elsewhere Return searches.
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (button != nullptr && isAncestorOf(button)) {
            button->click();
        } else {
            submit();
        }
        return;
    }
    Route::keyPressEvent(event);
}

void LibrarySearchDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, static_cast<float>(kScrimOpacity)));
}

void LibrarySearchDialog::resizeEvent(QResizeEvent* event) {
    Route::resizeEvent(event);
    // A full rebuild rather than placeCard alone, because the set box's height depends on the
    // dialog's.
    rebuild();
}

// Refits the card when its own or the content's layout asks for it, for instance after a child's
// size hint changed. The event is still passed on, so the layouts handle it too.
bool LibrarySearchDialog::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == content_ || watched == card_) && event->type() == QEvent::LayoutRequest) {
        placeCard();
    }
    return Route::eventFilter(watched, event);
}

QFuture<std::optional<QString>> showLibrarySearchDialog(QWidget* context, state::AppState& state,
                                                        QString query) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    // Checked before the dialog is created, so throwing leaves none behind.
    if (stack == nullptr) throw StateError("No route stack encloses the library search's page");
    auto* dialog = new LibrarySearchDialog(state, std::move(query));
    return stack->push(dialog).then([](const QVariant& value) -> std::optional<QString> {
        if (!value.isValid()) return std::nullopt;
        return value.toString();
    });
}

}  // namespace reelvane::library
