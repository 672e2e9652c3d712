#include "features/thesession_import/presentation/unmatched_items_dialog.h"

#include <QDebug>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <cmath>
#include <memory>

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

/// The list as tall as its rows, up to the dialog's room.
class UnmatchedList : public QListView {
public:
    using QListView::QListView;
    QSize sizeHint() const override {
        int height = 2 * frameWidth();
        for (int row = 0; row < model()->rowCount(); ++row) height += sizeHintForRow(row);
        return {360, std::min(height, 480)};
    }
};

}  // namespace

std::vector<UnmatchedLine> unmatchedItemLines(const TheSessionImportResult& result) {
    // The site's ids mean nothing to a reader: a line names the item and says why it was left
    // out; the ids go to the log when the dialog opens.
    const l10n::AppLocalizations text = l10n::AppLocalizations::current();
    const QString separator = QStringLiteral(" · ");
    std::vector<UnmatchedLine> lines;
    for (const TheSessionSettingRef& ref : result.unmatchedBookmarks()) {
        const QString plain = plainSiteText(ref.name());
        const QString name = plain.isEmpty() ? text.text(u"未知曲目") : plain;
        lines.push_back({name + separator + text.text(u"曲库中没有这个版本"), 0, name.size()});
    }
    for (const TheSessionSetRef& set : result.unmatchedSets()) {
        const QString plain = plainSiteText(set.name());
        const QString name = plain.isEmpty() ? text.text(u"未命名组曲") : plain;
        lines.push_back({name + separator + text.text(u"组曲无法用曲库重建"), 0, name.size()});
    }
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
    for (const TheSessionSettingRef& ref : result.unmatchedBookmarks())
        qInfo().noquote() << "ReelVane member import: bookmark not in the library, tune"
                          << ref.tuneId() << "setting" << ref.settingId();
    for (const TheSessionSetRef& set : result.unmatchedSets())
        qInfo().noquote() << "ReelVane member import: set not rebuilt from the library:" << set.id();
    auto* list = new UnmatchedList;
    list->setObjectName(QStringLiteral("thesession-unmatched-list"));
    // Names come from the site: their markup is dropped and the text drawn as it is, the
    // name bold by the delegate.
    auto* model = new QStandardItemModel(list);
    for (const UnmatchedLine& line : unmatchedItemLines(result)) {
        auto* item = new QStandardItem(line.text);
        item->setData(QPoint(static_cast<int>(line.boldStart), static_cast<int>(line.boldLength)),
                      kBoldSpanRole);
        item->setEditable(false);
        model->appendRow(item);
    }
    list->setModel(model);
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
