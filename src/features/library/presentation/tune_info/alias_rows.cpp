/*
 * Lays out the aliases once, in the constructor, as a vertical list of rows inside a scroll area.
 * An alias with a target becomes a linked row whose click passes that group to the callback; the
 * others get no connection, and the row class itself ignores the pointer for them.
 */
#include "features/library/presentation/tune_info/alias_rows.h"

#include "core/l10n/app_localizations.h"
#include "features/library/presentation/tune_info/info_row.h"

#include <QLabel>
#include <QVBoxLayout>

namespace reelvane::library {

AliasRows::AliasRows(const std::vector<AliasTarget>& aliases,
                     std::function<void(TuneGroup)> follow, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("tune-info-alias-scroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent until setWidget below gives it to the scroll area.
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    if (aliases.empty()) {
        auto* none = new QLabel(l10n::tr(u"暂无别名"), inner);
        none->setObjectName(QStringLiteral("tune-info-no-aliases"));
        none->setContentsMargins(4, 8, 4, 8);
        column->addWidget(none);
    }
    // Puts dividers between rows and not around them: three aliases give three rows and two
    // dividers.
    bool first = true;
    for (const auto& [alias, target] : aliases) {
        if (!first) column->addWidget(infoDivider(inner));
        first = false;
        InfoRow::Look look;
        look.title = alias;
        look.linked = target.has_value();
        look.boldTitle = false;
        look.primaryWhenLinked = true;
        auto* row = new InfoRow(look, inner);
        if (target) {
            row->setObjectName(QStringLiteral("alias-target-") + alias);
            // The callback and the group are copied into the handler, because the alias vector
            // belongs to the caller and may be gone by the time of the click.
            connect(row, &QAbstractButton::clicked, this,
                    [follow, group = *target] { follow(group); });
        } else {
            row->setObjectName(QStringLiteral("alias-") + alias);
        }
        column->addWidget(row);
    }
    // Takes the spare height, so a short list stays at the top instead of spreading out.
    column->addStretch(1);
    setWidget(inner);
    // The rows lie on the sheet's colour (setWidget turned the fill on).
    inner->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

}  // namespace reelvane::library
