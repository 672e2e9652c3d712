/*
 * Answers plug-in requests by converting between their UTF-8 std::string values and Qt's types.
 * Opened files and idle requests are passed on to installed callbacks, and dropped with a log line
 * when there is none. The save dialog runs a nested event loop, so other main-thread events are
 * handled before its caller gets the result.
 */
#include "app/desktop_host_services.h"

#include "core/widgets/dialogs/file_chooser.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace reelvane::app {

namespace detail {

// "PDF" with "*.pdf" becomes "PDF (*.pdf)", while "PDF (*.pdf)" comes back as it is. Qt reads the
// patterns from the parentheses.
QString nameFilter(const channels::SaveDialogFilter& filter) {
    const QString description = QString::fromStdString(filter.description);
    const QString pattern = QString::fromStdString(filter.pattern);
    if (description.contains(u'(' + pattern + u')')) return description;
    return description + QStringLiteral(" (") + pattern + u')';
}

}  // namespace detail

channels::SaveDialogResult DesktopHostServices::showSaveDialog(
    const channels::SaveDialogRequest& request) {
    // The QPointer reads as null once the window is destroyed, which leaves the dialog without a
    // parent.
    QFileDialog dialog(window_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, as a new export needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    // A folder that does not exist would leave the dialog in the working folder.
    dialog.setDirectory(widgets::dialogStartFolder(QString::fromStdString(request.initialFolder)));
    QStringList filters;
    for (const auto& filter : request.filters) filters.append(detail::nameFilter(filter));
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    // Qt adds the suffix only to a name without one: with "pdf", "song" becomes "song.pdf" and
    // "song.mid" stays.
    if (!request.defaultExtension.empty()) {
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    }
    if (!request.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Follows setDirectory, so a bare name is preselected in the start folder.
    if (!request.suggestedName.empty()) {
        dialog.selectFile(QString::fromStdString(request.suggestedName));
    }

    channels::SaveDialogResult result;
    // An accepted dialog with no selection counts as cancelled, so constFirst below never meets an
    // empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        result.status = channels::SaveDialogResult::Status::Cancelled;
        return result;
    }
    result.status = channels::SaveDialogResult::Status::Chosen;
    result.path = QDir::toNativeSeparators(dialog.selectedFiles().constFirst()).toStdString();
    return result;
}

std::vector<std::string> DesktopHostServices::processArguments() const {
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) {
        arguments.push_back(argument.toStdString());
    }
    return arguments;
}

std::string DesktopHostServices::downloadsFolder() const {
    // Empty when Qt cannot determine the location.
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
}

void DesktopHostServices::openFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        // Tested before each path; one log line then stands for all the paths that remain.
        if (!openedFileHandler_) {
            qInfo("Opened file dropped: no handler installed");
            return;
        }
        openedFileHandler_(path.toStdString());
    }
}

void DesktopHostServices::setIdleInhibited(bool inhibited) {
    if (idleInhibitor_) {
        idleInhibitor_(inhibited);
        return;
    }
    qInfo("Idle inhibit %s skipped: no inhibitor installed", inhibited ? "request" : "release");
}

}  // namespace reelvane::app
