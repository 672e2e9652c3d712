/*
 * Builds a summary of an import plan as a column of labels above two buttons, and turns a click or
 * Return into one yes-or-no callback. The counts are read from the plan while the constructor
 * runs, so the widget keeps only the package's name and the callback. The name is laid out afresh
 * on each resize, since where it breaks depends on the label's width. The function at the end puts
 * the widget in a sheet, links the callback to the sheet's handle, and reduces a missing answer to
 * false.
 */
#include "features/imports/presentation/import_preview_sheet.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "core/l10n/app_localizations.h"
#include "core/widgets/controls/app_icon_view.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/plain_text.h"
#include "core/widgets/routes/adaptive_sheet.h"
#include "core/widgets/routes/sheet_heading.h"

namespace reelvane::imports {
namespace {

// Wrapping is on by default so that a long translated line grows downwards; the name label turns
// it off again because `elideName` places its own line break. The object name set here is also
// what `withIcon` derives the icon's name from.
QLabel* line(const QString& text, const QString& name, const theme::TextStyle& style,
             QWidget* parent) {
    auto* label = new QLabel(parent);
    // The package's name comes from the file: always text, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(name);
    label->setFont(style.font());
    label->setWordWrap(true);
    return label;
}

/// `label` after its icon, `label` keeping its name; the icon named "<label>-icon".
QWidget* withIcon(theme::AppIcon icon, QLabel* label, widgets::IconInk ink, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* view = new widgets::AppIconView(icon, 18, ink, row);
    view->setObjectName(label->objectName() + QStringLiteral("-icon"));
    // Centred on the first line, however many lines the text takes.
    view->setFixedHeight(std::max(view->iconSize(), QFontMetrics(label->font()).lineSpacing()));
    layout->addWidget(view, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return row;
}

/// The first line of `text` that fits `width`, and where the rest starts.
std::pair<QString, int> firstLine(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    // With no line to measure, the whole text counts as used, so `elideName` adds no second line.
    if (!first.isValid()) {
        layout.endLayout();
        return {text, static_cast<int>(text.size())};
    }
    first.setLineWidth(width);
    layout.endLayout();
    return {text.mid(0, first.textLength()), first.textLength()};
}

}  // namespace

// Which lines appear depends on the plan: the set count only for a list, the missing tunes only
// above zero; the tune, existing and custom counts show even at zero.
ImportPreviewSheet::ImportPreviewSheet(const sharing::ReelVaneImportPlan& plan,
                                       std::function<void(bool)> answer, QWidget* parent)
    : QWidget(parent), fullName_(plan.package().name()), answer_(std::move(answer)) {
    setObjectName(QStringLiteral("import-preview-sheet"));
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const l10n::AppLocalizations texts = l10n::AppLocalizations::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(10);

    QLabel* title = line(l10n::tr(u"导入预览"), QStringLiteral("import-preview-title"),
                         theme.text().titleLarge, this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(new widgets::SheetHeading(title, this));

    name_ = line(fullName_, QStringLiteral("import-preview-name"), theme.text().titleMedium, this);
    // `elideName` breaks the name itself and cuts the second line; wrapping by the label as well
    // could add a third.
    name_->setWordWrap(false);
    column->addWidget(name_);

    if (plan.package().kind() == sharing::ReelVaneShareKind::list) {
        column->addWidget(line(texts.setCount(plan.setCount()),
                               QStringLiteral("import-preview-sets"), theme.text().bodyMedium,
                               this));
    }
    column->addWidget(line(texts.tuneCount(plan.tuneCount()), QStringLiteral("import-preview-tunes"),
                           theme.text().bodyMedium, this));
    const QString existing =
        l10n::tr(u"曲库中已有") + u' ' + QString::number(plan.existingCatalogTunes());
    column->addWidget(withIcon(theme::AppIcon::check,
                               line(existing, QStringLiteral("import-preview-existing"),
                                    theme.text().bodyMedium, this),
                               widgets::IconInk::primary, this));
    // The reused part is appended only when there is one: 3 new and 2 reused tunes read "自定义 ABC 3
    // · 复用 2", 3 new and none reused just "自定义 ABC 3".
    QString custom = l10n::tr(u"自定义 ABC") + u' ' + QString::number(plan.newCustomTunes());
    if (plan.reusedCustomTunes() >= 1) {
        custom += QStringLiteral(" · ") + l10n::tr(u"复用") + u' ' +
                  QString::number(plan.reusedCustomTunes());
    }
    column->addWidget(withIcon(theme::AppIcon::add,
                               line(custom, QStringLiteral("import-preview-custom"),
                                    theme.text().bodyMedium, this),
                               widgets::IconInk::onSurfaceVariant, this));
    if (plan.missingCatalogTunes() > 0) {
        QLabel* missing = line(l10n::tr(u"需要更新曲库") + u' ' +
                                   QString::number(plan.missingCatalogTunes()),
                               QStringLiteral("import-preview-missing"), theme.text().bodyMedium,
                               this);
        // Changes a copy of the label's own palette, so the other lines keep their colour.
        QPalette palette = missing->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme().error));
        missing->setPalette(palette);
        column->addWidget(withIcon(theme::AppIcon::warning, missing, widgets::IconInk::error, this));
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    cancel_ = new QPushButton(l10n::tr(u"取消"), this);
    cancel_->setObjectName(QStringLiteral("import-preview-cancel"));
    theme::AppStyle::setButtonVariant(cancel_, theme::ButtonVariant::outlined);
    import_ = new QPushButton(l10n::tr(u"导入"), this);
    import_->setObjectName(QStringLiteral("import-preview-import"));
    theme::AppStyle::setButtonVariant(import_, theme::ButtonVariant::filled);
    buttons->addWidget(cancel_, 1);
    buttons->addWidget(import_, 1);
    // Spare height collects here and keeps the buttons at the bottom edge; the fixed spacing below
    // remains when there is none to spare.
    column->addStretch(1);
    column->addSpacing(8);
    column->addLayout(buttons);
    // The buttons only report the choice. Closing the sheet is up to the callback, which
    // `showReelVaneImportPreview` binds to the route's handle.
    connect(cancel_, &QPushButton::clicked, this, [this] { answer_(false); });
    connect(import_, &QPushButton::clicked, this, [this] { answer_(true); });
    setTabOrder(cancel_, import_);
    // Import starts with the focus, so Return pressed straight away accepts.
    import_->setFocus();
}

void ImportPreviewSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return answers with the button that has the focus; Import where no button has it.
        answer_(QApplication::focusWidget() != cancel_);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImportPreviewSheet::resizeEvent(QResizeEvent* event) {
    // Qt lets the layout handle a resize before this handler runs, so `name_` already has its new
    // width when `elideName` reads it.
    QWidget::resizeEvent(event);
    elideName();
}

void ImportPreviewSheet::elideName() {
    // The width is that of the label, not of the sheet, so the column's margins are already taken
    // off. Before the first layout it can be zero, and the text is then left as it is.
    const int width = name_->contentsRect().width();
    if (width <= 0) return;
    const QFontMetrics metrics(name_->font());
    const auto [first, used] = firstLine(fullName_, name_->font(), width);
    QString shown = first;
    // Works from `fullName_`, never from the text on show, so a wider sheet brings back what a
    // narrower one cut. If 22 of 40 characters fit, the remaining 18 form line two and are elided
    // to the same width; trimming drops the space at the break.
    if (used < fullName_.size()) {
        shown = first.trimmed() + u'\n' +
                metrics.elidedText(fullName_.mid(used).trimmed(), Qt::ElideRight, width);
    }
    name_->setText(shown);
    // The tooltip appears as soon as the shown text differs from the name. A name broken at a
    // space already differs, even if nothing was cut.
    name_->setToolTip(shown == fullName_ ? QString() : widgets::plainToolTip(fullName_));
}

// `plan` is captured by reference, so it has to live until the builder has run. The finished
// widget no longer needs it.
QFuture<bool> showReelVaneImportPreview(QWidget* parent, const sharing::ReelVaneImportPlan& plan) {
    widgets::AdaptiveSheetOptions options;
    options.useSafeArea = true;
    // A short summary: as tall as its lines in either shape.
    options.expandInLandscape = false;
    return widgets::showAdaptiveBottomSheet<bool>(
               parent,
               [&plan](widgets::RouteHandle<bool> handle) -> QWidget* {
                   return new ImportPreviewSheet(plan,
                                                 [handle](bool accepted) { handle.pop(accepted); });
               },
               options)
        .then([](const std::optional<bool>& answer) { return answer.value_or(false); });
}

}  // namespace reelvane::imports
