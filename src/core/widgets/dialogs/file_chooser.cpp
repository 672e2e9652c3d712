/*
 * Asks for a file through Qt's own dialog without blocking: `openFile` and `saveFile` configure a
 * QFileDialog, and `answerOf` shows it and returns a future. The future gets one result, the
 * chosen path or none, whether the dialog is answered or destroyed first. Both dialogs start in
 * the documents folder, or in the home folder if that is not an existing directory.
 */
#include "core/widgets/dialogs/file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QPromise>
#include <QStandardPaths>

#include <memory>

namespace reelvane::widgets {
namespace {

/// Opens `dialog` window-modal and answers its first chosen file, or none.
QFuture<std::optional<QString>> answerOf(QFileDialog* dialog) {
    // Shared because both handlers below need it and a QPromise cannot be copied; it lives as long
    // as either connection does.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, promise](int code) {
        std::optional<QString> chosen;
        // Cancelling leaves `chosen` empty, which is still delivered as a result.
        if (code == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            chosen = dialog->selectedFiles().constFirst();
        promise->addResult(chosen);
        promise->finish();
    });
    // A dialog destroyed unanswered (its window closed) counts as cancelled.
    QObject::connect(dialog, &QObject::destroyed, [promise] {
        // After a normal answer the dialog deletes itself on close and arrives here too; the
        // promise must not be finished twice.
        if (promise->future().isFinished()) return;
        promise->addResult(std::nullopt);
        promise->finish();
    });
    dialog->open();
    return promise->future();
}

// Without a context the dialog has no parent window.
QWidget* windowOf(QWidget* context) { return context != nullptr ? context->window() : nullptr; }

QString documentsFolder() {
    return dialogStartFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

}  // namespace

QString dialogStartFolder(const QString& preferred) {
    // The standard location may be empty or name a folder that was never created, hence the check
    // on disk.
    if (!preferred.isEmpty() && QFileInfo(preferred).isDir()) return preferred;
    return QDir::homePath();
}

QString defaultSuffixOf(const QString& nameFilter) {
    // "Audio (*.mp3 *.wav)" gives "mp3". The lookahead demands a space, a bracket or the end after
    // the letters, so "*.tar.gz" gives nothing rather than "tar", and "*.*" gives nothing either.
    static const QRegularExpression firstPattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)(?=[\\s)]|$)"));
    const QRegularExpressionMatch match = firstPattern.match(nameFilter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QFuture<std::optional<QString>> QtFileChooser::openFile(QWidget* context, const QString& title,
                                                        const QString& nameFilter) {
    auto* dialog = new QFileDialog(windowOf(context), title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter);
    dialog->setDirectory(documentsFolder());
    return answerOf(dialog);
}

QFuture<std::optional<QString>> QtFileChooser::saveFile(QWidget* context, const QString& title,
                                                        const QString& suggestedName,
                                                        const QString& nameFilter) {
    auto* dialog = new QFileDialog(windowOf(context), title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter);
    // The suffix is added to a name typed without one; a filter that yields none leaves the name
    // as typed.
    if (const QString suffix = defaultSuffixOf(nameFilter); !suffix.isEmpty())
        dialog->setDefaultSuffix(suffix);
    dialog->setDirectory(documentsFolder());
    dialog->selectFile(suggestedName);
    return answerOf(dialog);
}

}  // namespace reelvane::widgets
