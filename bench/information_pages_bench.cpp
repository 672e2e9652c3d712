// The manual and a complete licence on the offscreen platform, 1280 × 800: from opening the page
// as a settings sheet to its first paint (a page switch's budget, 50 ms each). The manual in each
// of the five languages; the licence page holding the longest licence the archive packs, its text
// loaded through an asset bundle and shown before the paint.
#include "app/desktop_resource_bundle.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/settings/presentation/complete_license_page.h"
#include "features/settings/presentation/legal_licenses.h"
#include "features/settings/presentation/manual_page.h"
#include "support/memory_bundle.h"
#include "support/shell_specimens.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using reelvane::theme::AppTheme;
namespace l10n = reelvane::l10n;
namespace settings = reelvane::settings;
namespace specimens = reelvane::testing::shell_specimens;
namespace widgets = reelvane::widgets;

// The first call builds the application and installs the text tables, so a page created afterwards
// finds its texts; later calls only repeat the animation switch.
void ensureApplication() {
    static QApplication* application = [] {
        // Qt picks its platform plugin while the application is constructed, so the variable must
        // be set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps referring to argc and argv for as long as it lives, so both are
        // static rather than locals of the lambda.
        static int argc = 1;
        static char name[] = "information_pages_bench";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        // The tables come from the source tree, two directories above the test data, so this step
        // needs no packed archive.
        const QString checkout =
            QDir(QStringLiteral(REELVANE_TEST_DATA_DIR)).absoluteFilePath(QStringLiteral("../.."));
        reelvane::platform::FileAssetBundle tables(checkout);
        l10n::TextTables::install(l10n::TextTables::load(tables));
        return made;
    }();
    (void)application;
    // Painting straight after opening would otherwise catch the sheet in the middle of its
    // transition.
    widgets::Route::setAnimationsEnabled(false);
}

// Delivers posted events such as pending layout requests first, so the frame shows the settled
// page. repaint() paints before it returns, whereas update() would only schedule the work and let
// it slip out of the timed section.
void paintFrame(QWidget* window) {
    QCoreApplication::sendPostedEvents();
    window->repaint();
}

/// Opens a page with `open` and paints it once `ready` holds, each iteration; closing is untimed.
void measureOpening(benchmark::State& state, const std::function<QWidget*()>& page,
                    const std::function<bool(QWidget*)>& ready = {}) {
    ensureApplication();
    auto window = specimens::specimenWindow(AppTheme::light(), {1280, 800});
    widgets::RouteStack* routes = widgets::RouteStack::install(window.get());
    window->show();
    // No return is needed here: once SkipWithError has been called, the loop over the state runs
    // no iteration.
    if (!QTest::qWaitForWindowExposed(window.get())) state.SkipWithError("the window was not shown");
    // The empty window's own first paint happens here, so the first iteration does not pay for it.
    paintFrame(window.get());
    for (auto _ : state) {
        // Filled in by the builder below, purely so that `ready` can examine the page. The builder
        // must have run before `ready` is called, because the licence check dereferences the
        // pointer. Closing the routes disposes of the page; nothing here deletes it directly.
        QWidget* opened = nullptr;
        widgets::showSettingsSheet<bool>(
            window.get(), std::function<QWidget*(widgets::RouteHandle<bool>)>(
                              [&](const widgets::RouteHandle<bool>&) {
                                  opened = page();
                                  return opened;
                              }));
        // The wait is part of the measured time, so a page that fills itself after opening is
        // charged for that too. `ready` must eventually return true, for a failed load as well,
        // since nothing else ends the loop.
        if (ready) {
            QCoreApplication::sendPostedEvents();
            while (!ready(opened)) QCoreApplication::processEvents();
        }
        paintFrame(window.get());
        state.PauseTiming();
        routes->closeAll();
        QCoreApplication::processEvents();
        // processEvents() leaves deleteLater() requests pending when no event loop is running, so
        // they are delivered explicitly. Without this, closed sheets could pile up from one
        // iteration to the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void BM_ManualPage(benchmark::State& state, const char* language) {
    ensureApplication();
    const QLocale locale{QString::fromLatin1(language)};
    l10n::AppLocalizations::install(l10n::AppLocalizations(locale));
    measureOpening(state, [] { return new settings::ManualPage; });
}
BENCHMARK_CAPTURE(BM_ManualPage, zh_CN, "zh_CN")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ManualPage, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ManualPage, zh_TW, "zh_TW")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ManualPage, ja, "ja")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ManualPage, ko, "ko")->Unit(benchmark::kMillisecond);

void BM_LongestLicencePage(benchmark::State& state) {
    ensureApplication();
    // The manual benchmarks are registered earlier and the last of them installs Korean, so
    // English is set again to keep the result independent of which ones ran.
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
    if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE))) {
        state.SkipWithError("this build packed no resource archive");
        return;
    }
    // The file bundle points at an empty directory, so it cannot supply a licence in place of the
    // archive.
    QTemporaryDir empty;
    reelvane::app::DesktopResourceBundle archive(
        QStringLiteral(REELVANE_BUILT_ARCHIVE),
        std::make_shared<reelvane::platform::FileAssetBundle>(empty.path()));
    std::optional<settings::LegalLicense> longest;
    QByteArray longestText;
    for (const settings::LegalLicense& license : settings::legalLicenses()) {
        // Processing events while waiting lets a load that completes through the event loop
        // finish.
        QFuture<QByteArray> bytes = archive.load(license.assetKey);
        while (!bytes.isFinished()) QCoreApplication::processEvents();
        // result() rethrows the exception of a failed load; that licence is passed over and the
        // search goes on. The comparison is strict, so the first of two equally long texts wins
        // and an empty text is never chosen. If nothing qualifies, `longest` stays empty and the
        // benchmark is skipped below.
        try {
            if (bytes.result().size() > longestText.size()) {
                longestText = bytes.result();
                longest = license;
            }
        } catch (const std::exception&) {
        }
    }
    if (!longest) {
        state.SkipWithError("the archive packs no licence");
        return;
    }
    state.SetLabel(longest->assetKey.toStdString() + " (" + std::to_string(longestText.size()) +
                   " bytes)");
    // Serving the bytes already read keeps the archive's reading and inflating out of the
    // measurement. The bundle and `longest` must outlive measureOpening, because the page factory
    // captures them by reference.
    reelvane::testing::MemoryBundle bundle;
    bundle.assets.insert(longest->assetKey, longestText);
    measureOpening(
        state, [&] { return new settings::CompleteLicensePage(*longest, &bundle); },
        [](QWidget* page) {
            // The cast holds because the factory above creates no other type. Accepting a failed
            // load as well keeps the wait from spinning forever.
            const auto* complete = static_cast<settings::CompleteLicensePage*>(page);
            return complete->loaded() || complete->failed();
        });
}
BENCHMARK(BM_LongestLicencePage)->Unit(benchmark::kMillisecond);

}  // namespace
