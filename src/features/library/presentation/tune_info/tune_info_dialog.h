// What the library knows about a tune's information before the tune information sheet exists:
// whether there is any to show, and the place where the sheet's opener is registered.
#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::library {

class TuneGroup;

/// True when a version of the group has an outside-site tune id, or the group has aliases.
bool hasTuneInfo(state::AppState& state, const TuneGroup& group);

/// Opens the tune information sheet of `group` over `context` (the version-information form
/// when `versionSettingId` is given); completes when the sheet has closed.
using TuneInfoOpener =
    std::function<QFuture<void>(QWidget* context, state::AppState& state, const TuneGroup& group,
                                std::optional<QString> versionSettingId)>;

/// The opener the tune information sheet registered; null while there is none, and then no
/// screen offers tune information.
const TuneInfoOpener& tuneInfoOpener();
/// Registers the sheet's opener (null removes it).
void setTuneInfoOpener(TuneInfoOpener opener);

}  // namespace reelvane::library
