/*
 * Lays out a centred heading and explanation above a block holding a rhythm dropdown and a start
 * button, and passes the user's actions on to callbacks supplied by the owner. The constructor
 * builds the widgets once and leaves the dropdown empty; setInputs then stores the inputs, refills
 * the dropdown and decides whether the button can be pressed. Both end in retranslate, which
 * writes the texts and so has to run again after a language change. setLandscape rearranges the
 * control block alone.
 */
#include "features/set_builder/presentation/editors/empty_set_panel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/app_dropdown_button.h"

namespace reelvane::set_builder {

namespace {
constexpr int kLandscapeWidth = 560;
}

EmptySetPanel::EmptySetPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("set-editor-empty"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    // Stretch 1 here and 2 at the end put about a third of the spare height above the content: of
    // 300 spare pixels, 100 go above and 200 below.
    column->addStretch(1);
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("set-editor-empty-title"));
    heading_->setAlignment(Qt::AlignCenter);
    heading_->setWordWrap(true);
    column->addWidget(heading_);
    explanation_ = new QLabel(this);
    explanation_->setObjectName(QStringLiteral("set-editor-empty-explanation"));
    explanation_->setAlignment(Qt::AlignCenter);
    explanation_->setWordWrap(true);
    QFont small = explanation_->font();
    small.setPixelSize(12);
    explanation_->setFont(small);
    column->addWidget(explanation_);
    column->addSpacing(8);

    controls_ = new QWidget(this);
    controls_->setObjectName(QStringLiteral("set-editor-empty-controls"));
    controlsLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, controls_);
    controlsLayout_->setContentsMargins(0, 0, 0, 0);
    controlsLayout_->setSpacing(10);
    auto* rhythmRow = new QHBoxLayout;
    rhythmRow->setSpacing(8);
    rhythmLabel_ = new QLabel(controls_);
    rhythmRow->addWidget(rhythmLabel_);
    widgets::DropdownOptions dropdown;
    dropdown.boxed = true;
    rhythm_ = new widgets::AppDropdownButton<QString>({}, std::nullopt, {}, dropdown, controls_);
    rhythm_->setObjectName(QStringLiteral("random-set-rhythm"));
    rhythm_->setMinimumWidth(140);
    rhythmRow->addWidget(rhythm_, 1);
    controlsLayout_->addLayout(rhythmRow);
    start_ = new QPushButton(controls_);
    start_->setObjectName(QStringLiteral("generate-random-set"));
    theme::AppStyle::setButtonVariant(start_, theme::ButtonVariant::filled);
    // onStart is looked up at the moment of the click, so a later setInputs takes effect without a
    // new connection, and an unset callback makes the click do nothing.
    connect(start_, &QPushButton::clicked, this, [this] {
        if (inputs_.onStart) inputs_.onStart();
    });
    controlsLayout_->addWidget(start_);
    column->addWidget(controls_, 0, Qt::AlignHCenter);
    column->addStretch(2);
    retranslate();
}

void EmptySetPanel::setInputs(Inputs inputs) {
    // Stored first because the loop, the dropdown callback and retranslate below read inputs_.
    inputs_ = std::move(inputs);
    std::vector<widgets::MenuEntry<QString>> items;
    for (const QString& rhythm : inputs_.rhythms) {
        widgets::MenuEntry<QString> item;
        item.value = rhythm;
        item.text = rhythm;
        item.objectName = QStringLiteral("random-set-rhythm-") + rhythm;
        items.push_back(std::move(item));
    }
    const bool any = !inputs_.rhythms.isEmpty();
    rhythm_->setItems(std::move(items));
    rhythm_->setValue(inputs_.chosen);
    // With no rhythms there is nothing to pick, so the callback is cleared and the button
    // disabled; otherwise a callback from earlier inputs would stay attached.
    if (any) {
        rhythm_->setOnChanged([this](std::optional<QString> rhythm) {
            if (rhythm && inputs_.onRhythm) inputs_.onRhythm(*rhythm);
        });
    } else {
        rhythm_->setOnChanged({});
    }
    start_->setEnabled(any);
    retranslate();
}

void EmptySetPanel::setLandscape(bool landscape) {
    controlsLayout_->setDirection(landscape ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // QWIDGETSIZE_MAX is Qt's default maximum, so portrait lifts the landscape cap again.
    controls_->setMaximumWidth(landscape ? kLandscapeWidth : QWIDGETSIZE_MAX);
}

void EmptySetPanel::retranslate() {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    heading_->setText(l10n::tr(u"这个组曲还没有曲子"));
    explanation_->setText(l10n::tr(u"随机生成三首高评分曲目的组曲"));
    rhythmLabel_->setText(l10n::tr(u"舞曲类型") + QStringLiteral(":"));
    const QString tooltip = inputs_.playerMode ? l10n::tr(u"加入播放器") : l10n::tr(u"随机生成并开始练习");
    QString text = tooltip;
    // Outside player mode the English button gets a shorter text, while the tooltip keeps the full
    // translated wording.
    if (!inputs_.playerMode && l10n::AppLocalizations::current().isEnglish()) {
        text = QStringLiteral("Random Set");
    }
    start_->setText(text);
    start_->setToolTip(tooltip);
    if (theme::AppIcons::registered()) {
        start_->setIcon(theme::AppIcons::icon(theme::AppIcon::refresh,
                                              QColor::fromRgba(theme.scheme().onPrimary)));
    }
}

}  // namespace reelvane::set_builder
