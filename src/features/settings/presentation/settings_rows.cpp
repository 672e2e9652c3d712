/*
 * Supplies the shared parts of settings pages and the rebuild cycle behind RebuildingPage. A
 * page's rows live in one content widget: rebuild retires the old one, lets the subclass fill a
 * new one through build, then restores the focus by object name. scheduleRebuild puts this off to
 * a zero timer, with scheduled_ merging repeated requests.
 */
#include "features/settings/presentation/settings_rows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/sheet_heading.h"

namespace reelvane::settings {

namespace {

class DividerLine : public QWidget {
public:
    DividerLine() {
        setFixedHeight(1);
        setObjectName(QStringLiteral("settings-divider"));
    }

protected:
    // The colour is looked up at each paint, so a repaint after a theme change uses the new one.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(theme::AppTheme::of(this).dividerColor()));
    }
};

}  // namespace

QWidget* settingsPageHeading(const QString& text, QWidget* trailing) {
    auto* title = new QLabel(text);
    title->setObjectName(QStringLiteral("settings-page-title"));
    QFont font = theme::AppTheme::current().text().titleLarge.font();
    font.setBold(true);
    title->setFont(font);
    auto* heading = new widgets::SettingsHeading(title);
    if (trailing == nullptr) return heading;
    // The heading places its title by itself (centre-left in landscape); the trailing control
    // stands apart from it at the row's end.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(heading, 1);
    line->addWidget(trailing, 0, Qt::AlignTop);
    return row;
}

QWidget* thinDivider() { return new DividerLine; }

widgets::DropdownOptions trailingMenuOptions(int width) {
    widgets::DropdownOptions options;
    options.alignment = Qt::AlignRight | Qt::AlignVCenter;
    options.underline = false;
    options.isDense = true;
    if (width > 0) {
        options.isExpanded = true;
    }
    return options;
}

widgets::AppDropdownButton<bool>* onOffMenu(const QString& key, bool value,
                                            std::function<void(bool)> chosen) {
    return settingsMenu<bool>(
        key, {{true, l10n::tr(u"开")}, {false, l10n::tr(u"关")}}, value, std::move(chosen),
        trailingMenuOptions());
}

RebuildingPage::RebuildingPage(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

void RebuildingPage::rebuild() {
    // Cleared first, so a direct rebuild also cancels a waiting one: its timer finds the flag
    // false.
    scheduled_ = false;
    QString focused;
    // The name is read before the old content is hidden, since hiding moves the focus away.
    if (QWidget* focus = QApplication::focusWidget();
        focus != nullptr && content_ != nullptr && content_->isAncestorOf(focus)) {
        focused = focus->objectName();
    }
    if (content_ != nullptr) {
        content_->hide();
        layout_->removeWidget(content_);
        // Deferred, because a signal from a widget inside this content may have started the
        // rebuild.
        content_->deleteLater();
    }
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(0);
    // While build runs, content() still returns the previous widget, or null the first time.
    build(column);
    layout_->addWidget(content);
    content_ = content;
    if (!focused.isEmpty()) {
        if (auto* again = content->findChild<QWidget*>(focused)) again->setFocus();
    }
}

void RebuildingPage::scheduleRebuild() {
    if (scheduled_) return;
    scheduled_ = true;
    // With the page as context object, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (scheduled_) rebuild();
    });
}

}  // namespace reelvane::settings
