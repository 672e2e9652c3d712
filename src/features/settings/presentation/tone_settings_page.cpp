/*
 * Lets the user set the sound: menus for dynamics, reverb, ambience and equaliser mode, and below
 * them a band editor per instrument. Choices go into draft members first and then to the settings,
 * and rebuilds read the drafts. A menu choice schedules a rebuild, but a band move updates the
 * existing labels and sliders through editors_, so a drag is not cut off. Each band move is
 * applied to the state at once, while writing it is throttled by writeInterval_ and writePending_.
 */
#include "features/settings/presentation/tone_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/widgets/controls/app_icon_view.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/stable_slider.h"
#include "core/widgets/settings/settings_typography.h"

namespace reelvane::settings {

namespace {

using performance::DynamicRange;
using performance::InstrumentToneProfile;
using performance::ToneBalanceMode;
using performance::ToneBalanceSettings;
using playback::ReverbRoom;
using playback::ReverbStrength;
using state::PlayerAmbience;

// Rounds first and takes the sign from the rounded value. For -0.04, round(-0.4) gives -0.0, which
// passes the >= 0.0 test and gets the plus sign; -0.06 becomes -0.1 and keeps the minus that the
// number itself prints.
QString signedOneDecimal(double value) {
    // A gain that rounds to zero reads "+0.0", never "-0.0".
    const double rounded = std::round(value * 10.0) / 10.0;
    // The comparison swaps a negative zero for a plain 0.0, as QString::number could otherwise
    // print its minus sign after the plus.
    return (rounded >= 0.0 ? QStringLiteral("+") : QString()) +
           QString::number(rounded == 0.0 ? 0.0 : rounded, 'f', 1);
}

}  // namespace

// Below 1000 the value is rounded to whole hertz. From there on, exact multiples of 1000 lose
// their decimals and the rest keep one: 3000 gives "3k", 2500 gives "2.5k".
QString ToneSettingsPage::frequencyLabel(double hz) {
    if (hz < 1000.0) return QString::number(static_cast<long long>(std::llround(hz)));
    const double k = hz / 1000.0;
    if (std::fmod(hz, 1000.0) == 0.0) return QString::number(static_cast<long long>(k)) + u'k';
    return QString::number(k, 'f', 1) + u'k';
}

QString ToneSettingsPage::gainText(double gain) {
    return signedOneDecimal(gain) + QStringLiteral(" dB");
}

// Covers the programs listed in kPrograms; a program added there without a case here shows as its
// bare number.
QString ToneSettingsPage::programName(int program) {
    switch (program) {
    case 78: return l10n::tr(u"哨笛");
    case 110: return l10n::tr(u"小提琴");
    case 21: return l10n::tr(u"按钮手风琴");
    case 0: return l10n::tr(u"钢琴");
    case 24: return l10n::tr(u"吉他");
    default: return QString::number(program);
    }
}

// Bands appear in profile order. Two bands, 500 Hz at 1.0 and 3000 Hz at -2.0, read "500 +1.0 dB ·
// 3k -2.0 dB".
QString ToneSettingsPage::bandSummary(const InstrumentToneProfile& profile) {
    QStringList parts;
    for (const performance::ToneBand& band : profile.bands()) {
        parts << frequencyLabel(band.frequencyHz) + u' ' + gainText(band.gainDb);
    }
    return parts.join(QStringLiteral(" · "));
}

// The drafts are copied from the settings once, here, and from then on change only through this
// page's own controls. The write timer is made before the first build, so it exists before a
// slider can call setGain.
ToneSettingsPage::ToneSettingsPage(state::AppState& state, QWidget* parent)
    : RebuildingPage(parent),
      state_(state),
      draft_(state.settings().toneBalanceSettings),
      reverbDraft_(state.settings().reverbStrength),
      roomDraft_(state.settings().reverbRoom),
      dynamicRangeDraft_(state.settings().dynamicRange) {
    setObjectName(QStringLiteral("tone-settings-page"));
    writeInterval_ = new QTimer(this);
    writeInterval_->setSingleShot(true);
    writeInterval_->setInterval(kWriteIntervalMs);
    // A single-shot timer is already inactive when it emits timeout, so writeGains gets past its
    // isActive check and writes. With nothing pending the timer stays stopped, and the next move
    // writes at once.
    connect(writeInterval_, &QTimer::timeout, this, [this] {
        if (writePending_) writeGains();
    });
    rebuild();
}

ToneSettingsPage::~ToneSettingsPage() {
    // A move made inside the last interval would otherwise go unwritten, because the timer dies
    // with the page. The state must therefore outlive the page.
    if (writePending_) state_.settings().writeToneBalanceSettings();
}

// Moves at 0, 100 and 200 ms give two writes: the first at once, the other two merged into one at
// 250 ms. That write starts the interval again, so a move at 300 ms waits until 500 ms.
void ToneSettingsPage::writeGains() {
    if (writeInterval_->isActive()) {
        writePending_ = true;
        return;
    }
    writePending_ = false;
    state_.settings().writeToneBalanceSettings();
    writeInterval_->start();
}

// Rebuilds before returning, so bandSlider can be asked for the new sliders right after this call.
// Any slider pointer obtained earlier is stale by then.
void ToneSettingsPage::setExpanded(int program, bool expanded) {
    if (expanded) {
        expanded_.insert(program);
    } else {
        expanded_.remove(program);
    }
    rebuild();
}

// A closed editor has an entry in editors_ but no sliders, so the size check yields null for it;
// in flat mode there is no entry at all. The negative check comes before the cast to an unsigned
// index. The pointer is good only until the next rebuild.
widgets::StableSlider* ToneSettingsPage::bandSlider(int program, int band) const {
    const auto found = editors_.find(program);
    if (found == editors_.end() || band < 0 ||
        band >= static_cast<int>(found->second.sliders.size())) {
        return nullptr;
    }
    return found->second.sliders[static_cast<std::size_t>(band)];
}

void ToneSettingsPage::setGain(int program, int band, double gain) {
    // withGain returns a new value, so the draft is replaced, and what is shown below is read back
    // from it and not from the gain argument.
    draft_ = draft_.withGain(program, band, gain);
    // Shown in place: the slider being dragged stays the same widget.
    const auto found = editors_.find(program);
    const std::optional<InstrumentToneProfile> profile = draft_.profileFor(program);
    if (found != editors_.end() && profile) {
        Editor& editor = found->second;
        if (editor.subtitle != nullptr) editor.subtitle->setText(bandSummary(*profile));
        // Both sizes are checked because a closed editor has no value labels while its profile
        // still has bands.
        for (std::size_t i = 0; i < editor.values.size() && i < profile->bands().size(); ++i) {
            editor.values[i]->setText(signedOneDecimal(profile->bands()[i].gainDb));
        }
        // Each thumb shows the gain the profile holds: once the slider's short hold after a
        // drag ends, it shows its owner's value, which must be this one and not the gain the
        // editor was built with.
        for (std::size_t i = 0; i < editor.sliders.size() && i < profile->bands().size(); ++i) {
            editor.sliders[i]->setValue(profile->bands()[i].gainDb);
        }
    }
    // The state takes the draft first, because writeGains passes no value along and can only have
    // the state write what it already holds.
    state_.settings().applyToneBalanceSettings(draft_);
    writeGains();
}

// Makes the header and, when open, the band rows of one program, and records the widgets in
// editors_ for setGain. The box has no parent here; build adds it to the rows layout, which places
// it under the list widget.
QWidget* ToneSettingsPage::profileEditor(int program) {
    const std::optional<InstrumentToneProfile> profile = draft_.profileFor(program);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    // Creates the entry even for a closed editor, so setGain can still refresh its summary. A
    // std::map reference stays valid when other entries are added.
    Editor& editor = editors_[program];

    const bool open = expanded_.contains(program);
    auto* header = new QToolButton;
    header->setObjectName(QStringLiteral("tone-profile-") + QString::number(program));
    // Not checkable: an open editor shows by its arrow and its bands, not a pressed button.
    header->setAutoRaise(true);
    header->setToolButtonStyle(Qt::ToolButtonTextOnly);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(0, 6, 0, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(programName(program));
    title->setFont(widgets::settingsItemStyle(this).font());
    // Labels lying on top of the button let the mouse through, so a click on the text reaches the
    // header.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    editor.subtitle = new QLabel(profile ? bandSummary(*profile) : QString());
    editor.subtitle->setObjectName(QStringLiteral("tone-profile-summary-") +
                                   QString::number(program));
    editor.subtitle->setWordWrap(true);
    editor.subtitle->setFont(widgets::settingsDescriptionStyle(this).font());
    editor.subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Limits the summary to two lines: a line spacing of 16 gives 32 + 2 = 34 pixels. It comes
    // after setFont, since the metrics depend on the font.
    editor.subtitle->setMaximumHeight(
        static_cast<int>(std::ceil(editor.subtitle->fontMetrics().lineSpacing() * 2.0)) + 2);
    texts->addWidget(title);
    texts->addWidget(editor.subtitle);
    headerLine->addLayout(texts, 1);
    auto* arrow = new widgets::AppIconView(open ? theme::AppIcon::expandLess
                                                : theme::AppIcon::expandMore,
                                           18);
    headerLine->addWidget(arrow);
    // A tool button works out its size hint from its own text and icon, not from a layout placed
    // on it, so the height is taken from the layout.
    header->setMinimumHeight(header->layout()->sizeHint().height());
    connect(header, &QToolButton::clicked, this, [this, program] {
        // QSet::remove tells whether the program was there, so this one line closes an open editor
        // or opens a closed one.
        if (!expanded_.remove(program)) expanded_.insert(program);
        // Scheduled, so the click is finished before its own header is replaced.
        scheduleRebuild();
    });
    column->addWidget(header);

    if (open && profile) {
        const bool custom = draft_.mode() == ToneBalanceMode::custom;
        for (std::size_t i = 0; i < profile->bands().size(); ++i) {
            const performance::ToneBand& band = profile->bands()[i];
            auto* line = new QHBoxLayout;
            // The values end where the menus' arrows end above them.
            line->setContentsMargins(0, 0, 8, 0);
            auto* frequency = new QLabel(frequencyLabel(band.frequencyHz));
            frequency->setFixedWidth(48);
            line->addWidget(frequency);
            widgets::StableSliderInputs inputs;
            inputs.sliderKey = QStringLiteral("tone-band-%1-%2").arg(program).arg(i);
            inputs.value = band.gainDb;
            // The range is symmetric, so with 24 equal divisions zero lies exactly on the twelfth.
            inputs.min = -ToneBalanceSettings::maxGainDb;
            inputs.max = ToneBalanceSettings::maxGainDb;
            inputs.divisions = 24;
            inputs.label = [](double value) { return gainText(value); };
            // Only custom mode gets a change callback; in session mode the sliders show the gains
            // without a way to move them.
            if (custom) {
                // The program and index are captured by value, because the callback runs long
                // after this loop and the local profile are gone.
                inputs.onChanged = [this, program, i](double value) {
                    setGain(program, static_cast<int>(i), value);
                };
            }
            auto* slider = new widgets::StableSlider(std::move(inputs));
            line->addWidget(slider, 1);
            auto* value = new QLabel(signedOneDecimal(band.gainDb));
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setFixedWidth(48);
            line->addWidget(value);
            // Sliders and values are added in band order; setGain and bandSlider use the band
            // number as the index into them.
            editor.sliders.push_back(slider);
            editor.values.push_back(value);
            column->addLayout(line);
        }
    }
    return box;
}

void ToneSettingsPage::build(QVBoxLayout* column) {
    // The entries point to widgets of the content being replaced, so they are dropped before
    // profileEditor records new ones.
    editors_.clear();
    state::AppState& state = state_;
    column->addWidget(settingsPageHeading(l10n::tr(u"声音设置")));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("tone-settings-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 16);
    rows->setSpacing(0);

    const auto addRow = [rows](const QString& title, QWidget* menu, const QString& subtitle = {}) {
        rows->addWidget(new widgets::SettingsListTile(title, subtitle, nullptr, menu));
        rows->addWidget(thinDivider());
    };
    addRow(l10n::tr(u"动态范围"),
           settingsMenu<DynamicRange>(
               QStringLiteral("dynamic-range-selector"),
               {{DynamicRange::low, l10n::tr(u"小")},
                {DynamicRange::medium, l10n::tr(u"中")},
                {DynamicRange::high, l10n::tr(u"大")}},
               dynamicRangeDraft_,
               [this](const DynamicRange& range) {
                   // The draft is set first, so the rebuild shows the new choice whatever the
                   // state signals meanwhile.
                   dynamicRangeDraft_ = range;
                   scheduleRebuild();
                   state_.settings().setDynamicRange(range);
               },
               trailingMenuOptions()));
    addRow(l10n::tr(u"混响空间"),
           settingsMenu<ReverbRoom>(
               QStringLiteral("reverb-room-selector"),
               {{ReverbRoom::bedroom, l10n::tr(u"小")},
                {ReverbRoom::hall, l10n::tr(u"中")},
                {ReverbRoom::largeHall, l10n::tr(u"大")}},
               roomDraft_,
               [this](const ReverbRoom& room) {
                   roomDraft_ = room;
                   scheduleRebuild();
                   state_.settings().setReverbRoom(room);
               },
               trailingMenuOptions()));
    addRow(l10n::tr(u"混响强度"),
           settingsMenu<ReverbStrength>(
               QStringLiteral("reverb-strength-selector"),
               {{ReverbStrength::small, l10n::tr(u"小")},
                {ReverbStrength::medium, l10n::tr(u"中")},
                {ReverbStrength::large, l10n::tr(u"大")}},
               reverbDraft_,
               [this](const ReverbStrength& strength) {
                   reverbDraft_ = strength;
                   scheduleRebuild();
                   state_.settings().setReverbStrength(strength);
               },
               trailingMenuOptions()));
    addRow(l10n::tr(u"环境音"),
           settingsMenu<PlayerAmbience>(
               QStringLiteral("player-ambience-selector"),
               {{PlayerAmbience::off, l10n::tr(u"关")},
                {PlayerAmbience::small, l10n::tr(u"小")},
                {PlayerAmbience::large, l10n::tr(u"大")}},
               state.settings().playerAmbience,
               [this](const PlayerAmbience& ambience) {
                   state_.settings().setPlayerAmbience(ambience);
                   scheduleRebuild();
               },
               trailingMenuOptions()),
           l10n::tr(u"仅播放器生效"));
    addRow(l10n::tr(u"EQ均衡器"),
           settingsMenu<ToneBalanceMode>(
               QStringLiteral("tone-balance-mode"),
               {{ToneBalanceMode::flat, l10n::tr(u"默认")},
                {ToneBalanceMode::session, l10n::tr(u"合奏优化")},
                {ToneBalanceMode::custom, l10n::tr(u"自定义")}},
               draft_.mode(),
               [this](const ToneBalanceMode& mode) {
                   // Gains not yet written are already part of the draft, so they go out with the
                   // mode below. An interval still running then ends with nothing to do.
                   draft_ = draft_.copyWith(mode);
                   scheduleRebuild();
                   // The whole settings are written now; no band move waits any more.
                   writePending_ = false;
                   state_.settings().setToneBalanceSettings(draft_);
               },
               trailingMenuOptions()));

    // Flat mode makes no editors, so editors_ stays empty and bandSlider returns null for every
    // program.
    if (draft_.mode() == ToneBalanceMode::flat) {
        auto* none = new QLabel(l10n::tr(u"不应用额外频谱调整。"));
        none->setObjectName(QStringLiteral("tone-settings-flat"));
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        none->setContentsMargins(0, 24, 0, 24);
        rows->addWidget(none);
    } else {
        for (int program : kPrograms) rows->addWidget(profileEditor(program));
    }
    rows->addStretch(1);
    // The list is handed over once its layout is filled; the scroll area takes ownership of it.
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

}  // namespace reelvane::settings
