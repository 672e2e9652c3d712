#include "features/thesession_import/presentation/unmatched_items_dialog.h"

#include <QListView>
#include <QPainter>
#include <QStringListModel>
#include <QStyledItemDelegate>

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route_stack.h"

namespace reelvane::thesession_import {

namespace {

constexpr int kRowPadding = 10;

/// Rows that wrap, with a thin rule between them.
class DividedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem inner(option);
        inner.rect = option.rect.adjusted(0, kRowPadding, 0, -kRowPadding);
        inner.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, inner, index);
        if (index.row() + 1 < index.model()->rowCount()) {
            painter->save();
            painter->setPen(QPen(QColor::fromRgba(
                                     theme::AppTheme::of(option.widget).dividerColor()),
                                 1));
            painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
            painter->restore();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem inner(option);
        initStyleOption(&inner, index);
        const int width = option.widget != nullptr ? option.widget->width() - 8 : 320;
        const QRect bounds = inner.fontMetrics.boundingRect(
            QRect(0, 0, std::max(80, width), 100000), Qt::TextWordWrap, inner.text);
        return {width, bounds.height() + 2 * kRowPadding};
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

QStringList unmatchedLines(const TheSessionImportResult& result) {
    const l10n::AppLocalizations text = l10n::AppLocalizations::current();
    QStringList lines;
    for (const TheSessionSettingRef& ref : result.unmatchedBookmarks()) {
        const QString name = ref.name().isEmpty() ? text.text(u"未知曲目") : ref.name();
        lines.append(name + QStringLiteral(" · ") + ref.tuneId() + QLatin1Char('/') + ref.settingId());
    }
    for (const TheSessionSetRef& set : result.unmatchedSets()) {
        lines.append(text.text(u"组曲") + QStringLiteral(" · ") +
                     (set.name().isEmpty() ? set.id() : set.name()));
    }
    return lines;
}

QFuture<void> showUnmatchedItems(QWidget* context, const TheSessionImportResult& result) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the unmatched items");
    auto* list = new UnmatchedList;
    list->setObjectName(QStringLiteral("thesession-unmatched-list"));
    // Names come from the site: the model's text is drawn as it is, never as markup.
    auto* model = new QStringListModel(unmatchedLines(result), list);
    list->setModel(model);
    list->setItemDelegate(new DividedRowDelegate(list));
    list->setWordWrap(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
