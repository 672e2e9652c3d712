// The playing options of one instrument card: titled dropdowns for ornaments, fiddle legato,
// dynamics, melody role, chord richness, the bodhrán's beater and its rhythm variation. Each
// change writes one stored field of the page's draft.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "features/set_builder/domain/trad_set.h"

namespace reelvane::widgets {
template <class T>
class AppDropdownButtonFormField;
}

namespace reelvane::instruments {

/// The panel of one program, laid out for the card. `update` receives the edited draft;
/// `onRichness` runs after a chord richness change has been handed to `update`.
class InstrumentPerformanceOptions : public QWidget {
    Q_OBJECT

public:
    using Update = std::function<void(const set_builder::TradSet& draft)>;
    using RichnessChanged = std::function<void(set_builder::AccompanimentRichness richness)>;

    InstrumentPerformanceOptions(int program, const set_builder::TradSet& draft, Update update,
                                 RichnessChanged onRichness, QWidget* parent = nullptr);

    /// Shows the values of `draft`.
    void refresh(const set_builder::TradSet& draft);
    int program() const { return program_; }
    /// Whether any choice's menu is open.
    bool menuOpen() const;

    /// One option of a choice: its stored name and its text (untranslated source, or shown
    /// as written when `translate` is false).
    struct Option {
        QString value;
        QString text;
    };

private:
    struct Choice {
        widgets::AppDropdownButtonFormField<QString>* field = nullptr;
        QString keyPrefix;
        std::function<QString(const set_builder::TradSet&)> current;
    };

    /// A titled dropdown named prefix-"-"-value, in the settings typography.
    QWidget* choice(const QString& title, std::vector<Option> options,
                    std::function<QString(const set_builder::TradSet&)> current,
                    std::function<void(const QString&)> onChanged, const QString& keyPrefix,
                    bool compactTitle = false);
    QWidget* row(QWidget* left, QWidget* right, const QString& key = {});

    QWidget* ornamentChoice(int program);
    QWidget* fiddleLegatoChoice();
    QWidget* instrumentDynamicsChoice(int program, bool compactTitle = false);
    QWidget* pianoDynamicsChoice();
    QWidget* melodyRoleChoice(int program);
    QWidget* richnessChoice(int program);
    QWidget* beaterChoice();
    QWidget* rhythmVariationChoice();
    void build();
    /// Writes `mix` as the program's own mix into a copy of the draft's map.
    void writeMix(int program, const set_builder::InstrumentMix& mix);

    int program_;
    set_builder::TradSet draft_;
    Update update_;
    RichnessChanged onRichness_;
    std::vector<Choice> choices_;
};

}  // namespace reelvane::instruments
