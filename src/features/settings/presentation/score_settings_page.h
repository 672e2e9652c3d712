// The score settings page: the score type and four on/off rows, each written straight through
// the state's score preferences.
#pragma once

#include "features/settings/presentation/settings_rows.h"

namespace reelvane::state {
class AppState;
}

namespace reelvane::settings {

class ScoreSettingsPage : public RebuildingPage {
    Q_OBJECT

public:
    explicit ScoreSettingsPage(state::AppState& state, QWidget* parent = nullptr);

    /// A row with the looked-up title (and subtitle, when given) and the on/off menu `key`.
    static QWidget* toggle(const QString& title, const QString& key, bool value,
                           std::function<void(bool)> onChanged, const QString& subtitle = {});

protected:
    void build(QVBoxLayout* column) override;

private:
    state::AppState& state_;
};

}  // namespace reelvane::settings
