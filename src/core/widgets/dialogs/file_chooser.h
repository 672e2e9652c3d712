// The platform's file dialogs for pages that read or write a file the user picks.
#pragma once

#include <QFuture>
#include <QString>

#include <optional>

class QWidget;

namespace reelvane::widgets {

/// Asks the user for one file to open or a place to save one. A cancelled dialog gives none.
/// Pages take it by reference so tests can script the answers. UI thread only.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    /// One existing file matching `nameFilter` (a Qt name filter such as
    /// "ReelVane JSON backup (*.json)").
    virtual QFuture<std::optional<QString>> openFile(QWidget* context, const QString& title,
                                                     const QString& nameFilter) = 0;
    /// A path to save under, proposing `suggestedName` (a bare file name).
    virtual QFuture<std::optional<QString>> saveFile(QWidget* context, const QString& title,
                                                     const QString& suggestedName,
                                                     const QString& nameFilter) = 0;
};

/// The folder a file dialog opens in: `preferred` when it names an existing folder, else the
/// user's home folder (never the program's working folder, where a dialog without a usable
/// folder would open).
QString dialogStartFolder(const QString& preferred);

/// The extension a save dialog appends to a name typed without one: the one of the filter's
/// first pattern ("json" for "ReelVane JSON backup (*.json)"), or none when that pattern is
/// not a plain "*.ext".
QString defaultSuffixOf(const QString& nameFilter);

/// The platform's dialogs: a window-modal `QFileDialog` over `context`'s window, which leaves
/// the event loop running while it is open. Both open in the documents folder (the home
/// folder when there is none); a saved name without an extension takes the filter's.
class QtFileChooser : public FileChooser {
public:
    QFuture<std::optional<QString>> openFile(QWidget* context, const QString& title,
                                             const QString& nameFilter) override;
    QFuture<std::optional<QString>> saveFile(QWidget* context, const QString& title,
                                             const QString& suggestedName,
                                             const QString& nameFilter) override;
};

}  // namespace reelvane::widgets
