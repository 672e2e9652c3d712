// The pages the settings sheet opens that live in other features, handed in by the program's
// wiring. A row whose opener is unset is shown disabled.
#pragma once

#include <QFuture>

#include <functional>
#include <optional>

#include "features/set_builder/domain/trad_set.h"
#include "features/thesession_import/domain/thesession_import_destination.h"

class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::settings {

struct SettingsDestinations {
    /// The imported scores page.
    std::function<void(QWidget* context, state::AppState& state)> importAbc;
    /// The member import page; answers where the user wants to look afterwards, or none.
    std::function<QFuture<std::optional<thesession_import::TheSessionImportDestination>>(
        QWidget* context, state::AppState& state)>
        importTheSession;
    /// The personal backup page.
    std::function<void(QWidget* context, state::AppState& state)> personalBackup;
    /// The manual.
    std::function<void(QWidget* context)> manual;
    /// The information and feedback page.
    std::function<void(QWidget* context, state::AppState& state)> information;
    /// Edits the default instrumentation; unset: the instruments page.
    std::function<QFuture<std::optional<set_builder::TradSet>>(
        QWidget* context, state::AppState& state, const set_builder::TradSet& defaults)>
        editInstruments;
};

}  // namespace reelvane::settings
