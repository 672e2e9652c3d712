#include "features/settings/presentation/manual_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/settings/settings_typography.h"
#include "features/settings/presentation/page_parts.h"
#include "features/settings/presentation/settings_rows.h"

namespace reelvane::settings {

const std::vector<ManualSection>& ManualPage::sections() {
    static const std::vector<ManualSection> list = {
        {l10n::trNoop(u"Session 与 Set").toString(), l10n::trNoop(u"说明书·Session 与 Set").toString(), QStringLiteral("☷")},
        {l10n::trNoop(u"曲库").toString(), l10n::trNoop(u"说明书·曲库").toString(), QStringLiteral("♫")},
        {l10n::trNoop(u"曲目信息").toString(), l10n::trNoop(u"说明书·曲目信息").toString(), QStringLiteral("◉")},
        {l10n::trNoop(u"我的曲集").toString(), l10n::trNoop(u"说明书·我的曲集").toString(), QStringLiteral("♡")},
        {l10n::trNoop(u"练习").toString(), l10n::trNoop(u"说明书·练习").toString(), QStringLiteral("♪")},
        {l10n::trNoop(u"播放器").toString(), l10n::trNoop(u"说明书·播放器").toString(), QStringLiteral("≡")},
        {l10n::trNoop(u"谱面设置").toString(), l10n::trNoop(u"说明书·谱面设置").toString(), QStringLiteral("♫")},
        {l10n::trNoop(u"乐器配置方案").toString(), l10n::trNoop(u"说明书·乐器配置方案").toString(), QStringLiteral("⚟")},
        {l10n::trNoop(u"自动伴奏设置").toString(), l10n::trNoop(u"说明书·自动伴奏").toString(), QStringLiteral("☷")},
        {l10n::trNoop(u"声音设置").toString(), l10n::trNoop(u"说明书·音色库").toString(), QStringLiteral("≋")},
        {l10n::trNoop(u"默认速度与节拍提示").toString(), l10n::trNoop(u"说明书·速度与节拍").toString(), QStringLiteral("◷")},
        {l10n::trNoop(u"导入与分享").toString(), l10n::trNoop(u"说明书·导入与分享").toString(), QStringLiteral("⇪")},
        {l10n::trNoop(u"导出PDF与音频").toString(), l10n::trNoop(u"说明书·导出").toString(), QStringLiteral("⇩")},
        {l10n::trNoop(u"信息与重置").toString(), l10n::trNoop(u"说明书·信息与重置").toString(), QStringLiteral("ⓘ")},
    };
    return list;
}

ManualPage::ManualPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("manual-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 12);
    outer->setSpacing(8);
    outer->addWidget(settingsPageHeading(l10n::tr(u"使用说明")));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(detail::longText(l10n::tr(kIntroductionKey), QStringLiteral("manual-intro")));
    column->addSpacing(12);

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("built-in-manual"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const theme::TextStyle titleStyle = widgets::settingsItemStyle(this);
    bool first = true;
    for (const ManualSection& section : sections()) {
        if (!first) rows->addWidget(thinDivider());
        first = false;
        auto* item = new QWidget;
        item->setObjectName(QStringLiteral("manual-section"));
        auto* line = new QHBoxLayout(item);
        line->setContentsMargins(0, 12, 0, 12);
        line->setSpacing(12);
        line->addWidget(detail::rowGlyph(section.glyph), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title = new QLabel(l10n::tr(section.title));
        title->setObjectName(QStringLiteral("manual-section-title"));
        title->setWordWrap(true);
        title->setFont(titleStyle.font());
        texts->addWidget(title);
        texts->addWidget(detail::longText(l10n::tr(section.bodyKey),
                                          QStringLiteral("manual-section-body")));
        line->addLayout(texts, 1);
        rows->addWidget(item);
    }
    column->addWidget(list);
    column->addStretch(1);

    outer->addWidget(detail::pageScrollArea(content, QStringLiteral("manual-scroll")), 1);
}

void openManualPage(QWidget* context) {
    widgets::showSettingsSheet<bool>(
        context, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                     [](const widgets::RouteHandle<bool>&) -> QWidget* { return new ManualPage; }));
}

}  // namespace reelvane::settings
