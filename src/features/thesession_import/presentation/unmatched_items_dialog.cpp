#include "features/thesession_import/presentation/unmatched_items_dialog.h"

#include <QAbstractListModel>
#include <QDebug>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/thin_scroll_bar.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route_stack.h"

namespace reelvane::thesession_import {

namespace {

constexpr int kRowPadding = 10;
constexpr int kThinScrollBarWidth = 4;
/// The row's bold span: a QPoint of start and length.
constexpr int kBoldSpanRole = Qt::UserRole + 1;

/// A row's text laid out at `width`, its name in bold.
struct RowLayout {
    std::unique_ptr<QTextLayout> layout;
    qreal height = 0;
};

RowLayout layOutRow(const QString& text, QPoint boldSpan, const QFont& font, qreal width) {
    RowLayout row{std::make_unique<QTextLayout>(text, font), 0};
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    row.layout->setFormats({QTextLayout::FormatRange{boldSpan.x(), boldSpan.y(), bold}});
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    row.layout->setTextOption(option);
    row.layout->beginLayout();
    for (QTextLine line = row.layout->createLine(); line.isValid();
         line = row.layout->createLine()) {
        line.setLineWidth(std::max<qreal>(1, width));
        line.setPosition(QPointF(0, row.height));
        row.height += line.height();
    }
    row.layout->endLayout();
    return row;
}

/// Rows that wrap, the name in bold, with a thin rule between them.
class DividedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const theme::AppTheme& appTheme = theme::AppTheme::of(option.widget);
        const RowLayout row = layOutRow(index.data().toString(), index.data(kBoldSpanRole).toPoint(),
                                        option.font, option.rect.width());
        painter->save();
        painter->setPen(QColor::fromRgba(appTheme.scheme().onSurface));
        row.layout->draw(painter, QPointF(option.rect.left(), option.rect.top() + kRowPadding));
        if (index.row() + 1 < index.model()->rowCount()) {
            painter->setPen(QPen(QColor::fromRgba(appTheme.dividerColor()), 1));
            painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const int width = view != nullptr ? std::max(80, view->viewport()->width()) : 320;
        const RowLayout row = layOutRow(index.data().toString(), index.data(kBoldSpanRole).toPoint(),
                                        option.font, width);
        return {width, static_cast<int>(std::ceil(row.height)) + 2 * kRowPadding};
    }
};

/// The list as tall as its rows, up to the dialog's room: only the rows that fit are measured.
class UnmatchedList : public QListView {
public:
    static constexpr int kMostHeight = 480;
    using QListView::QListView;
    QSize sizeHint() const override {
        int height = 2 * frameWidth();
        for (int row = 0; row < model()->rowCount() && height < kMostHeight; ++row)
            height += sizeHintForRow(row);
        return {360, std::min(height, kMostHeight)};
    }

protected:
    // Rows wrap: their heights hold only at the width they were measured at, and the list is
    // measured before the dialog gives it its own.
    void resizeEvent(QResizeEvent* event) override {
        QListView::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) updateGeometry();
    }
};

/// The `index`th line of `result`: its unmatched bookmarks, then its unmatched sets. The site's
/// ids mean nothing to a reader: a line names the item and says why it was left out.
UnmatchedLine lineAt(const TheSessionImportResult& result, std::size_t index,
                     const l10n::AppLocalizations& text) {
    const QString separator = QStringLiteral(" · ");
    const std::vector<TheSessionSettingRef>& bookmarks = result.unmatchedBookmarks();
    if (index < bookmarks.size()) {
        const QString plain = plainSiteText(bookmarks[index].name());
        const QString name = plain.isEmpty() ? text.text(u"未知曲目") : plain;
        return {name + separator + text.text(u"曲库中没有这个版本"), 0, name.size()};
    }
    const QString plain = plainSiteText(result.unmatchedSets()[index - bookmarks.size()].name());
    const QString name = plain.isEmpty() ? text.text(u"未命名组曲") : plain;
    return {name + separator + text.text(u"组曲无法用曲库重建"), 0, name.size()};
}

std::size_t lineCount(const TheSessionImportResult& result) {
    return result.unmatchedBookmarks().size() + result.unmatchedSets().size();
}

/// The lines of a result, made and added a slice at a time: a member may leave twenty thousand
/// items unmatched, and neither making their text nor adding their rows (which the list lays
/// out as they come) may hold the window for longer than a frame.
class UnmatchedLinesModel : public QAbstractListModel {
public:
    /// How long one slice may run.
    static constexpr qint64 kSliceNs = 6'000'000;

    UnmatchedLinesModel(TheSessionImportResult result, QObject* parent)
        : QAbstractListModel(parent),
          result_(std::move(result)),
          text_(l10n::AppLocalizations::current()) {
        lines_.reserve(lineCount(result_));
        addSlice();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(lines_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const UnmatchedLine& line = lines_[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole) return line.text;
        if (role == kBoldSpanRole)
            return QPoint(static_cast<int>(line.boldStart), static_cast<int>(line.boldLength));
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
    }

private:
    void addSlice() {
        const std::size_t total = lineCount(result_);
        QElapsedTimer clock;
        clock.start();
        std::vector<UnmatchedLine> slice;
        for (std::size_t next = lines_.size(); next < total; ++next) {
            slice.push_back(lineAt(result_, next, text_));
            if (slice.size() % 64 == 0 && clock.nsecsElapsed() > kSliceNs) break;
        }
        if (!slice.empty()) {
            const int first = rowCount();
            beginInsertRows({}, first, first + static_cast<int>(slice.size()) - 1);
            std::move(slice.begin(), slice.end(), std::back_inserter(lines_));
            endInsertRows();
        }
        if (lines_.size() < total) QTimer::singleShot(0, this, [this] { addSlice(); });
    }

    TheSessionImportResult result_;
    l10n::AppLocalizations text_;
    std::vector<UnmatchedLine> lines_;
};

/// The ids of what the import left out, for the log: the first few of each kind and the count.
void logUnmatched(const TheSessionImportResult& result) {
    constexpr std::size_t kLogged = 20;
    QStringList bookmarks;
    for (const TheSessionSettingRef& ref : result.unmatchedBookmarks()) {
        if (std::cmp_greater_equal(bookmarks.size(), kLogged)) break;
        bookmarks.append(ref.tuneId() + QStringLiteral(" setting ") + ref.settingId());
    }
    QStringList sets;
    for (const TheSessionSetRef& set : result.unmatchedSets()) {
        if (std::cmp_greater_equal(sets.size(), kLogged)) break;
        sets.append(set.id());
    }
    if (!bookmarks.isEmpty())
        qInfo().noquote() << "ReelVane member import:" << result.unmatchedBookmarks().size()
                          << "bookmarks not in the library; tunes" << bookmarks.join(QStringLiteral(", "))
                          << (result.unmatchedBookmarks().size() > kLogged ? "and more" : "");
    if (!sets.isEmpty())
        qInfo().noquote() << "ReelVane member import:" << result.unmatchedSets().size()
                          << "sets not rebuilt from the library:" << sets.join(QStringLiteral(", "))
                          << (result.unmatchedSets().size() > kLogged ? "and more" : "");
}

}  // namespace

std::vector<UnmatchedLine> unmatchedItemLines(const TheSessionImportResult& result) {
    const l10n::AppLocalizations text = l10n::AppLocalizations::current();
    std::vector<UnmatchedLine> lines;
    const std::size_t total = lineCount(result);
    lines.reserve(total);
    for (std::size_t index = 0; index < total; ++index) lines.push_back(lineAt(result, index, text));
    return lines;
}

QStringList unmatchedLines(const TheSessionImportResult& result) {
    QStringList lines;
    for (const UnmatchedLine& line : unmatchedItemLines(result)) lines.append(line.text);
    return lines;
}

QFuture<void> showUnmatchedItems(QWidget* context, const TheSessionImportResult& result) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the unmatched items");
    logUnmatched(result);
    auto* list = new UnmatchedList;
    list->setObjectName(QStringLiteral("thesession-unmatched-list"));
    // Names come from the site: their markup is dropped and the text drawn as it is, the
    // name bold by the delegate. The rows come in slices, and the list lays them out in
    // batches, each a few milliseconds.
    list->setModel(new UnmatchedLinesModel(result, list));
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(40);
    list->setItemDelegate(new DividedRowDelegate(list));
    list->setWordWrap(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    widgets::useThinScrollBar(list->verticalScrollBar(), kThinScrollBarWidth);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setUniformItemSizes(false);
    list->setResizeMode(QListView::Adjust);
    list->setFont(theme::AppTheme::of(context).text().bodyMedium.font());
    list->viewport()->setAutoFillBackground(false);
    auto* route = new widgets::DialogRoute(l10n::tr(u"未匹配项目"), list);
    route->setObjectName(QStringLiteral("thesession-unmatched"));
    route->addAction(l10n::tr(u"确定"), theme::ButtonVariant::filled, [route] { route->finish(); })
        ->setObjectName(QStringLiteral("thesession-unmatched-ok"));
    return stack->push(route).then([](const QVariant&) {});
}

}  // namespace reelvane::thesession_import
