/*
 * Lays out the legal notices as one scrolling column of sections between a fixed heading and a
 * back button. The constructor does all the work: a local Section object adds each block's
 * divider, heading and items, and the texts come from translation keys. Source addresses become
 * SourceLink widgets that can only be copied, and each licence becomes a row that calls
 * openLicense(). That method opens a further sheet with a CompleteLicensePage, passing on the
 * asset bundle this page merely borrows.
 */
#include "features/settings/presentation/copyright_licenses_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/widgets/controls/app_icon_view.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/legal_translations.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/settings/settings_list_tile.h"
#include "core/widgets/settings/settings_typography.h"
#include "features/settings/presentation/complete_license_page.h"
#include "features/settings/presentation/page_parts.h"
#include "features/settings/presentation/settings_rows.h"

namespace reelvane::settings {

namespace {

constexpr int kItemGap = 8;

/// A bold line naming one source, shown as it is.
QLabel* sourceLine(const QString& text) {
    // The font is copied, made bold and set again, so the size and family chosen by longText() are
    // kept.
    QLabel* label = detail::longText(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

/// Whether the legal table has `key`, so an attribution is listed only when it was written.
bool hasLegalText(const QString& key) {
    return l10n::legalTranslation(l10n::AppLocalizations::current().locale(), key).has_value();
}

// A short-lived helper for filling one section. The widgets it creates belong to the layout's
// parent, so the helper may go out of scope while they stay on the page.
class Section {
public:
    // Puts a divider above the section, so the first one is also set off from the summary. `key`
    // becomes the object name by which the section can be found; it is not translated.
    Section(QVBoxLayout* column, const QString& key, const QString& title) {
        column->addWidget(thinDivider());
        widget_ = new QWidget;
        widget_->setObjectName(key);
        rows_ = new QVBoxLayout(widget_);
        rows_->setContentsMargins(0, 12, 0, 4);
        rows_->setSpacing(0);
        auto* heading = new QLabel(title);
        heading->setWordWrap(true);
        const theme::TextStyle style = widgets::settingsItemStyle(widget_);
        heading->setFont(style.font());
        rows_->addWidget(heading);
        rows_->addSpacing(kItemGap);
        column->addWidget(widget_);
    }
    // The layout's own spacing is 0, so the gap is added after each item. Below the last item that
    // gives 8 plus the bottom margin of 4, which equals the top margin of 12.
    void add(QWidget* item) {
        rows_->addWidget(item);
        rows_->addSpacing(kItemGap);
    }
    // Takes the untranslated key and translates it here, which is why callers pass trNoop() text
    // and not the result of tr().
    void addText(const QString& key) { add(detail::longText(l10n::tr(key))); }

private:
    QWidget* widget_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

}  // namespace

SourceLink::SourceLink(const QString& address, QWidget* parent)
    : QWidget(parent), address_(address) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel* text = detail::longText(address);
    text->setFont(theme::AppTheme::current().text().bodySmall.font());
    column->addWidget(text);
    auto* copy = new QPushButton(l10n::tr(u"复制链接"));
    // The address is part of the name, so the copy buttons of different links can be told apart.
    copy->setObjectName(QStringLiteral("copy-") + address);
    theme::AppStyle::setButtonVariant(copy, theme::ButtonVariant::text);
    widgets::setThemedIcon(copy, theme::AppIcon::copy, widgets::IconInk::primary, 18);
    // The `this->` is needed: the local variable `copy`, the button, hides the method of the same
    // name.
    connect(copy, &QPushButton::clicked, this, [this] { this->copy(); });
    column->addWidget(copy, 0, Qt::AlignLeft);
}

void SourceLink::copy() {
    QGuiApplication::clipboard()->setText(address_);
    detail::showNotice(this, l10n::tr(u"链接已复制"));
}

// `bundle` is only stored for openLicense(); building this page loads nothing from it, so a null
// bundle shows up only when a licence is opened.
CopyrightLicensesPage::CopyrightLicensesPage(platform::AssetBundle* bundle, QWidget* parent)
    : QWidget(parent), bundle_(bundle) {
    setObjectName(QStringLiteral("copyright-licenses-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 12);
    outer->setSpacing(8);
    outer->addWidget(detail::wrappingHeading(l10n::tr(u"版权与第三方许可")));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const QLocale locale = l10n::AppLocalizations::current().locale();
    // The gap is added together with the notice, so in other languages the summary starts directly
    // at the top.
    if (locale.language() == QLocale::Japanese || locale.language() == QLocale::Korean) {
        column->addWidget(
            detail::longText(l10n::tr(u"法律说明英文回退"), QStringLiteral("copyright-english")));
        column->addSpacing(kItemGap);
    }
    column->addWidget(detail::longText(l10n::tr(u"版权摘要"), QStringLiteral("copyright-summary")));
    column->addSpacing(12);

    Section library(column, QStringLiteral("copyright-library"), l10n::tr(u"内置曲库"));
    library.addText(l10n::trNoop(u"曲库许可正文").toString());
    // It quotes the catalogue's 64-digit digest, which must break to fit a narrow sheet.
    library.add(detail::breakingText(l10n::tr(l10n::trNoop(u"曲库固定版本说明").toString()),
                                     QStringLiteral("copyright-catalogue-digest")));
    for (const QString& address : librarySourceLinks()) library.add(new SourceLink(address));

    Section soundfont(column, QStringLiteral("copyright-soundfont"),
                      l10n::tr(u"SoundFont 音色与采样"));
    soundfont.addText(l10n::trNoop(u"音色许可正文").toString());
    // The source line and its attribution appear together or not at all: without a text for the
    // current locale, a bold name would stand with nothing under it.
    if (hasLegalText(l10n::trNoop(u"FluidR3署名").toString())) {
        soundfont.add(sourceLine(QStringLiteral("MuseScore General SoundFont (from FluidR3 GM) — MIT")));
        soundfont.addText(l10n::trNoop(u"FluidR3署名").toString());
    }
    for (const QString& address : soundfontSourceLinks()) soundfont.add(new SourceLink(address));

    Section userAbc(column, QStringLiteral("copyright-user-abc"), l10n::tr(u"用户导入曲谱"));
    userAbc.addText(l10n::trNoop(u"用户ABC许可正文").toString());

    Section mp3(column, QStringLiteral("copyright-mp3"), l10n::tr(u"音频生成与导出"));
    mp3.addText(l10n::trNoop(u"音频导出许可正文").toString());
    // This paragraph is optional too, but the one before it is added unconditionally, so the
    // section is never empty.
    if (hasLegalText(l10n::trNoop(u"程序库与字体许可正文").toString())) {
        mp3.addText(l10n::trNoop(u"程序库与字体许可正文").toString());
    }

    Section complete(column, QStringLiteral("copyright-licenses"), l10n::tr(u"完整许可证"));
    complete.addText(l10n::trNoop(u"许可原文语言说明").toString());
    for (const LegalLicense& license : legalLicenses()) {
        // The callback keeps its own copy of the licence, because a click comes long after the
        // loop variable is gone.
        auto* row = new widgets::SettingsListTile(license.title, {}, nullptr, detail::rowChevron(),
                                                  [this, license] { openLicense(license); });
        row->setObjectName(QStringLiteral("license-") + license.id);
        complete.add(row);
    }
    column->addStretch(1);

    // Only the content scrolls. The stretch of 1 gives it the free height, so the heading and the
    // back button stay in view.
    outer->addWidget(detail::pageScrollArea(content, QStringLiteral("copyright-scroll")), 1);
    outer->addWidget(detail::backButton(this, QStringLiteral("copyright-back")));
}

// With a null bundle the sheet still opens, and CompleteLicensePage shows its failure text. The
// route handle is left unused, as no result is expected from the sheet.
void CopyrightLicensesPage::openLicense(const LegalLicense& license) {
    platform::AssetBundle* bundle = bundle_;
    widgets::showSettingsSheet<bool>(
        this, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                  [&license, bundle](const widgets::RouteHandle<bool>&) -> QWidget* {
                      return new CompleteLicensePage(license, bundle);
                  }));
}

}  // namespace reelvane::settings
