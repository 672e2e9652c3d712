// Test and gallery helper: the shell's shared widgets in their usual forms (a sheet with each
// option set, a notice, metadata lines) in either theme. It brings no interface text of its own:
// what it shows is tune data, and a notice's action label comes from the caller.
#pragma once

#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_metadata.h"
#include "core/theme/transposed_tune_style.h"
#include "core/widgets/notices/app_snack_bar.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/responsive_bottom_sheet.h"
#include "core/widgets/routes/route_stack.h"
#include "reelvane_test_paths.h"
#include "support/memory_bundle.h"
#include "support/score_test_fonts.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <vector>

namespace reelvane::testing {

/// Registers the packed fonts (when the program is given their paths) and the icons from their
/// sources, as the archive serves them; once per run.
inline void registerShellAssets() {
#ifdef REELVANE_MUSIC_FONT
    registerScoreFonts();
#endif
    if (theme::AppIcons::registered()) return;
    MemoryBundle bundle;
    const QDir icons(QStringLiteral(REELVANE_TEST_DATA_DIR "/../../assets/icons"));
    for (const QString& key : theme::AppIcons::keys()) {
        QFile file(icons.filePath(key.section(u'/', -1)));
        if (file.open(QIODevice::ReadOnly)) bundle.assets.insert(key, file.readAll());
    }
    theme::AppIcons::registerFrom(bundle);
}

namespace shell_specimens {

struct SheetSpecimen {
    const char* name;
    widgets::SheetOptions options;
};

/// The sheet option sets: the usual one, one that only its content closes, and one tinted in
/// `look`'s secondary container colour.
inline std::vector<SheetSpecimen> sheetOptionSets(
    const theme::AppTheme& look = theme::AppTheme::current()) {
    return {
        {"standard", {}},
        {"fixed", {std::nullopt, false, false}},
        {"tinted", {QColor::fromRgba(look.scheme().secondaryContainer), true, true}},
    };
}

struct MetadataSample {
    QString text;
    QStringList keys;
    bool highlight;
};

/// Metadata lines as tune rows show them.
inline std::vector<MetadataSample> metadataSamples() {
    return {
        {QStringLiteral("Reel · Dmaj · 4/4"), {QStringLiteral("Dmaj")}, true},
        {QStringLiteral("Jig · F#min · 6/8"), {QStringLiteral("F#min")}, true},
        {QStringLiteral("Hornpipe · Gmaj · 4/4"), {}, false},
        {QStringLiteral("Slip jig · Ador · 9/8"), {QStringLiteral("Ador")}, true},
        {QStringLiteral("Polka · 调Dmaj · 2/4"), {QStringLiteral("Dmaj")}, true},
        {QStringLiteral("Reel · Emin · 4/4 · a long second line of details that the row cuts"),
         {QStringLiteral("Emin")},
         true},
    };
}

/// One line of runs, for the repaired-meter specimen.
class StyledLine : public QWidget {
public:
    StyledLine(theme::StyledText (*build)(theme::Brightness), QWidget* parent = nullptr)
        : QWidget(parent), build_(build) {
        setMinimumHeight(
            static_cast<int>(theme::AppTheme::current().text().bodySmall.lineHeight(1.4)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const theme::AppTheme theme = theme::AppTheme::of(this);
        const theme::TextStyle style = theme.text().bodySmall;
        QPainter painter(this);
        theme::drawStyledText(painter, QRectF(rect()), build_(theme.brightness()), style.font(),
                              QColor::fromRgba(style.color));
    }

private:
    theme::StyledText (*build_)(theme::Brightness);
};

/// A column of metadata lines, a repaired meter last.
inline QWidget* metadataLines(QWidget* parent = nullptr) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(6);
    for (const MetadataSample& sample : metadataSamples()) {
        auto* line = new theme::TransposedTuneMetadata(column);
        line->setText(sample.text);
        line->setLabels(sample.keys);
        line->setHighlight(sample.highlight);
        layout->addWidget(line);
    }
    layout->addWidget(new StyledLine([](theme::Brightness brightness) {
        return theme::TransposedTuneStyle::repairedMeterSpan(
            QStringLiteral("2/2 · Dmaj · Reel"), 0, QStringLiteral("2/2"),
            {QStringLiteral("Dmaj")}, brightness);
    }));
    return column;
}

/// The content of a specimen sheet: `rows` metadata lines and a filled close button (an icon)
/// that closes the sheet with the number of rows.
inline QWidget* sheetContent(widgets::RouteHandle<int> handle, int rows) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    const std::vector<MetadataSample> samples = metadataSamples();
    for (int i = 0; i < rows; ++i) {
        const MetadataSample& sample = samples[static_cast<std::size_t>(i) % samples.size()];
        auto* line = new theme::TransposedTuneMetadata(content);
        line->setText(sample.text);
        line->setLabels(sample.keys);
        line->setHighlight(sample.highlight);
        line->setTextStyle(theme::AppTheme::current().text().bodyLarge);
        layout->addWidget(line);
    }
    auto* done = new QPushButton(content);
    done->setObjectName(QStringLiteral("specimen-sheet-close"));
    const theme::AppTheme& theme = theme::AppTheme::current();
    done->setIcon(theme::AppIcons::icon(
        theme::AppIcon::close,
        QColor::fromRgba(theme.button(theme::ButtonVariant::filled).foreground)));
    done->setIconSize(QSize(20, 20));
    theme::AppStyle::setButtonVariant(done, theme::ButtonVariant::filled);
    QObject::connect(done, &QPushButton::clicked, content, [handle, rows] { handle.pop(rows); });
    layout->addWidget(done, 0, Qt::AlignRight);
    return content;
}

inline QFuture<std::optional<int>> openSheet(QWidget* page, const widgets::SheetOptions& options,
                                             int rows = 6) {
    return widgets::showResponsiveBottomSheet<int>(
        page, [rows](widgets::RouteHandle<int> handle) { return sheetContent(handle, rows); },
        options);
}

/// A notice about a tune, with the caller's action when given (as the set editor's
/// confirmation offers one).
inline widgets::AppSnackBar noticeSpecimen(std::optional<widgets::NoticeAction> action = {}) {
    const widgets::NoticeDuration duration = action ? widgets::NoticeDuration::fiveSeconds
                                                    : widgets::NoticeDuration::threeSeconds;
    return {QStringLiteral("The Silver Spear · Reel · Dmaj"), duration, std::move(action)};
}

/// A window of `size` with the theme installed, a page of metadata lines, a route stack and a
/// notice host (on `timers` when given).
inline std::unique_ptr<QWidget> specimenWindow(const theme::AppTheme& theme, QSize size,
                                               concurrency::TimerSource* timers = nullptr) {
    registerShellAssets();
    theme::AppTheme::install(theme);
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(metadataLines(window.get()));
    layout->addStretch(1);
    window->resize(size);
    widgets::RouteStack::install(window.get());
    widgets::NoticeHost::install(window.get(), timers);
    return window;
}

}  // namespace shell_specimens
}  // namespace reelvane::testing
