// Journey 4, sharing: a set shared to a .reelvane file and handed back to the running program as
// a second start hands it over (the single-instance request), once while the home shell shows
// and once while the start-up page still shows; the import preview appears each time and the
// set imports once each time. Files handed over together are offered in turn: one that cannot
// be read (not there, a FIFO) or is too large for the share decoder is refused by its name, in
// a dialog, and the next one is previewed after it. A file that is not text is refused in a
// dialog with the decoder's message.
#include <QFile>
#include <QFuture>
#include <QLabel>
#include <QPointer>
#include <QtConcurrent>

#include <sys/stat.h>

#include "core/l10n/app_localizations.h"
#include "core/platform/single_instance.h"
#include "core/state/app_state.h"
#include "features/home/presentation/home_startup_hooks.h"
#include "features/home/presentation/reelvane_app.h"
#include "features/set_builder/presentation/collections/collection_rows.h"
#include "features/sharing/data/share_decoder.h"
#include "journeys/journey_program.h"

namespace reelvane::journeys {
namespace {

class ShareJourney : public JourneyTest {
protected:
    int savedSets() { return static_cast<int>(program().state().collections().savedSets.size()); }

    /// Shares the first of the new user's sets to `file`, chosen in the save dialog.
    void shareFirstSet(const QString& file) {
        ASSERT_TRUE(openTab(1));
        ASSERT_TRUE(click(QStringLiteral("collection-tab-set")));
        auto* sets =
            waitForWidget<set_builder::CollectionListView>(QStringLiteral("collection-list-set"));
        ASSERT_NE(sets, nullptr);
        ASSERT_TRUE(waitFor([&] { return sets->model()->rowCount() > 0; }));
        dialogs.answer(file);
        sets->scrollTo(sets->model()->index(0, 0));
        QTest::mouseClick(sets->viewport(), Qt::LeftButton, Qt::NoModifier,
                          sets->menuRectOf(0).center());
        ASSERT_TRUE(click(QStringLiteral("set-share-action")));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(file) && dialogs.pending() == 0; }));
    }
    /// A share file of `bytes` zero bytes that takes no room on the disk.
    QString sparseShareFile(const QString& name, qint64 bytes) {
        const QString path = home.path(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(bytes)) << name.toStdString();
        return path;
    }

    /// The import preview shows; Import imports it and the collections gain one set.
    void importOnce(int before) {
        ASSERT_NE(waitForWidget(QStringLiteral("import-preview-sheet")), nullptr);
        ASSERT_TRUE(click(QStringLiteral("import-preview-import")));
        ASSERT_TRUE(waitGone(QStringLiteral("import-preview-sheet")));
        ASSERT_TRUE(waitFor([&] { return savedSets() == before + 1; }));
        // Nothing more follows: no second preview, no second copy.
        waitFor([] { return findWidget(QStringLiteral("import-preview-sheet")) != nullptr; }, 1500);
        EXPECT_EQ(findWidget(QStringLiteral("import-preview-sheet")), nullptr);
        EXPECT_EQ(savedSets(), before + 1);
    }
};

TEST_F(ShareJourney, AShareFileHandedOverByASecondStartImportsOnceWhereverTheProgramWas) {
    ASSERT_TRUE(start());
    const QString file = home.path(QStringLiteral("Shared Set.reelvane"));
    shareFirstSet(file);
    ASSERT_FALSE(HasFatalFailure());

    // Handed over while the home shell shows.
    int before = savedSets();
    ASSERT_TRUE(secondStart(file));
    importOnce(before);
    ASSERT_FALSE(HasFatalFailure());

    // Handed over while the start-up page of the next start still shows: kept, and presented
    // once the home shell is up.
    stop();
    bool sent = false;
    ASSERT_TRUE(start([&] { sent = secondStart(file); }));
    ASSERT_TRUE(sent);
    EXPECT_EQ(program().screenAtLastOpen(), static_cast<int>(home::ReelVaneApp::Screen::startup));
    importOnce(savedSets());
}

// A second start hands over a share file that is not there (double-clicked on a drive no longer
// mounted), the next one a good file: the running program says it could not read the first,
// naming it, and previews the second once that is closed. A FIFO under a share file's name is
// refused the same way, without the program waiting on it.
TEST_F(ShareJourney, AFileThatCannotBeReadIsToldByNameAndTheNextOneIsPreviewed) {
    ASSERT_TRUE(start());
    const QString file = home.path(QStringLiteral("Shared Set.reelvane"));
    shareFirstSet(file);
    ASSERT_FALSE(HasFatalFailure());

    const QString missing = home.path(QStringLiteral("Unplugged/Friday.reelvane"));
    const QString fifo = home.path(QStringLiteral("Pipe.reelvane"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        imports::ShareFileReadFailure failure;
    } cases[] = {{missing, imports::ShareFileReadFailure::missing},
                 {fifo, imports::ShareFileReadFailure::notAFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const int before = savedSets();
        ASSERT_TRUE(secondStart(c.path));
        ASSERT_TRUE(secondStart(file));
        auto* named = waitForWidget<QLabel>(QStringLiteral("share-import-error-file"));
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(named->text(), c.path);
        auto* message = findWidget<QLabel>(QStringLiteral("share-import-error-message"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), home::shareReadFailureMessage(c.failure));
        EXPECT_EQ(findWidget(QStringLiteral("import-preview-sheet")), nullptr);
        ASSERT_TRUE(click(QStringLiteral("share-import-error-ok")));
        ASSERT_TRUE(waitGone(QStringLiteral("share-import-error")));
        importOnce(before);
        ASSERT_FALSE(HasFatalFailure());
    }
}

// Files dropped together are offered one after another, in order: one longer than the share
// decoder reads is refused unread, by its name, in the decoder's words, and the good one after
// it is previewed; two good ones are both offered.
TEST_F(ShareJourney, FilesDroppedTogetherAreOfferedInTurnAndATooLargeOneIsRefused) {
    ASSERT_TRUE(start());
    const QString file = home.path(QStringLiteral("Shared Set.reelvane"));
    shareFirstSet(file);
    ASSERT_FALSE(HasFatalFailure());

    const int before = savedSets();
    program().openFiles({sparseShareFile(QStringLiteral("Huge.reelvane"), 6 * 1024 * 1024), file});
    auto* message = waitForWidget<QLabel>(QStringLiteral("share-import-error-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), l10n::AppLocalizations::current().runtimeMessage(QString::fromUtf8(
                                   sharing::ReelVaneShareDecoder::tooLargeError)));
    auto* named = findWidget<QLabel>(QStringLiteral("share-import-error-file"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->text(), QStringLiteral("Huge.reelvane"));
    EXPECT_EQ(findWidget(QStringLiteral("import-preview-sheet")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("share-import-error-ok")));
    ASSERT_TRUE(waitGone(QStringLiteral("share-import-error-message")));
    importOnce(before);
    ASSERT_FALSE(HasFatalFailure());

    // Two good files: the first is imported, then the second is offered.
    const QString copy = home.path(QStringLiteral("Copy.reelvane"));
    ASSERT_TRUE(QFile::copy(file, copy));
    program().openFiles({file, copy});
    const QPointer<QWidget> first = waitForWidget(QStringLiteral("import-preview-sheet"));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(click(QStringLiteral("import-preview-import")));
    ASSERT_TRUE(waitFor([&] { return first.isNull() || !first->isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return savedSets() == before + 2; }));
    importOnce(before + 2);
}

TEST_F(ShareJourney, AShareFileThatIsNotTextIsRefusedWithTheDecoderMessageAndImportsNothing) {
    ASSERT_TRUE(start());
    const int before = savedSets();
    // A binary file, and one whose JSON is Latin-1 text, each handed over by a second start.
    const QByteArray binary("\x00\xff\xfe\x01PK\x03\x04", 8);
    const QByteArray latin("{\"format\": \"reelvane\", \"name\": \"Caf\xe9 Reels\"}");
    for (const QByteArray& bytes : {binary, latin}) {
        const QString file = home.path(QStringLiteral("Odd.reelvane"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        ASSERT_TRUE(secondStart(file));
        ASSERT_NE(waitForWidget(QStringLiteral("share-import-error")), nullptr);
        auto* message = findWidget<QLabel>(QStringLiteral("share-import-error-message"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), l10n::AppLocalizations::current().runtimeMessage(
                                       QString::fromUtf8(sharing::ReelVaneShareDecoder::notUtf8Error)));
        ASSERT_TRUE(click(QStringLiteral("share-import-error-ok")));
        ASSERT_TRUE(waitGone(QStringLiteral("share-import-error")));
        EXPECT_EQ(findWidget(QStringLiteral("import-preview-sheet")), nullptr);
        EXPECT_EQ(savedSets(), before);
        // The file itself stays as it was.
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(out.readAll(), bytes);
        out.close();
    }
}

}  // namespace
}  // namespace reelvane::journeys
