/*
 * Filters a delivered batch of catalogue sets and shows what is left as a scrolling list, where
 * each row can either be added to the player's own sets or tapped for a preview. The future hands
 * its sets over once, and refresh then rebuilds the rows from them whenever the app state or the
 * language changes. The model compares new rows with old ones so that small changes keep the
 * view's state, and the delegate paints titles, chips and chevrons. Add buttons are real widgets,
 * opened as persistent editors after the rows are in the model. View, model, delegate and notice
 * are created together on the first refresh that has something to show.
 */
#include "features/library/presentation/catalog_sets/catalog_set_list.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/expiring_notice.h"
#include "features/library/presentation/catalog_sets/catalog_set_preview.h"

namespace reelvane::library {
namespace {

constexpr QRgb kAddGreen = 0xFF256451;
// The delegate's height, painting, button placement and tooltip area all work from these sizes, so
// a change here moves them together.
constexpr int kRowPadding = 10;
constexpr int kLineGap = 2;
constexpr int kAddButtonSize = 34;
constexpr int kTrailingGap = 12;
constexpr int kChipHeight = 28;
constexpr int kChipPadding = 10;
constexpr int kChipIcon = 14;
constexpr int kNoticeInset = 8;

QString identifierOf(const TheSessionCatalogSet& set) {
    return QStringLiteral("catalog-set-") + set.setId();
}

QFont titleFont(const theme::AppTheme& theme) { return theme.text().bodyLarge.font(); }
QFont subtitleFont(const theme::AppTheme& theme) { return theme.text().bodySmall.font(); }
// Measuring and drawing the chip must both use this font, or the text would no longer fit the
// width that chipWidth works out.
QFont chipFont(const theme::AppTheme& theme) {
    theme::TextStyle style = theme.text().labelLarge;
    style.weight = 700;
    return style.font();
}

/// 1 + the place of `tune` in `versions`, 0 when it is not there.
int placeOf(const std::vector<Tune>& versions, const Tune& tune) {
    // Ids alone decide, so a copy of the tune counts as the same one. The result is one-based,
    // which leaves 0 free for "not found".
    for (std::size_t at = 0; at < versions.size(); ++at) {
        if (versions[at].id() == tune.id()) return static_cast<int>(at) + 1;
    }
    return 0;
}

QString addedChipText() { return l10n::tr(u"已加入"); }

/// The chip's width for `font`: check, gap, text, padding on both sides.
int chipWidth(const QFont& font) {
    // The fixed part is 2 * 10 + 14 + 6 = 40 pixels and the text width comes on top. The gap of 6
    // is written again in paint, where the text starts, so both places must change together.
    return 2 * kChipPadding + kChipIcon + 6 + QFontMetrics(font).horizontalAdvance(addedChipText());
}

/// The trailing piece's rectangle in a row of `rect`.
QRect trailingRect(const QRect& rect, const QModelIndex& index, const theme::AppTheme& theme) {
    // Starts from the add button's size; an added row swaps it for the chip, and a row still to
    // add in a preview list for the chevron. Added is tested first, so the chip wins in both kinds
    // of list. The cast requires an index that comes straight from a CatalogSetModel, not from a
    // proxy.
    int width = kAddButtonSize;
    int height = kAddButtonSize;
    if (index.data(CatalogSetModel::AddedRole).toBool()) {
        width = chipWidth(chipFont(theme));
        height = kChipHeight;
    } else if (index.model() != nullptr &&
               static_cast<const CatalogSetModel*>(index.model())->previewOnTap()) {
        width = 20;
        height = 20;
    }
    // QRect::right() is the last pixel inside, hence the + 1. In a row 300 wide and 54 high, a 34
    // pixel button gets left 299 - 34 + 1 = 266 and top 26 - 17 + 1 = 10, which leaves 10 pixels
    // above and below.
    return QRect(rect.right() - width + 1, rect.center().y() - height / 2 + 1, width, height);
}

void paintCheck(QPainter& painter, const QRectF& box, const QColor& color) {
    // Without registered icons the chip still appears, just without its check mark.
    if (theme::AppIcons::registered()) theme::AppIcons::paint(painter, box, theme::AppIcon::check, color);
}

void paintChevron(QPainter& painter, const QRectF& box, const QColor& color) {
    if (!theme::AppIcons::registered()) return;
    // The icon is drawn in the largest centred square that fits, so a box that is not square does
    // not stretch it.
    const double side = std::min(box.width(), box.height());
    theme::AppIcons::paint(painter,
                           QRectF(box.center().x() - side / 2.0, box.center().y() - side / 2.0,
                                  side, side),
                           theme::AppIcon::chevronRight, color);
}

/// The green round add button with a white plus.
class AddSetButton : public QToolButton {
public:
    // Strong focus lets the button take the keyboard, which the list's own Tab handling depends on
    // when it moves from button to button.
    explicit AddSetButton(QWidget* parent) : QToolButton(parent) {
        setFixedSize(kAddButtonSize, kAddButtonSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(l10n::tr(u"添加到我的曲集"));
        setAccessibleName(l10n::tr(u"添加到我的曲集"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor fill = QColor::fromRgba(kAddGreen);
        // Pressed is tested before hovered, because a button held down is usually under the mouse
        // as well.
        if (isDown())
            fill = fill.darker(120);
        else if (underMouse())
            fill = fill.lighter(112);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(box);
        if (hasFocus()) {
            painter.setPen(QPen(QColor::fromRgba(theme::AppTheme::of(this).scheme().primary), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(box.adjusted(-0.5, -0.5, 0.5, 0.5));
        }
        const QPointF c = box.center();
        // The circle is 34 - 2 = 32 pixels wide, so each arm is 7.68 long and the plus spans a
        // little under half of it.
        const double arm = box.width() * 0.24;
        painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
    }
};

/// "已加入我的曲集" on a raised rounded card in the primary container colour.
class AddedNoticeCard : public QLabel {
public:
    explicit AddedNoticeCard(QWidget* parent) : QLabel(parent) {
        setText(l10n::tr(u"已加入我的曲集"));
        setAlignment(Qt::AlignCenter);
        setContentsMargins(16, 12, 16, 12);
        // Clicks pass through the card to the rows beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        theme::TextStyle style = theme::AppTheme::of(parent).text().bodyMedium;
        style.weight = 700;
        setFont(style.font());
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText,
                         QColor::fromRgba(theme::AppTheme::of(parent).scheme().onPrimaryContainer));
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        // The inset keeps room for the shadow, whose lowest copy reaches 3 pixels below the card
        // and whose widest copy stands out 1.5 pixels on each side.
        const QRectF card = QRectF(rect()).adjusted(2, 1, -2, -3);
        painter.setPen(Qt::NoPen);
        // Three faint copies lie over each other, the largest first. Where they overlap the tint
        // adds up, so the shadow is strongest near the card and fades outwards.
        for (int i = 3; i >= 1; --i) {
            QColor shadow = QColor::fromRgba(theme.scheme().shadow);
            shadow.setAlphaF(0.06f);
            painter.setBrush(shadow);
            painter.drawRoundedRect(card.translated(0, i).adjusted(-i / 2.0, 0, i / 2.0, 0), 12,
                                    12);
        }
        painter.setBrush(QColor::fromRgba(theme.scheme().primaryContainer));
        painter.drawRoundedRect(card, 12, 12);
        // The base class opens its own painter on this widget to draw the text, and a widget can
        // have only one active painter, so this one has to end first.
        painter.end();
        QLabel::paintEvent(event);
    }
};

}  // namespace

// Returns the sets worth a row, in the order given. A set needs a positive decimal id without
// leading zeros ("12" passes, "0" and "012" do not), at least two entries, and versions that the
// library can resolve.
std::vector<TheSessionCatalogSet> keptCatalogSets(state::LibraryState& library,
                                                  const std::vector<TheSessionCatalogSet>& sets) {
    static const QRegularExpression validId(QStringLiteral("^[1-9][0-9]*$"));
    std::vector<TheSessionCatalogSet> kept;
    QSet<QString> seen;
    for (const TheSessionCatalogSet& set : sets) {
        if (!validId.match(set.setId()).hasMatch() || set.entries().size() < 2) continue;
        if (!library.catalogSetVersions(set)) continue;
        const QString key = set.contentKey();
        if (seen.contains(key)) continue;
        // A key is noted only once its set has passed the other checks, so a rejected set does not
        // block a later one with the same content. Among equal sets the first is kept.
        seen.insert(key);
        kept.push_back(set);
    }
    return kept;
}

// Builds a title such as "The Kesh (Ver. 2), Morrison's Jig (Ver. 1)". versions is matched to the
// set's entries by position; an entry beyond its end gets the number 0.
QString catalogSetRowTitle(state::LibraryState& library, const TheSessionCatalogSet& set,
                           const std::vector<Tune>& versions, bool english) {
    const QString word = english ? QStringLiteral("Ver.") : l10n::tr(u"版本");
    QStringList parts;
    for (std::size_t i = 0; i < set.entries().size(); ++i) {
        const TheSessionCatalogSetEntry& entry = set.entries()[i];
        int number = 0;
        if (i < versions.size()) {
            // The data set names tunes by the catalogue's own ids: number the version among
            // its title's versions of the same catalogue tune.
            const Tune& resolved = versions[i];
            std::vector<Tune> sameTune;
            for (const Tune& candidate : library.versionsFor(resolved)) {
                if (candidate.catalogTuneId() == resolved.catalogTuneId())
                    sameTune.push_back(candidate);
            }
            // If versionsFor gives A, B and C, and B belongs to another catalogue tune, sameTune
            // holds A and C, and C is numbered 2 rather than 3.
            number = placeOf(sameTune, resolved);
        }
        parts.append(entry.title() + QStringLiteral(" (") + word + QLatin1Char(' ') +
                     QString::number(number) + QLatin1Char(')'));
    }
    return parts.join(QStringLiteral(", "));
}

// --- Model -----------------------------------------------------------------------------------

CatalogSetModel::CatalogSetModel(bool previewOnTap, QObject* parent)
    : QAbstractListModel(parent), previewOnTap_(previewOnTap) {}

// Picks between a full reset and updates to single rows. A reset makes the view drop its open
// editors and current index, so it is kept for when the sets themselves or their order change: ids
// 5, 8 followed by 5, 8 update in place, while 8, 5 resets.
void CatalogSetModel::setRows(std::vector<Row> rows) {
    bool sameSets = rows.size() == rows_.size();
    for (std::size_t i = 0; sameSets && i < rows.size(); ++i) {
        sameSets = rows[i].set.setId() == rows_[i].set.setId();
    }
    if (!sameSets) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The set is compared as well as the title and flag, since a set can keep its id while its
        // content differs. Unchanged rows send no signal and are not repainted.
        if (rows[i].title == rows_[i].title && rows[i].added == rows_[i].added &&
            rows[i].set == rows_[i].set)
            continue;
        rows_[i] = std::move(rows[i]);
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at);
    }
}

int CatalogSetModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, meaning a row, has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CatalogSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& r = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return r.title;
        // Accessibility tools get the stable identifier as the name, and the readable title
        // through the description role.
        case Qt::AccessibleTextRole:
        case IdentifierRole:
            return identifierOf(r.set);
        case Qt::AccessibleDescriptionRole:
            return r.title;
        case SetIdRole:
            return r.set.setId();
        case SubtitleRole:
            return QStringLiteral("Set ") + r.set.setId();
        case AddedRole:
            return r.added;
        // Names the trailing piece: the chip of an added row, or the add button, which takes this
        // as its object name. A row that only shows a chevron has no such piece to name and gives
        // an empty string.
        case TrailingIdentifierRole:
            if (r.added) return QStringLiteral("catalog-set-already-added-") + r.set.setId();
            if (!previewOnTap_) return QStringLiteral("add-catalog-set-") + r.set.setId();
            return QString();
        default:
            return {};
    }
}

// --- Delegate --------------------------------------------------------------------------------

CatalogSetDelegate::CatalogSetDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The row is not consulted, so all rows come out equally high, as the view's uniform item sizes
// require. With 30 pixels of text the button decides: 34 + 20 + 1 = 55, where the last pixel is
// for the divider.
QSize CatalogSetDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const theme::AppTheme& theme = theme::AppTheme::of(option.widget);
    const int text = QFontMetrics(titleFont(theme)).height() + kLineGap +
                     QFontMetrics(subtitleFont(theme)).height();
    return QSize(option.rect.width(), std::max(text, kAddButtonSize) + 2 * kRowPadding + 1);
}

void CatalogSetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const theme::AppTheme& theme = theme::AppTheme::of(option.widget);
    // Leaves the bottom pixel to the divider. The button geometry and the tooltip test trim the
    // row in the same way; if one of them differed, the button or hover area would shift against
    // the painted row.
    const QRect rect = option.rect.adjusted(0, 0, 0, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool tappable = static_cast<const CatalogSetModel*>(index.model())->previewOnTap();
    if (tappable && (option.state & QStyle::State_MouseOver)) {
        QColor hover = QColor::fromRgba(theme.scheme().onSurface);
        hover.setAlphaF(0.05f);
        painter->fillRect(rect, hover);
    }
    if (option.state & QStyle::State_HasFocus) {
        theme::AppStyle::paintFocusRing(*painter, QRectF(rect), 6, option.widget);
    }

    const QRect trailing = trailingRect(rect, index, theme);
    const int textRight = trailing.left() - kTrailingGap;
    const QFont title = titleFont(theme);
    const QFont subtitle = subtitleFont(theme);
    const int titleHeight = QFontMetrics(title).height();
    const int subtitleHeight = QFontMetrics(subtitle).height();
    // Centres the two lines as one block. With line heights 22 and 16 in a 54 pixel row, the block
    // is 40 high and top is 26 - 20 + 1 = 7.
    const int top = rect.center().y() - (titleHeight + kLineGap + subtitleHeight) / 2 + 1;
    // A very narrow row would give a negative width, so it stops at 0.
    const int textWidth = std::max(0, textRight - rect.left());

    painter->setFont(title);
    painter->setPen(QColor::fromRgba(theme.scheme().onSurface));
    const QString titleText = QFontMetrics(title).elidedText(index.data(Qt::DisplayRole).toString(),
                                                             Qt::ElideRight, textWidth);
    painter->drawText(QRect(rect.left(), top, textWidth, titleHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, titleText);
    painter->setFont(subtitle);
    painter->setPen(QColor::fromRgba(theme.scheme().onSurfaceVariant));
    painter->drawText(QRect(rect.left(), top + titleHeight + kLineGap, textWidth, subtitleHeight),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(CatalogSetModel::SubtitleRole).toString());

    if (index.data(CatalogSetModel::AddedRole).toBool()) {
        // Half a pixel inwards, the one pixel outline falls on whole pixels and stays within the
        // trailing rectangle.
        const QRectF chip = QRectF(trailing).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(QColor::fromRgba(theme.scheme().outlineVariant), 1));
        painter->setBrush(QColor::fromRgba(theme.scheme().secondaryContainer));
        painter->drawRoundedRect(chip, 8, 8);
        const QColor ink = QColor::fromRgba(theme.scheme().onSecondaryContainer);
        const QRectF check(chip.left() + kChipPadding, chip.center().y() - kChipIcon / 2.0,
                           kChipIcon, kChipIcon);
        paintCheck(*painter, check, ink);
        painter->setFont(chipFont(theme));
        painter->setPen(ink);
        // The text runs from 6 pixels after the check to the right padding, mirroring the sum in
        // chipWidth.
        painter->drawText(QRectF(check.right() + 6, chip.top(),
                                 chip.right() - kChipPadding - check.right() - 6, chip.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, addedChipText());
    } else if (tappable) {
        // In a list with add buttons nothing is painted for a row still to add, because the editor
        // widget covers that spot.
        paintChevron(*painter, trailing, QColor::fromRgba(theme.scheme().onSurfaceVariant));
    }

    painter->setPen(Qt::NoPen);
    // Uses the untrimmed row, as the divider lies in the pixel that rect leaves out.
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                      QColor::fromRgba(theme.divider().color));
    painter->restore();
}

// Called by the view when syncAddButtons opens a persistent editor. The button edits no value; it
// only reports presses.
QWidget* CatalogSetDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
    auto* button = new AddSetButton(parent);
    button->setObjectName(index.data(CatalogSetModel::TrailingIdentifierRole).toString());
    // A plain index could go stale while the button lives. The persistent one follows its row, and
    // turns invalid if the model resets, in which case a late click is ignored.
    const QPersistentModelIndex at(index);
    connect(button, &QToolButton::clicked, this, [this, at] {
        if (at.isValid()) emit addPressed(at.row());
    });
    return button;
}

void CatalogSetDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
    const QRect rect = option.rect.adjusted(0, 0, 0, -1);
    editor->setGeometry(trailingRect(rect, index, theme::AppTheme::of(option.widget)));
}

// Only the chip of an added row has a tip here; elsewhere the base class decides. Passing the
// chip's rectangle makes the tip vanish once the mouse leaves it.
bool CatalogSetDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.data(CatalogSetModel::AddedRole).toBool()) {
        const QRect chip =
            trailingRect(option.rect.adjusted(0, 0, 0, -1), index, theme::AppTheme::of(view));
        if (chip.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), l10n::tr(u"已加入我的曲集"), view, chip);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// The view installs the delegate as a filter on its editors, and the base version would take Tab,
// Enter, Escape and loss of focus as reasons to commit or close. Returning false keeps the button
// open and leaves its keys to the button and the list.
bool CatalogSetDelegate::eventFilter(QObject*, QEvent*) { return false; }

// --- List ------------------------------------------------------------------------------------

CatalogSetList::CatalogSetList(state::AppState& state,
                               QFuture<std::vector<TheSessionCatalogSet>> sets, bool previewOnTap,
                               QWidget* parent)
    : QWidget(parent), state_(state), previewOnTap_(previewOnTap) {
    setObjectName(QStringLiteral("catalog-set-list"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // May fire before the sets have arrived; refresh then returns at once.
    connect(&state_, &state::AppState::changed, this, [this] { refresh(); });
    // Sets that are already there are shown straight away, without creating a progress bar.
    if (sets.isFinished()) {
        showDelivered(sets);
        return;
    }
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("catalog-set-list-loading"));
    // An empty range turns the bar into a busy indicator, as the length of the wait is not known.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(96, 4);
    column->addWidget(progress_, 0, Qt::AlignCenter);
    QPointer<CatalogSetList> self(this);
    // Runs for a failed lookup too (it receives the future); dropped once the list is gone.
    sets.then(this, [self](QFuture<std::vector<TheSessionCatalogSet>> finished) {
        if (self) self->showDelivered(finished);
    });
}

CatalogSetList::~CatalogSetList() = default;

// Takes the finished future of a lookup, successful or not. Deleting progress_ is harmless when
// the constructor never made one.
void CatalogSetList::showDelivered(const QFuture<std::vector<TheSessionCatalogSet>>& finished) {
    delete progress_;
    progress_ = nullptr;
    try {
        // waitForFinished is not const, so it needs a copy, which shares the same result. It also
        // rethrows an exception stored in the future, and that leads to the message below.
        QFuture<std::vector<TheSessionCatalogSet>> copy = finished;
        copy.waitForFinished();
        // A cancelled or empty future has no result to read, so it is sent down the same path as a
        // failure. delivered_ then stays unset, and later refreshes leave the error message in
        // place.
        if (copy.isCanceled() || copy.resultCount() == 0) throw std::runtime_error("cancelled");
        delivered_ = copy.result();
    } catch (...) {
        showMessage(l10n::tr(u"无法载入组曲收录"));
        return;
    }
    refresh();
}

void CatalogSetList::showMessage(const QString& text) {
    // The label is created on first use and reused for later messages; refresh hides it once there
    // are rows.
    if (message_ == nullptr) {
        message_ = new QLabel(this);
        message_->setObjectName(QStringLiteral("catalog-set-list-message"));
        message_->setAlignment(Qt::AlignCenter);
        message_->setWordWrap(true);
        message_->setFont(theme::AppTheme::of(this).text().bodyMedium.font());
        QPalette palette = message_->palette();
        palette.setColor(QPalette::WindowText,
                         QColor::fromRgba(theme::AppTheme::of(this).scheme().onSurfaceVariant));
        message_->setPalette(palette);
        layout()->addWidget(message_);
    }
    message_->setText(text);
    message_->show();
    // Message and rows share the layout, so only one of them is visible at a time.
    if (view_ != nullptr) view_->hide();
}

// Can run at any time and as often as needed: kept sets, titles and added flags are worked out
// afresh from delivered_ and the library on each call.
void CatalogSetList::refresh() {
    if (!delivered_) return;
    state::LibraryState& library = state_.library();
    const std::vector<TheSessionCatalogSet> kept = keptCatalogSets(library, *delivered_);
    if (kept.empty()) {
        // Empties the model too, so that the hidden view holds no outdated rows. Before the first
        // rows were shown there is no model yet.
        if (model_ != nullptr) model_->setRows({});
        showMessage(l10n::tr(u"暂无组曲收录"));
        return;
    }
    const bool english = l10n::AppLocalizations::current().isEnglish();
    std::vector<CatalogSetModel::Row> rows;
    rows.reserve(kept.size());
    for (const TheSessionCatalogSet& set : kept) {
        // The kept sets have just been resolved, so the fallback is only a precaution; an empty
        // list would number the tunes 0.
        const std::vector<Tune> versions =
            library.catalogSetVersions(set).value_or(std::vector<Tune>{});
        rows.push_back({.set = set,
                        .title = catalogSetRowTitle(library, set, versions, english),
                        .added = library.hasCatalogSet(set)});
    }
    // Runs once. Elsewhere a null view_ therefore means that model_, delegate_ and notice_ are
    // missing as well.
    if (view_ == nullptr) {
        model_ = new CatalogSetModel(previewOnTap_, this);
        delegate_ = new CatalogSetDelegate(this);
        view_ = new QListView(this);
        view_->setObjectName(QStringLiteral("catalog-set-rows"));
        view_->setFrameShape(QFrame::NoFrame);
        view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_->setSelectionMode(QAbstractItemView::NoSelection);
        // Keeps the view from opening editors on its own; syncAddButtons alone decides which rows
        // have a button.
        view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view_->setUniformItemSizes(true);
        view_->setMouseTracking(true);
        view_->setModel(model_);
        view_->setItemDelegate(delegate_);
        view_->viewport()->setAutoFillBackground(false);
        view_->setAutoFillBackground(false);
        view_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        // A single click may raise both clicked and activated on some platforms. previewOpen_
        // makes the second call do nothing.
        if (previewOnTap_) {
            view_->viewport()->setCursor(Qt::PointingHandCursor);
            connect(view_, &QListView::clicked, this,
                    [this](const QModelIndex& index) { previewSetAt(index.row()); });
            connect(view_, &QListView::activated, this,
                    [this](const QModelIndex& index) { previewSetAt(index.row()); });
        }
        connect(delegate_, &CatalogSetDelegate::addPressed, this,
                [this](int row) { addSetAt(row); });
        connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this](int value) { emit scrollOffsetChanged(value); });
        // The view is watched as well as the buttons, since the Tab walk begins and ends at the
        // view.
        view_->installEventFilter(this);
        layout()->addWidget(view_);

        notice_ = new widgets::ExpiringNotice(&state_.context().timers(), this);
        notice_->setObjectName(QStringLiteral("catalog-set-added-notice"));
        notice_->setAttribute(Qt::WA_TransparentForMouseEvents);
        notice_->setChild(new AddedNoticeCard(notice_));
    }
    if (message_ != nullptr) message_->hide();
    view_->show();
    model_->setRows(std::move(rows));
    // Has to follow setRows, because a reset has closed the earlier buttons and the new rows have
    // none yet.
    syncAddButtons();
    if (pendingScroll_) {
        // The scroll bar gets its range only when the items are laid out. Without this step a
        // wanted offset of 400 would be cut to the old maximum, which is 0 in a new view.
        view_->doItemsLayout();
        view_->verticalScrollBar()->setValue(*pendingScroll_);
        pendingScroll_.reset();
    }
    placeNotice();
}

// Brings the buttons in line with the added flags, one for each row still to add. Calling it again
// changes nothing, as rows that are already right are passed over.
void CatalogSetList::syncAddButtons() {
    if (previewOnTap_ || model_ == nullptr) return;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row);
        const bool wanted = !model_->row(row).added;
        const bool open = view_->isPersistentEditorOpen(index);
        if (wanted && !open) {
            view_->openPersistentEditor(index);
            // Only a newly opened button gets the filter, so that its Tab key presses reach this
            // list.
            if (QWidget* button = view_->indexWidget(index)) button->installEventFilter(this);
        }
        if (!wanted && open) view_->closePersistentEditor(index);
    }
}

bool CatalogSetList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || view_ == nullptr)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier;
    // Shift+Tab usually arrives as Key_Backtab, but can also come as Tab with the shift modifier,
    // so both are accepted.
    const bool backtab = key->key() == Qt::Key_Backtab ||
                         (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ShiftModifier);
    if (!tab && !backtab) return QWidget::eventFilter(watched, event);
    // Tab walks from the rows through the add buttons in row order, then on out of the list.
    QList<QWidget*> order{view_};
    for (int row = 0; row < model_->rowCount(); ++row) {
        QWidget* button = view_->indexWidget(model_->index(row));
        if (button != nullptr && button->isVisible()) order.append(button);
    }
    // Gives -1 when the widget is not part of the walk, for instance a button that is not visible.
    const qsizetype at = order.indexOf(static_cast<QWidget*>(watched));
    const qsizetype next = at + (tab ? 1 : -1);
    // With two buttons the order has three places, 0 to 2. Tab from place 2 gives 3 and Shift+Tab
    // from the view gives -1; both are left to Qt's normal focus handling, which moves out of the
    // list.
    if (at < 0 || next < 0 || next >= order.size()) return QWidget::eventFilter(watched, event);
    order[next]->setFocus(tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    view_->scrollTo(model_->index(std::max<int>(0, static_cast<int>(next) - 1)));
    return true;
}

// Until the view exists this returns the offset waiting to be applied, so a caller reads back what
// it stored.
int CatalogSetList::scrollOffset() const {
    if (view_ == nullptr) return pendingScroll_.value_or(0);
    return view_->verticalScrollBar()->value();
}

void CatalogSetList::setScrollOffset(int offset) {
    if (view_ == nullptr) {
        // Kept until the first refresh that builds the view; a later call before that replaces it.
        pendingScroll_ = offset;
        return;
    }
    view_->verticalScrollBar()->setValue(offset);
}

void CatalogSetList::addSetAt(int row) {
    if (model_ == nullptr || row < 0 || row >= model_->rowCount()) return;
    // Takes a copy, because a change signal raised during the add would run refresh and replace
    // the model's rows while the set is still in use.
    const TheSessionCatalogSet set = model_->row(row).set;
    if (state_.collections().addCatalogSet(set)) raiseAddedCount();
}

void CatalogSetList::previewSetAt(int row) {
    if (!previewOnTap_ || previewOpen_ || model_ == nullptr || row < 0 || row >= model_->rowCount())
        return;
    // Set before the preview opens, so a second click or key press meanwhile does not open
    // another.
    previewOpen_ = true;
    QPointer<CatalogSetList> self(this);
    showCatalogSetPreview(this, state_, model_->row(row).set)
        .then(this,
              [self](bool added) {
                  if (!self) return;
                  self->previewOpen_ = false;
                  if (added) self->raiseAddedCount();
              })
        .onFailed(this, [self] {
            // A failed preview must clear the flag too, or no further preview could be opened from
            // this list.
            if (self) self->previewOpen_ = false;
        });
}

// Each add gets a fresh token, 1 then 2 and so on, so that a second add differs from the first
// even while its notice is still up.
void CatalogSetList::raiseAddedCount() {
    ++addedCount_;
    if (notice_ == nullptr) return;
    notice_->setToken(addedCount_);
    placeNotice();
    notice_->raise();
}

// The notice floats over the rows outside the layout, so it must be placed by hand. In a list of
// 400 by 300 with a notice 44 high it gets x 8, y 300 - 8 - 44 = 248 and width 384.
void CatalogSetList::placeNotice() {
    if (notice_ == nullptr) return;
    const int height = notice_->sizeHint().height();
    notice_->setGeometry(kNoticeInset, this->height() - kNoticeInset - height,
                         std::max(0, width() - 2 * kNoticeInset), height);
}

void CatalogSetList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout moves the notice, so each resize has to put it back at the bottom edge.
    placeNotice();
}

void CatalogSetList::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The version word is baked into the row titles, so they have to be built again in the new
    // language.
    if (event->type() == QEvent::LanguageChange) refresh();
}

}  // namespace reelvane::library
