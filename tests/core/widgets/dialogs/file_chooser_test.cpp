// The platform's file dialogs: where they open, and the extension a saved name takes.
#include "core/widgets/dialogs/file_chooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace reelvane::widgets {
namespace {

/// Points the home folder at a new empty folder (no documents or downloads folder in it) for
/// the life of the fixture.
class FileChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old values are kept first, since the variables belong to the whole process and later
        // tests would inherit the temporary folder.
        keptHome_ = qgetenv("HOME");
        keptConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        // On Linux, Qt reads the user's folder locations from the configuration folder. Moving
        // that too keeps the machine's own documents folder out of the test.
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        window.resize(800, 600);
        window.show();
    }
    void TearDown() override {
        qputenv("HOME", keptHome_);
        // A null value means the variable was not set before, so it is removed again instead of
        // being set to nothing.
        if (keptConfig_.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", keptConfig_);
        }
    }

    // Waits until the chooser's dialog exists below the window and is visible. Answers null if the
    // wait runs out, so the tests assert on it first.
    QFileDialog* openDialog() {
        QFileDialog* dialog = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            dialog = window.findChild<QFileDialog*>();
            return dialog != nullptr && dialog->isVisible();
        });
        return shown ? dialog : nullptr;
    }

    // As a member it outlives TearDown, so the environment points elsewhere again before the
    // folder is deleted.
    QTemporaryDir home;
    QWidget window;

private:
    QByteArray keptHome_;
    QByteArray keptConfig_;
};

TEST_F(FileChooserTest, ASaveWithoutDocumentsOpensAtHomeAndAddsTheFilterExtension) {
    QtFileChooser chooser;
    const QFuture<std::optional<QString>> answer = chooser.saveFile(
        &window, QStringLiteral("Export backup"), QStringLiteral("ReelVane-backup-2026-12-16.json"),
        QStringLiteral("ReelVane JSON backup (*.json)"));
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, and the same folder would then have two spellings.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(home.path()).canonicalPath());
    // The user types a name of their own, without the extension.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("my backup"));
    // QFileDialog makes accept protected, while QDialog has it public. The call is virtual, so it
    // still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }));
    ASSERT_TRUE(answer.result().has_value());
    // The typed "my backup" takes the json extension from the filter's *.json, and the suggested
    // name plays no further part.
    EXPECT_EQ(*answer.result(), QDir(home.path()).filePath(QStringLiteral("my backup.json")));
}

TEST_F(FileChooserTest, AnOpenStartsInTheDocumentsFolderWhenThereIsOne) {
    // The folder has to exist before the chooser is asked, as the place to open depends on whether
    // it is there.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    QtFileChooser chooser;
    const QFuture<std::optional<QString>> answer = chooser.openFile(
        &window, QStringLiteral("Merge backup"), QStringLiteral("ReelVane JSON backup (*.json)"));
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(),
              QDir(home.filePath(QStringLiteral("Documents"))).canonicalPath());
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }));
    // A rejected dialog still finishes the future, holding no path.
    EXPECT_FALSE(answer.result().has_value());
}

struct SuffixCase {
    const char* name;
    const char* filter;
    const char* suffix;
};

class DefaultSuffix : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(DefaultSuffix, ComesFromTheFirstPlainPattern) {
    EXPECT_EQ(defaultSuffixOf(QString::fromUtf8(GetParam().filter)),
              QString::fromUtf8(GetParam().suffix));
}

INSTANTIATE_TEST_SUITE_P(
    FileChooser, DefaultSuffix,
    ::testing::Values(SuffixCase{"Json", "ReelVane JSON backup (*.json)", "json"},
                      SuffixCase{"FirstOfTwo", "Scores (*.abc *.txt)", "abc"},
                      SuffixCase{"AnyFile", "All files (*)", ""},
                      SuffixCase{"NoPattern", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reelvane::widgets
