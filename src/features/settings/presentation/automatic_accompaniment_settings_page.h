// The automatic accompaniment settings: how human the players sound, how many parts sound at
// once, the ensemble's style and the swing of hornpipes, laid over every played set.
#pragma once

#include <QString>

#include "core/performance/ensemble_timing_humanizer.h"
#include "features/set_builder/domain/trad_set_enums.h"
#include "features/settings/presentation/settings_rows.h"

namespace reelvane::state {
class AppState;
}

namespace reelvane::settings {

class AutomaticAccompanimentSettingsPage : public RebuildingPage {
    Q_OBJECT

public:
    explicit AutomaticAccompanimentSettingsPage(state::AppState& state, QWidget* parent = nullptr);

    /// A row: the title on the left, the menu on the right, the description under them when
    /// it is not empty.
    static QWidget* automaticSettingRow(const QString& description, QWidget* menu,
                                        const QString& title);

protected:
    void build(QVBoxLayout* column) override;

private:
    state::AppState& state_;
    performance::EnsembleHumanFeel humanFeelDraft_;
    QString densityDraft_;
    QString performanceStyleDraft_;
    set_builder::HornpipeSwing swingDraft_;
};

}  // namespace reelvane::settings
