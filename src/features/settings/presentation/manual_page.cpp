/*
 * The whole manual goes into a single QTextDocument shown by a text browser, and its parts are
 * told apart by a tag in each paragraph's block format. The constructor writes introduction,
 * titles, bodies and dividers in order, tagging each block as it goes. Later passes find their
 * blocks by that tag: one reads texts back, another colours the dividers. Headings hold only the
 * name of their picture, so a palette change swaps pictures and divider colours without rebuilding
 * any text.
 */
#include "features/settings/presentation/manual_page.h"

#include <QEvent>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/settings/settings_typography.h"
#include "features/settings/presentation/page_parts.h"
#include "features/settings/presentation/settings_rows.h"

namespace reelvane::settings {

namespace {

// These strings are written into the blocks and compared again when reading, and callers pass the
// same values to partTexts, so renaming one changes what those callers find.
const QString kIntroPart = QStringLiteral("manual-intro");
const QString kTitlePart = QStringLiteral("manual-section-title");
const QString kBodyPart = QStringLiteral("manual-section-body");
const QString kDividerPart = QStringLiteral("manual-divider");

/// The glyph column, the gap after it, and the glyph's size: as a settings row's leading glyph.
constexpr int kGlyphColumn = 28;
// Comes to 40 pixels: bodies are indented by it, and a heading takes it as left margin and again
// as negative first-line indent, so its first line starts at 0.
constexpr int kTextIndent = kGlyphColumn + 12;
constexpr int kGlyphSize = 18;
/// Space above and below a section, between its title and body, and after the introduction.
constexpr int kSectionPadding = 12;
constexpr int kTitleGap = 4;
constexpr int kIntroGap = 12;

// The tag sits in the block format because text inserted with line breaks copies that format to
// each new paragraph, so a body of several paragraphs stays tagged throughout.
QTextBlockFormat partFormat(const QString& part) {
    QTextBlockFormat format;
    format.setProperty(ManualPage::kPartProperty, part);
    return format;
}

/// The document's name for the picture of `icon`.
QUrl iconResource(theme::AppIcon icon) {
    // Headings store this name and paintIcons registers the picture under it; both must come from
    // here, or the document finds no picture. Two sections with the same icon share one name and
    // one picture.
    return QUrl(QStringLiteral("icon:") + theme::AppIcons::name(icon));
}

}  // namespace

const std::vector<ManualSection>& ManualPage::sections() {
    // The entries are lookup keys, not translations. The constructor passes title and body through
    // l10n::tr for each new page, so this list can be built once and kept while the language
    // changes.
    static const std::vector<ManualSection> list = {
        {l10n::trNoop(u"Session 与 Set").toString(), l10n::trNoop(u"说明书·Session 与 Set").toString(), theme::AppIcon::sets},
        {l10n::trNoop(u"曲库").toString(), l10n::trNoop(u"说明书·曲库").toString(), theme::AppIcon::playList},
        {l10n::trNoop(u"曲目信息").toString(), l10n::trNoop(u"说明书·曲目信息").toString(), theme::AppIcon::info},
        {l10n::trNoop(u"我的曲集").toString(), l10n::trNoop(u"说明书·我的曲集").toString(), theme::AppIcon::heartOutlined},
        {l10n::trNoop(u"练习").toString(), l10n::trNoop(u"说明书·练习").toString(), theme::AppIcon::musicNote},
        {l10n::trNoop(u"播放器").toString(), l10n::trNoop(u"说明书·播放器").toString(), theme::AppIcon::play},
        {l10n::trNoop(u"谱面设置").toString(), l10n::trNoop(u"说明书·谱面设置").toString(), theme::AppIcon::score},
        {l10n::trNoop(u"乐器配置方案").toString(), l10n::trNoop(u"说明书·乐器配置方案").toString(), theme::AppIcon::instrument},
        {l10n::trNoop(u"自动伴奏设置").toString(), l10n::trNoop(u"说明书·自动伴奏").toString(), theme::AppIcon::accompaniment},
        {l10n::trNoop(u"声音设置").toString(), l10n::trNoop(u"说明书·音色库").toString(), theme::AppIcon::tone},
        {l10n::trNoop(u"默认速度与节拍提示").toString(), l10n::trNoop(u"说明书·速度与节拍").toString(), theme::AppIcon::metronome},
        {l10n::trNoop(u"导入与分享").toString(), l10n::trNoop(u"说明书·导入与分享").toString(), theme::AppIcon::upload},
        {l10n::trNoop(u"导出PDF与音频").toString(), l10n::trNoop(u"说明书·导出").toString(), theme::AppIcon::fileDownload},
        {l10n::trNoop(u"信息与重置").toString(), l10n::trNoop(u"说明书·信息与重置").toString(), theme::AppIcon::info},
    };
    return list;
}

ManualPage::ManualPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("manual-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 12);
    outer->setSpacing(8);
    outer->addWidget(settingsPageHeading(l10n::tr(u"使用说明")));

    // One document rather than a label per text: word-wrapped labels in a scrolling column are
    // each laid out many times over while the sheet settles, which made the page slow to open.
    text_ = new QTextBrowser;
    detail::pageScrolling(text_, QStringLiteral("built-in-manual"));
    text_->setOpenLinks(false);
    // Selection with the mouse only: the arrow and page keys then scroll the manual instead of
    // moving a caret the reader cannot see.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The scrolling keys reach the browser only while it has the focus, which this lets it take by
    // click or by Tab.
    text_->setFocusPolicy(Qt::StrongFocus);

    QTextDocument* document = text_->document();
    // Neither the building below nor later recolouring of dividers is to be kept as undo steps.
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    const QFont bodyFont = theme::AppTheme::current().text().bodyMedium.font();
    document->setDefaultFont(bodyFont);
    QTextCharFormat body;
    body.setFont(bodyFont);
    QTextCharFormat title;
    title.setFont(widgets::settingsItemStyle(this).font());
    // Registers the pictures before any heading names one, so the first layout already finds them.
    paintIcons();
    QTextCharFormat hairline;
    QFont hairlineFont = bodyFont;
    hairlineFont.setPixelSize(1);
    hairline.setFont(hairlineFont);

    QTextCursor cursor(document);
    // One edit block around all insertions makes the document report a single change at the end
    // rather than one per paragraph.
    cursor.beginEditBlock();
    // A new document already holds one empty block. The introduction formats and fills that one,
    // since inserting a block here would leave a blank paragraph on top.
    cursor.setBlockFormat(partFormat(kIntroPart));
    cursor.setBlockCharFormat(body);
    cursor.insertText(l10n::tr(kIntroductionKey), body);
    bool first = true;
    for (const ManualSection& section : sections()) {
        if (!first) {
            // A one-pixel paragraph filled with the divider colour.
            QTextBlockFormat divider = partFormat(kDividerPart);
            divider.setTopMargin(kSectionPadding);
            // The paragraph stays empty, so its height comes from this line height and the
            // one-pixel font of its character format. With 12 pixels above it and the next
            // heading's 12 below, neighbouring sections stand 25 pixels apart.
            divider.setLineHeight(1, QTextBlockFormat::FixedHeight);
            cursor.insertBlock(divider, hairline);
        }
        QTextBlockFormat heading = partFormat(kTitlePart);
        // The first section has no divider above it, so its heading carries the gap after the
        // introduction too: 12 + 12 = 24 pixels, against 12 for the others.
        heading.setTopMargin(first ? kIntroGap + kSectionPadding : kSectionPadding);
        heading.setBottomMargin(kTitleGap);
        // The glyph hangs in the first 28 pixels, centred; the title starts where the body does.
        heading.setLeftMargin(kTextIndent);
        heading.setTextIndent(-kTextIndent);
        // The centre tab lies at 28 / 2 = 14, so an 18-pixel glyph covers pixels 5 to 23 of its
        // column; the left tab at 40 starts the title.
        heading.setTabPositions({QTextOption::Tab(kGlyphColumn / 2.0, QTextOption::CenterTab),
                                 QTextOption::Tab(kTextIndent, QTextOption::LeftTab)});
        cursor.insertBlock(heading, title);
        // A heading's text is tab, picture, tab, title. partTexts relies on exactly two tabs
        // before the title to cut the glyph off again.
        cursor.insertText(QStringLiteral("\t"), title);
        QTextImageFormat icon;
        icon.setName(iconResource(section.icon).toString());
        // The size is given here so that the glyph takes 18 pixels in the line however many pixels
        // the registered picture has.
        icon.setWidth(kGlyphSize);
        icon.setHeight(kGlyphSize);
        icon.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        cursor.insertImage(icon);
        cursor.insertText(QStringLiteral("\t"), title);
        cursor.insertText(l10n::tr(section.title), title);
        QTextBlockFormat paragraph = partFormat(kBodyPart);
        paragraph.setLeftMargin(kTextIndent);
        cursor.insertBlock(paragraph, body);
        // Each line break makes a paragraph of the same format.
        cursor.insertText(l10n::tr(section.bodyKey), body);
        first = false;
    }
    // The cursor still stands in the last paragraph of the last body, so only that one gets the
    // space below; earlier bodies get theirs from the divider's top margin.
    QTextBlockFormat last = cursor.blockFormat();
    last.setBottomMargin(kSectionPadding);
    cursor.setBlockFormat(last);
    cursor.endEditBlock();
    // The view's own caret moved along with the insertions: the reader starts at the top.
    text_->moveCursor(QTextCursor::Start);
    // Dividers were inserted without a background, and this can fill them only once their blocks
    // exist.
    colourDividers();
    outer->addWidget(text_, 1);
}

// Walks all blocks and joins neighbours with the same tag into one entry; a block of another part
// ends the entry. For body paragraphs a and b, a divider, a title and then body c, asking for
// bodies gives "a\nb" and "c". An unknown part gives an empty list.
QStringList ManualPage::partTexts(const QString& part) const {
    QStringList texts;
    bool within = false;
    for (QTextBlock block = text_->document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().property(kPartProperty).toString() != part) {
            within = false;
            continue;
        }
        QString line = block.text();
        // Splitting at tabs gives an empty field 0, the picture's placeholder character as field 1
        // and the title from field 2 on.
        if (part == kTitlePart) line = line.section(QLatin1Char('\t'), 2);
        if (within) {
            // An entry is open only after one was appended, so the list is not empty here.
            texts.last() += QLatin1Char('\n') + line;
        } else {
            texts.append(line);
        }
        within = true;
    }
    return texts;
}

void ManualPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // text_ is null until the constructor has created the browser, and both calls use it
    // unchecked.
    if (event->type() == QEvent::PaletteChange && text_ != nullptr) {
        colourDividers();
        paintIcons();
    }
}

void ManualPage::paintIcons() {
    QTextDocument* document = text_->document();
    const QColor ink = QColor::fromRgba(theme::AppTheme::of(this).scheme().onSurfaceVariant);
    // iconInk_ starts as an invalid colour, so the first call gets past the comparison. Without
    // registered icons it is left unset, and a later palette change tries again.
    if (!theme::AppIcons::registered() || ink == iconInk_) return;
    iconInk_ = ink;
    for (const ManualSection& section : sections()) {
        // Adding under a name already in use replaces the picture, so the headings need no edit.
        document->addResource(QTextDocument::ImageResource, iconResource(section.icon),
                              theme::AppIcons::pixmap(section.icon, kGlyphSize, ink, 2.0).toImage());
    }
    // The text itself has not changed, so the document must be told to lay out and draw its
    // pictures again.
    document->markContentsDirty(0, document->characterCount());
    text_->viewport()->update();
}

void ManualPage::colourDividers() {
    const QColor colour = QColor::fromRgba(theme::AppTheme::of(this).dividerColor());
    for (QTextBlock block = text_->document()->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (format.property(kPartProperty).toString() != kDividerPart) continue;
        // Setting a block format counts as a document change and costs a new layout, so a divider
        // already in this colour is passed over.
        if (format.background().color() == colour) continue;
        format.setBackground(colour);
        // This replaces the block's whole format. The copy read above keeps the tag, margin and
        // fixed height, without which the divider would not be found next time.
        QTextCursor(block).setBlockFormat(format);
    }
}

// The page returns no answer, so the route handle goes unused and bool merely fills the template
// parameter.
void openManualPage(QWidget* context) {
    widgets::showSettingsSheet<bool>(
        context, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                     [](const widgets::RouteHandle<bool>&) -> QWidget* { return new ManualPage; }));
}

}  // namespace reelvane::settings
