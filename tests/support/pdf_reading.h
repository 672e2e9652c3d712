// Test helper: a PDF read back with poppler's tools (poppler-utils): its information, its
// fonts and its text.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace reelvane::testing {

struct PdfReadBack {
    /// `pdfinfo`: "Title:", "Pages:", "Page size:" and the like.
    QString info;
    /// `pdffonts`: one row per font with its embedding.
    QString fonts;
    /// `pdftotext` with every run of blanks and line breaks made one blank.
    QString text;
    /// The text of each page, collapsed the same way.
    QStringList pages;
    /// Whatever went wrong running the tools; empty when all ran.
    QString error;
};

/// The output of one tool, or empty with `error` set.
inline QString runPdfTool(const QString& tool, const QStringList& arguments, QString& error) {
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error += tool + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError()) +
                 process.errorString() + u'\n';
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline PdfReadBack readPdf(const QByteArray& bytes) {
    PdfReadBack read;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("score.pdf"));
    QFile file(path);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        read.error = QStringLiteral("cannot write the PDF");
        return read;
    }
    file.close();
    read.info = runPdfTool(QStringLiteral("pdfinfo"), {path}, read.error);
    read.fonts = runPdfTool(QStringLiteral("pdffonts"), {path}, read.error);
    const QString text =
        runPdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                 path, QStringLiteral("-")},
                   read.error);
    for (const QString& page : text.split(QChar(u'\f'), Qt::SkipEmptyParts)) {
        const QString collapsed = page.simplified();
        if (!collapsed.isEmpty()) read.pages.append(collapsed);
    }
    read.text = text.simplified();
    return read;
}

}  // namespace reelvane::testing
