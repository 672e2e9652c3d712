#include "app/desktop_plugin_registrar.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include "app/desktop_host_services.h"
#include "core/concurrency/channel_future.h"

namespace reelvane::app {
namespace {

// A plug-in that answers every call on the power channel as not implemented, on the thread
// where handlers must run.
class PowerPlugin : public channels::Plugin {
public:
    explicit PowerPlugin(channels::BinaryMessenger& messenger)
        : channel_(messenger, "com.kestrow.reelvane/power") {
        channel_.setMethodCallHandler(
            [](const channels::MethodCall&, std::unique_ptr<channels::MethodResult> result) {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                result->notImplemented();
            });
    }

private:
    channels::MethodChannel channel_;
};

TEST(DesktopPluginRegistrarTest, PluginAnswersOverTheMainThreadMessenger) {
    DesktopPluginRegistrar registrar;
    registrar.addPlugin(std::make_unique<PowerPlugin>(registrar.messenger()));
    ASSERT_EQ(registrar.pluginCount(), 1u);

    channels::MethodChannel power(registrar.messenger(), "com.kestrow.reelvane/power");
    channels::MethodChannel absent(registrar.messenger(), "com.kestrow.reelvane/absent");
    QObject context;
    std::vector<channels::MethodResponse> answers;
    const auto keep = [&](channels::MethodResponse r) { answers.push_back(std::move(r)); };
    concurrency::invokeAsFuture(power, "setKeepScreenOn").then(&context, keep);
    concurrency::invokeAsFuture(absent, "anything").then(&context, keep);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 5000));
    EXPECT_EQ(answers[0].kind(), channels::MethodResponse::Kind::NotImplemented);
    EXPECT_EQ(answers[1].kind(), channels::MethodResponse::Kind::MissingPlugin);
}

TEST(DesktopHostServicesTest, ArgumentsAndDownloadsFolderComeFromQt) {
    DesktopHostServices services;
    const auto arguments = services.processArguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(QString::fromStdString(arguments.front()),
              QCoreApplication::arguments().constFirst());
    EXPECT_EQ(QString::fromStdString(services.downloadsFolder()),
              QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

TEST(DesktopHostServicesTest, IdleInhibitRequestsReachTheInstalledInhibitor) {
    DesktopHostServices services;
    services.setIdleInhibited(true);  // nothing installed yet: logged and dropped
    std::vector<bool> requests;
    services.setIdleInhibitor([&requests](bool inhibited) { requests.push_back(inhibited); });
    services.setIdleInhibited(true);
    services.setIdleInhibited(false);
    EXPECT_EQ(requests, (std::vector<bool>{true, false}));
}

TEST(DesktopHostServicesTest, FilterTextListsItsPatternOnce) {
    EXPECT_EQ(detail::nameFilter({"MP3 audio (*.mp3)", "*.mp3"}),
              QStringLiteral("MP3 audio (*.mp3)"));
    EXPECT_EQ(detail::nameFilter({"All files", "*.*"}), QStringLiteral("All files (*.*)"));
}

}  // namespace
}  // namespace reelvane::app
