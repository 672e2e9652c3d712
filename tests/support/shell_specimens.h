// Test and gallery helper: the shell's shared widgets in their usual forms (a sheet with each
// option set, a notice, metadata lines) in either theme. It brings no interface text of its own:
// what it shows is tune data, and a notice's action label comes from the caller.
#pragma once

#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_metadata.h"
#include "core/theme/transposed_tune_style.h"
#include "core/widgets/controls/bpm_range_slider.h"
#include "core/widgets/controls/bpm_stepper.h"
#include "core/widgets/controls/tempo_sheet.h"
#include "core/widgets/dialogs/confirm_action.h"
#include "core/widgets/dialogs/request_name.h"
#include "core/widgets/menus/app_dropdown_button.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/menus/trailing_menu_touch_target.h"
#include "core/widgets/notices/app_snack_bar.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/option_sheet.h"
#include "core/widgets/routes/responsive_bottom_sheet.h"
#include "core/widgets/reorder/reorder_lift.h"
#include "core/widgets/reorder/reorder_touch_handle.h"
#include "core/widgets/routes/route_stack.h"
#include "core/widgets/settings/settings_list_tile.h"
#include "core/widgets/settings/settings_typography.h"
#include "core/widgets/settings/side_labeled_field.h"
#include "core/widgets/tune_rows/collection_frame.h"
#include "core/widgets/tune_rows/tune_leading_badge.h"
#include "core/widgets/tune_rows/tune_row_extents.h"
#include "core/widgets/tune_rows/tune_two_line_text.h"
#include "core/widgets/routes/sheet_heading.h"
#include "reelvane_test_paths.h"
#include "support/memory_bundle.h"
#include "support/score_test_fonts.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace reelvane::testing {

/// Registers the packed fonts (when the program is given their paths) and the icons this build
/// packs, as the archive serves them; once per run.
inline void registerShellAssets() {
#ifdef REELVANE_MUSIC_FONT
    registerScoreFonts();
#endif
    if (theme::AppIcons::registered()) return;
    MemoryBundle bundle;
    const QDir icons(QStringLiteral(REELVANE_BUILT_ICONS_DIR));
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
        {QStringLiteral("Polka · in Dmaj · 2/4"), {QStringLiteral("Dmaj")}, true},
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
    return {QStringLiteral("The Silver Spear · Reel · Dmaj"), duration, std::move(action), {}};
}

struct TuneRowSample {
    const char* name;
    widgets::TuneLeadingBadgePainter badge;
    widgets::TuneTwoLineTextPainter text;
};

/// Tune rows as the lists show them: a favourite, one rated 0, the current tune with a level,
/// a transposed one and a long title.
inline std::vector<TuneRowSample> tuneRowSamples() {
    using library::FavoriteLearningLevel;
    return {
        {"favourite", {true, 4, std::nullopt},
         {false, QStringLiteral("The Silver Spear"), QStringLiteral("Reel · Dmaj · 4/4"),
          std::nullopt, {}}},
        {"rated-0", {false, 0, std::nullopt},
         {false, QStringLiteral("Drowsy Maggie"), QStringLiteral("Reel · Edor · 4/4"),
          std::nullopt, {}}},
        {"current-learning", {true, 5, std::nullopt},
         {true, QStringLiteral("The Kesh"), QStringLiteral("Jig · Gmaj · 6/8"),
          FavoriteLearningLevel::learning, {}}},
        {"transposed", {false, 2, std::nullopt},
         {false, QStringLiteral("Out on the Ocean"), QStringLiteral("Jig · Dmaj · 6/8"),
          FavoriteLearningLevel::mastered, {QStringLiteral("Dmaj")}}},
        {"long-title", {false, 3, std::nullopt},
         {false,
          QStringLiteral("The Humours of Ballyloughlin and the Long Road Home to Ennis Town"),
          QStringLiteral("Jig · Dmaj · 6/8 · a long second line of details that the row cuts"),
          std::nullopt, {}}},
    };
}

/// One tune row as a widget: the badge (toggling when `onToggle` is given), the two lines and,
/// when `reorderIndex` is set, a drag handle.
inline QWidget* tuneRow(const TuneRowSample& sample, std::function<void()> onToggle = {},
                        std::optional<int> reorderIndex = std::nullopt) {
    auto* row = new QWidget;
    row->setObjectName(QString::fromLatin1(sample.name));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 0, 4, 0);
    line->setSpacing(12);
    line->addWidget(new widgets::TuneLeadingBadge(sample.badge.isFavorite, sample.badge.rating,
                                                  std::move(onToggle)));
    line->addWidget(new widgets::TuneTwoLineText(sample.text), 1);
    if (reorderIndex) line->addWidget(new widgets::ReorderTouchHandle(*reorderIndex));
    row->setFixedHeight(static_cast<int>(std::ceil(widgets::libraryRowExtentFor())));
    return row;
}

/// The five sample rows in a collection frame.
inline QWidget* tuneRows(QWidget* parent = nullptr) {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const TuneRowSample& sample : tuneRowSamples()) column->addWidget(tuneRow(sample, [] {}));
    auto* frame = new widgets::CollectionFrame(list, parent);
    return frame;
}

/// A drag in progress: the rows with handles, the second lifted (fully) and the third moved up
/// into its place, as the reorder controls show them half-way through a move.
inline QWidget* dragInProgress(concurrency::TimerSource* timers, QWidget* parent = nullptr,
                               int width = 520) {
    auto* list = new QWidget(parent);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const std::vector<TuneRowSample> samples = tuneRowSamples();
    std::vector<QWidget*> rows;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        rows.push_back(tuneRow(samples[i], {}, static_cast<int>(i)));
        column->addWidget(rows.back());
    }
    list->resize(width, static_cast<int>(rows.size()) * rows.front()->height());
    column->activate();
    const QRect home = rows[1]->geometry();
    auto* lift = new widgets::ReorderLift(rows[1]->grab(), timers, list);
    lift->setAnimation(1.0);
    rows[1]->hide();
    rows[2]->move(rows[2]->x(), home.top());
    lift->placeRowAt(QPoint(home.left(), home.top() + home.height() * 2 / 3));
    lift->show();
    lift->raise();
    return list;
}

/// Settings rows under the settings list typography, and a side-labelled field (its label is
/// tune data, as the import editor's fields show).
inline QWidget* settingsRows(QWidget* parent = nullptr) {
    auto* page = new QWidget(parent);
    widgets::settingsListTypography(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 8, 24, 8);
    column->addWidget(new widgets::SettingsListTile(QStringLiteral("Reel"),
                                                    QStringLiteral("96–120 BPM"), nullptr,
                                                    nullptr, [] {}));
    column->addWidget(new widgets::SettingsListTile(QStringLiteral("Jig"),
                                                    QStringLiteral("104–126 BPM")));
    auto* edit = new QLineEdit(QStringLiteral("The Silver Spear"));
    column->addWidget(new widgets::SideLabeledField(QStringLiteral("T:"), edit, 0.37));
    return page;
}

/// The tempo controls: a stepper that opens the tempo sheet over a range slider.
inline QWidget* tempoControls(concurrency::TimerSource* timers, QWidget* parent = nullptr) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 16, 24, 16);
    widgets::BpmStepperInputs stepper;
    stepper.value = 112;
    stepper.min = 60;
    stepper.max = 200;
    stepper.opensTempoSheet = true;
    stepper.onChanged = [](int) {};
    column->addWidget(new widgets::BpmStepper(stepper, timers), 0, Qt::AlignLeft);
    stepper.scale = 1.5;
    stepper.value = 60;
    column->addWidget(new widgets::BpmStepper(stepper, timers), 0, Qt::AlignLeft);
    widgets::BpmRangeSliderInputs slider;
    slider.value = 112;
    slider.min = 60;
    slider.max = 200;
    slider.onChanged = [](int) {};
    slider.onPreview = [](std::optional<int>) {};
    column->addWidget(new widgets::BpmRangeSlider(slider, timers));
    return page;
}

/// The tempo sheet over `window` (which has a route stack), opened from a stepper at 112 whose
/// owner takes every tempo.
inline widgets::BpmStepper* tempoSheet(QWidget* window, concurrency::TimerSource* timers) {
    widgets::BpmStepperInputs inputs;
    inputs.value = 112;
    inputs.min = 60;
    inputs.max = 200;
    inputs.opensTempoSheet = true;
    auto* stepper = new widgets::BpmStepper(inputs, timers, window);
    /// The owner: keeps the inputs and rebuilds the stepper with each tempo.
    struct Owner : QObject {
        using QObject::QObject;
        widgets::BpmStepperInputs inputs;
    };
    auto* owner = new Owner(stepper);
    owner->inputs = inputs;
    owner->inputs.onChanged = [stepper, owner](int tempo) {
        owner->inputs.value = tempo;
        stepper->setInputs(owner->inputs);
    };
    stepper->setInputs(owner->inputs);
    stepper->move(24, 24);
    stepper->show();
    widgets::openTempoSheet(stepper, timers);
    return stepper;
}

/// Tune names, the options of the specimen sheets and menus.
inline QStringList tuneNames(int count) {
    static const QStringList names = {
        QStringLiteral("The Silver Spear"),
        QStringLiteral("The Kesh"),
        QStringLiteral("Drowsy Maggie"),
        QStringLiteral("The Butterfly"),
        QStringLiteral("Cooley's"),
        QStringLiteral("The Boys of Bluehill"),
        QStringLiteral("The Maid Behind the Bar"),
        QStringLiteral("Out on the Ocean"),
    };
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list << (i < names.size() ? names[i]
                                  : names[i % names.size()] + QStringLiteral(" (") +
                                        QString::number(i / names.size() + 1) + u')');
    }
    return list;
}

/// A column of `count` option buttons that close their sheet with their index.
inline QWidget* optionColumn(widgets::RouteHandle<int> handle, int count) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const QStringList names = tuneNames(count);
    for (int i = 0; i < count; ++i) {
        auto* option = new QPushButton(names[i], column);
        option->setObjectName(QStringLiteral("specimen-option-%1").arg(i));
        theme::AppStyle::setButtonVariant(option, theme::ButtonVariant::text);
        QObject::connect(option, &QPushButton::clicked, column, [handle, i] { handle.pop(i); });
        layout->addWidget(option);
    }
    layout->addStretch(1);
    return column;
}

/// An option sheet of `count` tunes (six in the gallery, in either window shape).
inline QFuture<std::optional<int>> openOptionSheet(QWidget* page, int count = 6) {
    widgets::OptionSheetOptions options;
    options.key = QStringLiteral("specimen-option-sheet");
    options.showScrollbar = count > 12;
    return widgets::showOptionSheet<int>(
        page, QStringLiteral("Reel · Dmaj"),
        [count](widgets::RouteHandle<int> handle) { return optionColumn(handle, count); }, options);
}

/// A page of metadata lines under a heading, as editors and settings sub-pages start.
inline QWidget* headedPage(const QString& heading, bool settings) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 0, 20, 20);
    auto* title = new QLabel(heading);
    title->setFont(theme::AppTheme::current().text().titleLarge.font());
    if (settings) {
        layout->addWidget(new widgets::SettingsHeading(title));
    } else {
        layout->addWidget(new widgets::SheetHeading(title));
    }
    layout->addWidget(metadataLines());
    layout->addStretch(1);
    return page;
}

inline QFuture<std::optional<int>> openEditorSheet(QWidget* page) {
    return widgets::showEditorSheet<int>(page, [](widgets::RouteHandle<int>) {
        return headedPage(QStringLiteral("The Silver Spear"), false);
    });
}

inline QFuture<std::optional<int>> openSettingsSheet(QWidget* page) {
    return widgets::showSettingsSheet<int>(page, [](widgets::RouteHandle<int>) {
        return headedPage(QStringLiteral("Reel · Jig · Hornpipe"), true);
    });
}

inline QFuture<bool> openConfirmation(QWidget* page) {
    return widgets::confirmAction(page, QStringLiteral("The Silver Spear"),
                                  QStringLiteral("Reel · Dmaj · 4/4"));
}

inline QFuture<std::optional<QString>> openNameEntry(QWidget* page) {
    return widgets::requestName(page, QStringLiteral("Reel · Dmaj"),
                                QStringLiteral("The Silver Spear"));
}

/// A dropdown of `count` tunes on `page` at (24, 120), opened.
inline widgets::AppDropdownButton<int>* openDropdown(QWidget* page, int count = 6) {
    std::vector<widgets::MenuEntry<int>> items;
    const QStringList names = tuneNames(count);
    for (int i = 0; i < count; ++i) {
        widgets::MenuEntry<int> entry;
        entry.value = i;
        entry.text = names[i];
        items.push_back(entry);
    }
    auto* dropdown = new widgets::AppDropdownButton<int>(
        std::move(items), 0, [](std::optional<int>) {}, {}, page);
    dropdown->setObjectName(QStringLiteral("specimen-dropdown"));
    dropdown->setGeometry(24, 120, 240, 48);
    dropdown->show();
    dropdown->openMenu();
    return dropdown;
}

/// A row menu (three dots) at the right end of a 62-high row on `page`, opened.
/// Keeps a widget placed by hand at its distance from its parent's right edge as the parent
/// is resized.
class RightAnchor : public QObject {
public:
    RightAnchor(QWidget* widget, int fromRight)
        : QObject(widget), widget_(widget), fromRight_(fromRight) {
        widget->parentWidget()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_->parentWidget() && event->type() == QEvent::Resize)
            widget_->move(widget_->parentWidget()->width() - fromRight_, widget_->y());
        return false;
    }

private:
    QWidget* widget_;
    int fromRight_;
};

inline widgets::AppPopupMenuButton<int>* openRowMenu(QWidget* page) {
    widgets::PopupMenuOptions options;
    options.child = new widgets::TrailingMenuTouchTarget(62);
    auto* button = new widgets::AppPopupMenuButton<int>(
        [] {
            std::vector<widgets::MenuEntry<int>> items;
            const QStringList names = tuneNames(3);
            for (int i = 0; i < names.size(); ++i) {
                widgets::MenuEntry<int> entry;
                entry.value = i;
                entry.text = names[i];
                items.push_back(entry);
                if (i == 1) items.push_back(widgets::MenuEntry<int>::separator());
            }
            items.back().enabled = false;
            return items;
        },
        [](int) {}, options, page);
    button->setObjectName(QStringLiteral("specimen-row-menu"));
    button->setGeometry(page->width() - 80, 120, 56, 62);
    // At the row's end in a window of any width, as a row's menu button is.
    new RightAnchor(button, 80);
    button->show();
    button->openMenu();
    return button;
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
