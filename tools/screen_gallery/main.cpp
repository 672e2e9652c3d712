// The screen gallery: renders every screen in each theme, size and language into a folder.
// Usage: reelvane_screen_gallery <output folder> [screen filter]
//        reelvane_screen_gallery --tutorial-shots <folder>   (the tutorial's screenshots)
#include <QApplication>
#include <QDir>
#include <QTextStream>

#include <exception>

#include "gallery.h"
#include "gallery_context.h"
#include "reelvane_test_paths.h"
#include "screens/screens.h"

// Renders the gallery's screens, or the tutorial's screenshots, and turns what went wrong into an
// exit code a script can test. Both modes load a GalleryContext from the built archive and prepare
// it before rendering with it. Problems found in a picture are printed and counted while the run
// goes on; an exception that reaches the outer handler ends it with 1. Bad usage returns 2, and a
// run without problems returns 0.
int main(int argc, char* argv[]) {
    // Qt picks its platform plugin while QApplication is constructed, so this must come first. A
    // non-empty value from the caller wins; otherwise "offscreen" lets the run work without a
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        err << "Usage: reelvane_screen_gallery <output folder> [screen filter]\n";
        return 2;
    }
    if (arguments.at(1) == QStringLiteral("--tutorial-shots")) {
        // The size test must stay first: it keeps at(2) from reading past the list when no folder
        // is given.
        if (arguments.size() < 3 || !QDir().mkpath(arguments.at(2))) {
            err << "Usage: reelvane_screen_gallery --tutorial-shots <folder>\n";
            return 2;
        }
        try {
            reelvane::gallery::GalleryContext context(QStringLiteral(REELVANE_BUILT_ARCHIVE));
            context.load();
            reelvane::gallery::prepareGallery(context);
            QStringList problems;
            const int written =
                reelvane::gallery::renderTutorialShots(context, arguments.at(2), problems);
            for (const QString& problem : problems) err << problem << "\n";
            err << written << " tutorial screenshots written into " << arguments.at(2) << ", "
                << problems.size() << " problems\n";
            // Both conditions count: 30 shots with one problem return 1, and so do 29 shots with
            // none.
            return written == 30 && problems.isEmpty() ? 0 : 1;
        } catch (const std::exception& error) {
            err << "Tutorial screenshots failed: " << error.what() << "\n";
            return 1;
        }
    }
    const QString folder = arguments.at(1);
    const QString filter = arguments.size() > 2 ? arguments.at(2) : QString();
    if (!QDir().mkpath(folder)) {
        err << "Cannot make " << folder << "\n";
        return 1;
    }
    int failures = 0;
    int written = 0;
    try {
        reelvane::gallery::GalleryContext context(QStringLiteral(REELVANE_BUILT_ARCHIVE));
        context.load();
        reelvane::gallery::prepareGallery(context);
        for (const auto& screen : reelvane::gallery::allScreens()) {
            const QString id = screen.feature + u'/' + screen.name;
            // The filter is a case-sensitive part of "feature/name", so "export/" picks a whole
            // feature.
            if (!filter.isEmpty() && !id.contains(filter)) continue;
            for (const auto& variant : reelvane::gallery::variantsOf(screen)) {
                const auto render = reelvane::gallery::renderScreen(context, screen, variant, folder);
                ++written;
                for (const QString& problem : render.problems) {
                    err << render.file << ": " << problem << "\n";
                    // Counts problems, not pictures: one render with three problems adds 3 here
                    // but 1 to `written`.
                    ++failures;
                }
            }
        }
        // The export's documents, for review beside the export screens.
        if (filter.isEmpty() || QStringLiteral("export/ensemble_score").contains(filter)) {
            // Caught here so that failed documents add one failure and the summary below is still
            // printed.
            try {
                for (const QString& path : reelvane::gallery::writeExportDocuments(context, folder))
                    err << "written " << path << "\n";
            } catch (const std::exception& error) {
                err << "Ensemble score documents failed: " << error.what() << "\n";
                ++failures;
            }
        }
    } catch (const std::exception& error) {
        err << "Screen gallery failed: " << error.what() << "\n";
        return 1;
    }
    err << written << " screens rendered into " << folder << ", " << failures << " problems\n";
    return failures == 0 ? 0 : 1;
}
