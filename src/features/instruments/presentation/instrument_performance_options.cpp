/*
 * Builds the playing options of one program as titled dropdowns and ties each to the draft by two
 * functions, one that reads the current value's name and one that writes a chosen name back. build
 * picks the dropdowns for the program, and choice creates each one and records its field and
 * reader in choices_. An edit does not touch the panel's own draft: it makes a changed copy and
 * passes it to update_. The panel takes over a new draft when refresh is called, which runs the
 * recorded readers again. Edits start from draft_, so the owner has to call refresh after each
 * change of the draft.
 */
#include "features/instruments/presentation/instrument_performance_options.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/app_dropdown_button_form_field.h"
#include "core/widgets/menus/app_menu_surface.h"
#include "core/widgets/settings/settings_typography.h"

namespace reelvane::instruments {

using set_builder::AccompanimentRichness;
using set_builder::InstrumentMix;
using set_builder::TradSet;
namespace programs = set_builder::programs;

namespace {

// kRowGap lies between two choices side by side, kRowSpacing between the rows stacked in the
// panel.
constexpr int kRowGap = 8;
constexpr int kRowSpacing = 6;

// Marks a text that skips translation on purpose, where the other option texts go through
// l10n::tr.
QString untranslated(QStringView text) { return text.toString(); }

}  // namespace

// update must hold a function, because edits call it without a test and an empty std::function
// would throw; onRichness may be empty.
InstrumentPerformanceOptions::InstrumentPerformanceOptions(int program, const TradSet& draft,
                                                           Update update,
                                                           RichnessChanged onRichness,
                                                           QWidget* parent)
    : QWidget(parent),
      program_(program),
      draft_(draft),
      update_(std::move(update)),
      onRichness_(std::move(onRichness)) {
    setObjectName(QStringLiteral("instrument-details-%1").arg(program));
    // Runs last, since it reads program_ to choose the dropdowns and draft_ for their first
    // values.
    build();
}

void InstrumentPerformanceOptions::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kRowSpacing);
    switch (program_) {
        case programs::tinWhistle:
            column->addWidget(ornamentChoice(programs::tinWhistle));
            break;
        case programs::fiddle:
            // Both choices of this row ask for a compact title, so the two headings stay one line
            // high and the dropdowns below them line up.
            column->addWidget(row(instrumentDynamicsChoice(programs::fiddle, true),
                                  fiddleLegatoChoice(),
                                  QStringLiteral("fiddle-dynamics-legato-row")));
            column->addWidget(row(melodyRoleChoice(programs::fiddle),
                                  ornamentChoice(programs::fiddle)));
            break;
        case programs::buttonAccordion:
            // English titles are long: the three choices stand one under the other.
            if (l10n::AppLocalizations::current().languageCode() == u"en") {
                column->addWidget(instrumentDynamicsChoice(programs::buttonAccordion));
                column->addWidget(melodyRoleChoice(programs::buttonAccordion));
                column->addWidget(ornamentChoice(programs::buttonAccordion));
            } else {
                // Other languages put two choices side by side and give the ornaments a row of
                // their own. The language is read once, while the panel is built.
                column->addWidget(row(melodyRoleChoice(programs::buttonAccordion),
                                      instrumentDynamicsChoice(programs::buttonAccordion)));
                column->addWidget(ornamentChoice(programs::buttonAccordion));
            }
            break;
        case programs::bodhran:
            column->addWidget(row(beaterChoice(), rhythmVariationChoice(),
                                  QStringLiteral("bodhran-options-row")));
            break;
        case programs::piano:
            column->addWidget(row(pianoDynamicsChoice(), richnessChoice(programs::piano)));
            column->addWidget(melodyRoleChoice(programs::piano));
            break;
        case programs::guitar:
            column->addWidget(row(instrumentDynamicsChoice(programs::guitar),
                                  richnessChoice(programs::guitar)));
            break;
        // A program without options gets an empty panel; refresh and menuOpen then loop over
        // nothing.
        default:
            break;
    }
}

QWidget* InstrumentPerformanceOptions::row(QWidget* left, QWidget* right, const QString& key) {
    auto* holder = new QWidget(this);
    // The key is just an object name to find the row by, and rows without one stay unnamed.
    if (!key.isEmpty()) holder->setObjectName(key);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowGap);
    // The layout moves both choices from the panel to the holder, which owns them from here on.
    // Equal stretch gives each half the width, and top alignment keeps a choice with a one-line
    // title from being centred beside one whose title wraps.
    layout->addWidget(left, 1, Qt::AlignTop);
    layout->addWidget(right, 1, Qt::AlignTop);
    return holder;
}

// Values travel as names: current turns a set into the name of the option to show, and onChanged
// gets the name the user picked. Both must use the same names as the option values, or the menu
// and the draft cannot be matched.
QWidget* InstrumentPerformanceOptions::choice(
    const QString& title, std::vector<Option> options,
    std::function<QString(const TradSet&)> current, std::function<void(const QString&)> onChanged,
    const QString& keyPrefix, bool compactTitle) {
    auto* holder = new QWidget(this);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(4);

    auto* heading = new QLabel(title, holder);
    const theme::TextStyle itemStyle = widgets::settingsItemStyle(this).withSize(14);
    heading->setFont(itemStyle.font());
    // A font carries no colour, so the style's colour has to go in through the palette.
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(itemStyle.color));
    heading->setPalette(palette);
    // A compact title stays on one line and may be squeezed below its text width, so the tooltip
    // carries it in full. Other titles wrap and make the choice taller.
    if (compactTitle) {
        heading->setWordWrap(false);
        heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        heading->setText(heading->fontMetrics().elidedText(title, Qt::ElideRight, 10000));
        heading->setToolTip(title);
    } else {
        heading->setWordWrap(true);
    }
    column->addWidget(heading);

    std::vector<widgets::MenuEntry<QString>> items;
    for (const Option& option : options) {
        widgets::MenuEntry<QString> entry;
        entry.value = option.value;
        entry.text = option.text;
        items.push_back(std::move(entry));
    }
    widgets::DropdownOptions dropdownOptions;
    dropdownOptions.style = widgets::settingsValueStyle(this).withSize(13);
    dropdownOptions.borderRadius = 10.0;
    dropdownOptions.dropdownColor = widgets::AppMenuSurface::color(this);
    // Read before the field is created, as it serves as both the starting value and the end of the
    // object name.
    const QString value = current(draft_);
    // The inner function copies onChanged, because the parameter is gone once choice returns while
    // the field lives on. An empty choice is dropped and changes nothing.
    auto* field = new widgets::AppDropdownButtonFormField<QString>(
        value, std::move(items),
        [onChanged](std::optional<QString> chosen) {
            if (chosen) onChanged(*chosen);
        },
        {}, dropdownOptions, holder);
    // The object name ends in the current value, for example bodhran-sound-tipper, so code that
    // looks a field up by name must know the value shown.
    field->setObjectName(keyPrefix + u'-' + value);
    field->setAccessibleName(title);
    column->addWidget(field);
    // current is moved away here and must not be used below this line. The field pointer is not
    // owning: the widget tree keeps the field for as long as the panel exists.
    choices_.push_back(Choice{field, keyPrefix, std::move(current)});
    return holder;
}

void InstrumentPerformanceOptions::refresh(const TradSet& draft) {
    // The draft is replaced before the fields are updated, so the readers below and later edits
    // both work on the new one.
    draft_ = draft;
    for (const Choice& choice : choices_) {
        const QString value = choice.current(draft_);
        choice.field->dropdown()->setValue(value);
        // Renames the field along with its value: after a change from tipper to hotrod,
        // bodhran-sound-tipper becomes bodhran-sound-hotrod.
        choice.field->setObjectName(choice.keyPrefix + u'-' + value);
    }
}

bool InstrumentPerformanceOptions::menuOpen() const {
    for (const Choice& choice : choices_) {
        if (choice.field->dropdown()->menuOpen()) return true;
    }
    return false;
}

// Puts the mix in as the program's entry and reports the whole set. Callers derive the mix from
// draft_.mixFor(program), which carries over the instrument's other settings. draft_ itself stays
// as it was, so a second edit made before a refresh would start from the old draft and lose the
// first.
void InstrumentPerformanceOptions::writeMix(int program, const InstrumentMix& mix) {
    update_(draft_.copyWith({.instrumentMix = draft_.instrumentMix().with(program, mix)}));
}

// Serves the fiddle with four options, the first being off, and other programs with three. The
// names stored for light, session and rich are the same in both cases; the labels and the title
// differ.
QWidget* InstrumentPerformanceOptions::ornamentChoice(int program) {
    using set_builder::OrnamentIntensity;
    const bool fiddle = program == programs::fiddle;
    std::vector<Option> options;
    if (fiddle) options.push_back({QStringLiteral("sourceOnly"), l10n::tr(u"关闭·选项")});
    options.push_back({QStringLiteral("light"), l10n::tr(fiddle ? u"轻度" : u"小")});
    options.push_back({QStringLiteral("session"), l10n::tr(fiddle ? u"标准" : u"中")});
    options.push_back({QStringLiteral("rich"), l10n::tr(fiddle ? u"丰富" : u"大")});
    return choice(
        l10n::tr(fiddle ? u"提琴表现力" : u"装饰音强度"), std::move(options),
        [program, fiddle](const TradSet& set) {
            // The adjustment below affects what is shown. A stored sourceOnly stays in the draft
            // until the user picks another option.
            OrnamentIntensity value = set.ornamentFor(program);
            // The whistle and accordion never go below light, so their menu has no "off".
            if (!fiddle && value == OrnamentIntensity::sourceOnly) value = OrnamentIntensity::light;
            return set_builder::ornamentIntensityName(value);
        },
        [this, program](const QString& name) {
            // A name that matches no intensity gives an empty optional, and the draft is left
            // alone. The other writers test their names in the same way.
            if (auto value = set_builder::ornamentIntensityFromName(name))
                writeMix(program, draft_.mixFor(program).copyWith({.ornamentIntensity = value}));
        },
        QStringLiteral("ornament-%1").arg(program));
}

// The value is read through the set's fiddleLegatoFor but written to the fiddle's own mix, so
// picking light goes through writeMix and reaches the owner as a complete set.
QWidget* InstrumentPerformanceOptions::fiddleLegatoChoice() {
    return choice(
        l10n::tr(u"提琴连奏"),
        {{QStringLiteral("off"), l10n::tr(u"关闭·选项")},
         {QStringLiteral("light"), l10n::tr(u"轻度")},
         {QStringLiteral("session"), l10n::tr(u"标准")},
         {QStringLiteral("expressive"), l10n::tr(u"富有表现力")}},
        [](const TradSet& set) {
            return set_builder::fiddleLegatoStyleName(set.fiddleLegatoFor(programs::fiddle));
        },
        [this](const QString& name) {
            if (auto value = set_builder::fiddleLegatoStyleFromName(name))
                writeMix(programs::fiddle,
                         draft_.mixFor(programs::fiddle).copyWith({.fiddleLegatoStyle = value}));
        },
        QStringLiteral("fiddle-legato"), true);
}

// Used by the fiddle, accordion and guitar; the program goes into the key as well, which keeps
// their fields apart. The piano has its own version, because its dynamics are a different type.
QWidget* InstrumentPerformanceOptions::instrumentDynamicsChoice(int program, bool compactTitle) {
    return choice(
        l10n::tr(u"力度"),
        {{QStringLiteral("normal"), l10n::tr(u"正常")}, {QStringLiteral("soft"), l10n::tr(u"柔和")}},
        [program](const TradSet& set) {
            return set_builder::instrumentDynamicsName(set.mixFor(program).dynamics());
        },
        [this, program](const QString& name) {
            if (auto value = set_builder::instrumentDynamicsFromName(name))
                writeMix(program, draft_.mixFor(program).copyWith({.dynamics = value}));
        },
        QStringLiteral("instrument-dynamics-%1").arg(program), compactTitle);
}

QWidget* InstrumentPerformanceOptions::pianoDynamicsChoice() {
    using set_builder::PianoDynamics;
    // Piano dynamics belong to the set and not to an instrument's mix, so the writer calls update_
    // directly and goes past writeMix.
    return choice(
        l10n::tr(u"力度"),
        {{QStringLiteral("soft"), l10n::tr(u"柔和")}, {QStringLiteral("normal"), l10n::tr(u"正常")}},
        [](const TradSet& set) {
            // A stored strong reads as normal here; it cannot be chosen on this page.
            const PianoDynamics value = set.pianoDynamics() == PianoDynamics::strong
                                            ? PianoDynamics::normal
                                            : set.pianoDynamics();
            return set_builder::pianoDynamicsName(value);
        },
        [this](const QString& name) {
            if (auto value = set_builder::pianoDynamicsFromName(name))
                update_(draft_.copyWith({.pianoDynamics = value}));
        },
        QStringLiteral("piano-dynamics"));
}

// The role is read through the set's melodyRoleFor and written to the program's own mix, so the
// fiddle, accordion and piano can differ.
QWidget* InstrumentPerformanceOptions::melodyRoleChoice(int program) {
    return choice(
        l10n::tr(u"演奏角色"),
        {{QStringLiteral("guide"), l10n::tr(u"旋律领奏")},
         {QStringLiteral("support"), l10n::tr(u"合奏支撑")}},
        [program](const TradSet& set) {
            return set_builder::melodyRoleName(set.melodyRoleFor(program));
        },
        [this, program](const QString& name) {
            if (auto value = set_builder::melodyRoleFromName(name))
                writeMix(program, draft_.mixFor(program).copyWith({.melodyRole = value}));
        },
        QStringLiteral("melody-role-%1").arg(program));
}

// The richness is one value for the whole set: the reader ignores the program, so the piano's and
// the guitar's panels show the same level and a change in one applies to both. The program serves
// the object name alone.
QWidget* InstrumentPerformanceOptions::richnessChoice(int program) {
    return choice(
        l10n::tr(u"和弦丰富程度"),
        {{QStringLiteral("conservative"), l10n::tr(u"保守")},
         {QStringLiteral("session"), l10n::tr(u"标准")},
         {QStringLiteral("rich"), l10n::tr(u"丰富")}},
        [](const TradSet& set) {
            return set_builder::accompanimentRichnessName(set.effectiveGuitarCRichness());
        },
        [this](const QString& name) {
            const std::optional<AccompanimentRichness> value =
                set_builder::accompanimentRichnessFromName(name);
            if (!value) return;
            // The draft goes out first, so the owner has the new level before onRichness_
            // announces it. The panel has to outlive update_ for the next line to work;
            // InstrumentCard drops it with deleteLater, so a collapse in between does not end it
            // early.
            update_(draft_.withGuitarCRichness(*value));
            if (onRichness_) onRichness_(*value);
        },
        QStringLiteral("accompaniment-%1").arg(program));
}

// The option values are the names bodhranSoundName gives, in lower case, while the capitalised
// words are display text. The choice is written to the drum's mix.
QWidget* InstrumentPerformanceOptions::beaterChoice() {
    return choice(
        l10n::tr(u"鼓槌"),
        // The beaters' names are shown as written in every language.
        {{QStringLiteral("tipper"), untranslated(u"Tipper")},
         {QStringLiteral("hotrod"), untranslated(u"Hotrod")}},
        [](const TradSet& set) {
            return set_builder::bodhranSoundName(set.mixFor(programs::bodhran).bodhranSound());
        },
        [this](const QString& name) {
            if (auto value = set_builder::bodhranSoundFromName(name))
                writeMix(programs::bodhran,
                         draft_.mixFor(programs::bodhran).copyWith({.bodhranSound = value}));
        },
        QStringLiteral("bodhran-sound"), true);
}

// The reader asks the set for the variation, while the writer stores it in the drum's mix. Picking
// rich, for example, turns the name into its value, places it in that mix and sends the resulting
// set to update_.
QWidget* InstrumentPerformanceOptions::rhythmVariationChoice() {
    return choice(
        l10n::tr(u"鼓点变化"),
        {{QStringLiteral("stable"), l10n::tr(u"稳定")},
         {QStringLiteral("session"), l10n::tr(u"标准")},
         {QStringLiteral("rich"), l10n::tr(u"丰富")}},
        [](const TradSet& set) {
            return set_builder::percussionVariationName(set.percussionVariation());
        },
        [this](const QString& name) {
            if (auto value = set_builder::percussionVariationFromName(name))
                writeMix(programs::bodhran, draft_.mixFor(programs::bodhran)
                                                .copyWith({.percussionVariation = value}));
        },
        QStringLiteral("percussion-%1").arg(programs::bodhran), true);
}

}  // namespace reelvane::instruments
