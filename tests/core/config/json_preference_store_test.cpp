/*
 * Tests the preference store that keeps typed values in one JSON file, mostly by writing through
 * one store and reading through a fresh one on the same path. Opening a store reads the file and,
 * where it is damaged, moves it aside, logs a line and writes what could be recovered to a new
 * file. Changes go through a replaceable writer function, which the tests use to count or refuse
 * writes. By default a change is written before the call returns; after writeBehind it is seen in
 * memory at once and written by a posted task. Side files must keep the bytes and the mode of the
 * original.
 */
#include "core/config/json_preference_store.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>
#include <limits>
#include <string>

#include "core/config/in_memory_preference_store.h"
#include "core/foundation/atomic_file.h"
#include "core/foundation/errors.h"

namespace reelvane::config {
namespace {

// A file that cannot be opened gives the same empty result as an empty one, so tests that care
// check for existence as well.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The bytes reach the disk when the QFile closes on return. The assertion leaves this helper
// alone, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Collects the warnings the store logs while it is alive.
class WarningCapture {
public:
    // The message handler is global to the process, so the earlier one is remembered and put back
    // at the end of the scope.
    WarningCapture() { previous_ = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(previous_); }
    // Static because a Qt message handler is a plain function without an object. The list outlives
    // each capture and is not emptied by the constructor, so a test that counts lines has to clear
    // it first.
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }

private:
    // Takes messages of every severity and passes none on to the previous handler.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        lines().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

class JsonPreferenceStoreTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one gets an empty folder that is
    // deleted afterwards.
    QTemporaryDir dir;
    // The prefs folder does not exist at first. The store creates it when it writes; tests that
    // write the file by hand have to create it themselves.
    QString path() const { return dir.filePath(QStringLiteral("prefs/reelvane_preferences.json")); }
};

TEST_F(JsonPreferenceStoreTest, FreshStoreOnTheSameFileReadsEveryKindBack) {
    {
        JsonPreferenceStore store(path());
        EXPECT_TRUE(store.set(QStringLiteral("ui.score.mode"), QStringLiteral("简谱 staff")));
        EXPECT_TRUE(store.set(QStringLiteral("ui.score.follow"), false));
        EXPECT_TRUE(store.set(QStringLiteral("ui.page"), std::int64_t{2}));
        // A whole number stored as a real must come back as a real. The integer 124 below is its
        // counterpart: the file has to keep the two apart.
        EXPECT_TRUE(store.set(QStringLiteral("settings.jig_reference_bpm.v5"), 124.0));
        EXPECT_TRUE(store.set(QStringLiteral("settings.old_bpm"), std::int64_t{124}));
        // An empty text inside a list and an empty list are both values, distinct from a missing
        // key.
        EXPECT_TRUE(store.set(QStringLiteral("library.favorites.v1"),
                              QStringList{QStringLiteral("a::x=1"), QString()}));
        EXPECT_TRUE(store.set(QStringLiteral("empty.list"), QStringList{}));
    }
    const JsonPreferenceStore reopened(path());
    EXPECT_EQ(reopened.getString(QStringLiteral("ui.score.mode")), QStringLiteral("简谱 staff"));
    EXPECT_EQ(reopened.getBool(QStringLiteral("ui.score.follow")), false);
    EXPECT_EQ(reopened.getInt(QStringLiteral("ui.page")), 2);
    EXPECT_EQ(reopened.get(QStringLiteral("settings.jig_reference_bpm.v5")),
              PreferenceValue(124.0));
    EXPECT_EQ(reopened.get(QStringLiteral("settings.old_bpm")), PreferenceValue(std::int64_t{124}));
    EXPECT_EQ(reopened.getStringList(QStringLiteral("library.favorites.v1")),
              (QStringList{QStringLiteral("a::x=1"), QString()}));
    EXPECT_EQ(reopened.getStringList(QStringLiteral("empty.list")), QStringList{});
    EXPECT_EQ(reopened.keys().size(), 7);
    EXPECT_TRUE(reopened.movedAsidePath().isEmpty());
}

TEST_F(JsonPreferenceStoreTest, TypedReadsKeepKindsApart) {
    JsonPreferenceStore store(path());
    store.set(QStringLiteral("int"), std::int64_t{3});
    store.set(QStringLiteral("real"), 3.0);
    // A missing key answers nullopt, a key of another kind throws. Even the integer 3 is not
    // widened to a real.
    EXPECT_EQ(store.getInt(QStringLiteral("missing")), std::nullopt);
    EXPECT_THROW(store.getDouble(QStringLiteral("int")), TypeError);
    EXPECT_THROW(store.getInt(QStringLiteral("real")), TypeError);
    EXPECT_THROW(store.getString(QStringLiteral("int")), TypeError);
}

TEST_F(JsonPreferenceStoreTest, RemoveIsStoredAndContainsFollowsIt) {
    {
        JsonPreferenceStore store(path());
        store.set(QStringLiteral("a"), true);
        store.set(QStringLiteral("b"), true);
        EXPECT_TRUE(store.remove(QStringLiteral("a")));
        // Removing a key that is not there counts as success, since the wanted state holds
        // already.
        EXPECT_TRUE(store.remove(QStringLiteral("never.there")));
        EXPECT_FALSE(store.contains(QStringLiteral("a")));
    }
    const JsonPreferenceStore reopened(path());
    EXPECT_EQ(reopened.keys(), QStringList{QStringLiteral("b")});
}

TEST_F(JsonPreferenceStoreTest, NonFiniteRealIsRefused) {
    JsonPreferenceStore store(path());
    // JSON has no notation for NaN or infinity, so such a value is turned down before it enters
    // the store.
    EXPECT_FALSE(store.set(QStringLiteral("x"), std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(store.set(QStringLiteral("x"), std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(store.contains(QStringLiteral("x")));
}

TEST_F(JsonPreferenceStoreTest, RefusedWriteAnswersFalseAndChangesNothing) {
    {
        JsonPreferenceStore store(path());
        store.set(QStringLiteral("kept"), QStringLiteral("old"));
    }
    const QByteArray before = readFile(path());
    // Replaces the writing alone; the store still reads the existing file when it opens.
    JsonPreferenceStore store(path(), [](const QString&, const QByteArray&, QString& error) {
        error = QStringLiteral("disk full");
        return false;
    });
    WarningCapture capture;
    EXPECT_FALSE(store.set(QStringLiteral("kept"), QStringLiteral("new")));
    EXPECT_FALSE(store.set(QStringLiteral("added"), true));
    EXPECT_FALSE(store.remove(QStringLiteral("kept")));
    // Memory must agree with the file after a refusal, so the old value is still the one read.
    EXPECT_EQ(store.getString(QStringLiteral("kept")), QStringLiteral("old"));
    EXPECT_FALSE(store.contains(QStringLiteral("added")));
    EXPECT_EQ(readFile(path()), before);
    // The captured list may hold lines of earlier tests, so just its last entry is examined.
    ASSERT_FALSE(WarningCapture::lines().isEmpty());
    EXPECT_TRUE(
        WarningCapture::lines().last().startsWith(QStringLiteral("ReelVane preferences failed: ")));
}

TEST_F(JsonPreferenceStoreTest, WriterKilledBeforeTheRenameLeavesThePreviousFile) {
    {
        JsonPreferenceStore store(path());
        store.set(QStringLiteral("ui.page"), std::int64_t{1});
    }
    const QByteArray before = readFile(path());
    // Writes half of the new file to the temporary file, then dies before the rename.
    auto interrupted = [](const QString& target, const QByteArray& bytes, QString& error) {
        // Going out of scope without a commit discards the temporary file and leaves the target as
        // it was.
        files::AtomicFile file(target);
        if (!file.open()) return false;
        file.write(bytes.left(bytes.size() / 2));
        error = QStringLiteral("rename failed");
        return false;  // the file is discarded without commit
    };
    JsonPreferenceStore store(path(), interrupted);
    EXPECT_FALSE(store.set(QStringLiteral("ui.page"), std::int64_t{3}));
    EXPECT_EQ(readFile(path()), before);
    EXPECT_EQ(JsonPreferenceStore(path()).getInt(QStringLiteral("ui.page")), 1);
    // One file in the folder: the half-written temporary file is gone as well.
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files).size(), 1);
}

// One damaged file: its exact bytes and the values expected to survive. An empty map means that
// nothing could be recovered.
struct CorruptCase {
    std::string name;
    QByteArray content;
    /// The members that still read.
    QMap<QString, PreferenceValue> recovered;
};
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

// Joins the parameter to the file fixture, so each case has its own folder and path.
class CorruptPreferenceFileTest : public JsonPreferenceStoreTest,
                                  public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptPreferenceFileTest, IsMovedAsideWithALogLineAndWhatStillReadsIsKept) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    writeFile(path(), GetParam().content);
    WarningCapture capture;
    // The exact number of lines is checked below, so leftovers of other tests have to go.
    WarningCapture::lines().clear();
    // Moving aside, logging and rewriting all happen in this constructor, before a caller can ask
    // for a value.
    JsonPreferenceStore store(path());
    ASSERT_FALSE(store.movedAsidePath().isEmpty());
    EXPECT_EQ(store.keptAsidePath(), store.movedAsidePath());
    EXPECT_EQ(readFile(store.movedAsidePath()), GetParam().content);
    ASSERT_EQ(WarningCapture::lines().size(), 1);
    EXPECT_TRUE(WarningCapture::lines().first().startsWith(
        QStringLiteral("ReelVane preferences failed: ")));
    // QMap gives its keys sorted, so the store has to list its own in the same order.
    EXPECT_EQ(store.keys(), GetParam().recovered.keys());
    for (const QString& key : GetParam().recovered.keys()) {
        EXPECT_EQ(store.get(key), GetParam().recovered.value(key)) << key.toStdString();
    }
    // What was recovered is in a new file already; without any, there is none yet.
    EXPECT_EQ(QFile::exists(path()), !GetParam().recovered.isEmpty());
    // A second open reads the recovered file without trouble, so the repair is not repeated.
    EXPECT_EQ(JsonPreferenceStore(path()).keys(), GetParam().recovered.keys());
    // New values go to the new file; the moved copy stays as it was.
    EXPECT_TRUE(store.set(QStringLiteral("ui.page"), std::int64_t{0}));
    EXPECT_EQ(readFile(store.movedAsidePath()), GetParam().content);
    EXPECT_EQ(JsonPreferenceStore(path()).getInt(QStringLiteral("ui.page")), 0);
}

// Members complete before the cut survive, the one being read is dropped; a number that ends with
// the file counts as complete. Well-formed JSON can be unreadable too: a document that is no
// object, a null or an object as a value. Numbers must fit their kind: 1e999 exceeds a double, and
// 18446744073709551615 is 2^64 - 1, above the signed 64-bit maximum, so it is dropped rather than
// turned into a real.
INSTANTIATE_TEST_SUITE_P(
    Unreadable, CorruptPreferenceFileTest,
    ::testing::Values(
        CorruptCase{"cut_after_a_number", "{\"ui.page\": 1", {{"ui.page", std::int64_t{1}}}},
        CorruptCase{"cut_after_a_comma", "{\"ui.page\": 2,", {{"ui.page", std::int64_t{2}}}},
        CorruptCase{"cut_inside_a_text",
                    R"({"a": true, "b": [" x", "y"], "c": 1.5, "d": "unfinis)",
                    {{"a", true}, {"b", QStringList{" x", "y"}}, {"c", 1.5}}},
        CorruptCase{"cut_inside_a_list", R"({"a": "kept", "b": ["x", "y)", {{"a", QString("kept")}}},
        CorruptCase{"array_document", "[1, 2]", {}},
        CorruptCase{"null_value", R"({"a": null, "b": "kept"})", {{"b", QString("kept")}}},
        CorruptCase{"object_value", R"({"a": {"b": 1}, "c": 2})", {{"c", std::int64_t{2}}}},
        CorruptCase{"list_with_number_before_the_cut", R"({"a": ["x", 1], "b": ["y"], "c": "unfi)",
                    {{"a", QString(R"(["x",1])")}, {"b", QStringList{"y"}}}},
        CorruptCase{"list_with_a_list", R"({"a": ["x", ["y"]], "b": ["y"], "c": "unfi)",
                    {{"b", QStringList{"y"}}}},
        CorruptCase{"invalid_utf8", "{\"a\": \"\xFF\"}", {}},
        CorruptCase{"empty_file", "", {}},
        CorruptCase{"number_out_of_range", R"({"ui.page": 3, "player.volume":1e999})",
                    {{"ui.page", std::int64_t{3}}}},
        CorruptCase{"integer_beyond_64_bits", R"({"a": 18446744073709551615, "b": 1})",
                    {{"b", std::int64_t{1}}}}),
    [](const auto& info) { return info.param.name; });

// A list with something besides texts costs neither the file nor the list: it reads as its
// JSON text, for its reader to take apart item by item.
TEST_F(JsonPreferenceStoreTest, AListWithANumberAmongItsTextsReadsAsItsTextAndTheFileWhole) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    writeFile(path(), R"({"a": ["x", 1, "y"], "b": ["y"], "c": 2, "d": [{"e": null}]})");
    JsonPreferenceStore store(path());
    // No side copy was made, so the mixed lists did not make the file count as damaged.
    EXPECT_FALSE(store.keptAsidePath());
    EXPECT_EQ(store.get(QStringLiteral("a")), PreferenceValue(QString(R"(["x",1,"y"])")));
    EXPECT_EQ(store.get(QStringLiteral("b")), PreferenceValue(QStringList{"y"}));
    EXPECT_EQ(store.get(QStringLiteral("c")), PreferenceValue(std::int64_t{2}));
    // Even a list of objects holding null is kept as compact JSON text here, although a null
    // directly under a key makes the file count as damaged.
    EXPECT_EQ(store.get(QStringLiteral("d")), PreferenceValue(QString(R"([{"e":null}])")));
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files).size(), 1);
}

TEST_F(JsonPreferenceStoreTest, AnUnfinishedWriteLeftByAKillIsRemovedAtTheNextOpen) {
    {
        JsonPreferenceStore store(path());
        ASSERT_TRUE(store.set(QStringLiteral("ui.page"), std::int64_t{1}));
    }
    const QDir folder = QFileInfo(path()).absoluteDir();
    // Has the form of a temporary name: the file's own name, a dot and six letters or digits. The
    // lookalikes below miss it by a longer stamp, by three characters and by seven.
    const QString stray = path() + QStringLiteral(".aB3xY9");
    writeFile(stray, "{\"ui.page\": ");
    // Files that only look alike stay.
    const QStringList others{path() + QStringLiteral(".corrupt-20260101T000000000Z"),
                             path() + QStringLiteral(".abc"), path() + QStringLiteral(".aB3xY9z")};
    for (const QString& other : others) writeFile(other, "keep");

    // Opening alone does the cleaning; no write is needed.
    const JsonPreferenceStore store(path());
    EXPECT_FALSE(QFile::exists(stray));
    for (const QString& other : others) EXPECT_TRUE(QFile::exists(other)) << other.toStdString();
    EXPECT_EQ(store.getInt(QStringLiteral("ui.page")), 1);
    EXPECT_FALSE(store.keptAsidePath());
}

TEST_F(JsonPreferenceStoreTest, KeepsAnUnreadableValueBesideTheFile) {
    JsonPreferenceStore store(path());
    ASSERT_TRUE(store.set(QStringLiteral("settings.defaults"), QStringLiteral("{broken")));
    // The key becomes part of a file name, so each slash turns into an underscore and the copy
    // stays in the preference folder.
    const std::optional<QString> kept =
        store.keepAside(QStringLiteral("settings.defaults/../x"), QStringLiteral("{broken"));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->startsWith(path() + QStringLiteral(".settings.defaults_.._x.corrupt-")))
        << kept->toStdString();
    EXPECT_EQ(readFile(*kept), "{broken");

    // A disk that takes nothing keeps nothing, and leaves no empty side file.
    files::testing::failWritesAfter(0, ENOSPC);
    EXPECT_FALSE(store.keepAside(QStringLiteral("settings.defaults"), QStringLiteral("x")));
    // Ends the simulated full disk, which would otherwise go on failing later writes.
    files::testing::failWritesAfter(0, 0);
    // The copy kept above is named after settings.defaults_.._x and does not match this pattern,
    // so zero really means that the failed attempt left nothing.
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath())
                  .entryList({QStringLiteral("*.settings.defaults.corrupt-*")}, QDir::Files | QDir::System)
                  .size(),
              0);
}

/// Plants, at every name "<prefix><UTC stamp to the ms>" of the next `seconds`, a symbolic
/// link to `target`, as someone who can write the folder may; answers how many.
int plantLinksAtStampedNames(const QString& prefix, const QString& target, int seconds) {
    // Read once, so that the names cover consecutive milliseconds without gaps: 10 seconds give
    // 10000 links.
    const QDateTime from = QDateTime::currentDateTimeUtc();
    int planted = 0;
    for (qint64 ms = 0; ms < seconds * 1000LL; ++ms) {
        const QString name =
            prefix + from.addMSecs(ms).toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
        // symlink answers 0 on success, so each link made adds one and a name already taken adds
        // nothing.
        planted += ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()) == 0;
    }
    return planted;
}

// The target has to be an absolute path, because symLinkTarget answers with one.
bool isLinkTo(const QString& path, const QString& target) {
    return QFileInfo(path).isSymLink() && QFileInfo(path).symLinkTarget() == target;
}

// A link planted at the name a side file takes is neither followed nor replaced: the file it
// points at keeps its bytes, the side file goes to a free name of its own, and that name is
// the one answered. The same for the preference file moved aside.
TEST_F(JsonPreferenceStoreTest, ALinkAtASideFileNameIsNeitherFollowedNorReplaced) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("mine.txt"));
    writeFile(target, "my own file");
    QDir().mkpath(QFileInfo(path()).absolutePath());
    const QString sidePrefix = path() + QStringLiteral(".library.rating_overrides.v1.corrupt-");
    const QString movedPrefix = path() + QStringLiteral(".corrupt-");
    // The store names its side files by the current time, so for the next ten seconds the name it
    // tries first is taken by a link. Without a single link the test would prove nothing.
    ASSERT_GT(plantLinksAtStampedNames(sidePrefix, target, 10), 0);
    ASSERT_GT(plantLinksAtStampedNames(movedPrefix, target, 10), 0);
    {
        JsonPreferenceStore store(path());
        const std::optional<QString> kept = store.keepAside(
            QStringLiteral("library.rating_overrides.v1"), QStringLiteral("{\"t1\" 5}"));
        ASSERT_TRUE(kept);
        EXPECT_FALSE(QFileInfo(*kept).isSymLink()) << kept->toStdString();
        EXPECT_TRUE(kept->startsWith(sidePrefix)) << kept->toStdString();
        EXPECT_EQ(readFile(*kept), "{\"t1\" 5}");
    }
    // Cut after the key b, so opening moves the file aside and recovers a alone.
    writeFile(path(), R"({"a": 1, "b": )");
    JsonPreferenceStore reopened(path());
    ASSERT_TRUE(reopened.keptAsidePath());
    EXPECT_FALSE(QFileInfo(*reopened.keptAsidePath()).isSymLink());
    EXPECT_EQ(readFile(*reopened.keptAsidePath()), R"({"a": 1, "b": )");
    EXPECT_EQ(reopened.getInt(QStringLiteral("a")), 1);

    EXPECT_EQ(readFile(target), "my own file");
    for (const QString& prefix : {sidePrefix, movedPrefix}) {
        // Not an existing file: QFileInfo merely splits the prefix into its folder and the start
        // of the name.
        const QFileInfo side(prefix);
        for (const QFileInfo& entry : side.dir().entryInfoList({side.fileName() + u'*'}, QDir::Files | QDir::System)) {
            // Passes over the real side files; every link that is left must still point at the
            // target, which shows that none was replaced.
            if (entry.filePath() == *reopened.keptAsidePath() || !entry.isSymLink()) continue;
            EXPECT_TRUE(isLinkTo(entry.filePath(), target)) << entry.filePath().toStdString();
        }
    }
}

// Answers 0 if the file is missing, which equals none of the tested modes, so a missing file fails
// the comparison. The mask strips the file type and leaves the permission bits.
unsigned modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_mode & 0777;
}

// What the store copies or puts in place of the user's preference file is as private as it:
// a side file, the file moved aside and the new file written in its place all keep its mode,
// whatever the umask would give a new file.
class PreferenceFileModeTest : public JsonPreferenceStoreTest,
                               public ::testing::WithParamInterface<unsigned> {};

TEST_P(PreferenceFileModeTest, FilesMadeFromThePreferenceFileKeepItsMode) {
    const unsigned mode = GetParam();
    // With this umask a new file would normally get 0644. The 0600 and 0640 cases therefore fail
    // unless the store carries the mode over on purpose.
    const mode_t umaskBefore = ::umask(022);
    QDir().mkpath(QFileInfo(path()).absolutePath());
    writeFile(path(), R"({"a": 1, "library.rating_overrides.v1": "{\"t1\" 5}"})");
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), mode), 0);
    {
        JsonPreferenceStore store(path());
        const std::optional<QString> kept = store.keepAside(
            QStringLiteral("library.rating_overrides.v1"), QStringLiteral("{\"t1\" 5}"));
        ASSERT_TRUE(kept);
        EXPECT_EQ(modeOf(*kept), mode) << kept->toStdString();
        // A rewrite puts a new file in the place of the old one, so the mode has to be copied and
        // does not simply stay.
        ASSERT_TRUE(store.set(QStringLiteral("b"), std::int64_t{2}));
        EXPECT_EQ(modeOf(path()), mode) << "a rewrite";
    }
    // Cut short: moved aside, what still reads written at once to a new file.
    writeFile(path(), R"({"a": 1, "b": 2, "c": )");
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), mode), 0);
    JsonPreferenceStore reopened(path());
    ASSERT_TRUE(reopened.keptAsidePath());
    EXPECT_EQ(modeOf(*reopened.keptAsidePath()), mode);
    ASSERT_TRUE(QFile::exists(path()));
    EXPECT_EQ(modeOf(path()), mode) << "the new preference file";
    EXPECT_EQ(reopened.getInt(QStringLiteral("b")), 2);
    const std::optional<QString> kept =
        reopened.keepAside(QStringLiteral("settings.defaults"), QStringLiteral("{broken"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(modeOf(*kept), mode);
    ::umask(umaskBefore);
}

INSTANTIATE_TEST_SUITE_P(Modes, PreferenceFileModeTest, ::testing::Values(0600u, 0640u, 0644u));

TEST_F(JsonPreferenceStoreTest, CommitRewritesTheFileOnceForSeveralChanges) {
    int writes = 0;
    // Counts the calls and then hands over to the real writer, so the file on disk is written as
    // usual.
    JsonPreferenceStore store(
        path(), [&](const QString& file, const QByteArray& bytes, QString& error) {
            ++writes;
            return JsonPreferenceStore::atomicFileWriter()(file, bytes, error);
        });
    ASSERT_TRUE(store.set(QStringLiteral("gone"), true));
    // The set above wrote the file too; counting starts again for the commit alone.
    writes = 0;
    // Changes apply in the order given and nullopt removes a key: a becomes "x", gone disappears,
    // a becomes 2, and one write stores the outcome.
    EXPECT_TRUE(store.commit({{QStringLiteral("a"), QString("x")},
                              {QStringLiteral("gone"), std::nullopt},
                              {QStringLiteral("a"), std::int64_t{2}}}));
    EXPECT_EQ(writes, 1);
    JsonPreferenceStore fresh(path());
    EXPECT_EQ(fresh.keys(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(fresh.getInt(QStringLiteral("a")), 2) << "a later change of a key wins";
}

TEST_F(JsonPreferenceStoreTest, RefusedCommitChangesNoKey) {
    bool refuse = false;
    JsonPreferenceStore store(
        path(), [&](const QString& file, const QByteArray& bytes, QString& error) {
            // Refuses without an error text, which the store must also cope with.
            if (refuse) return false;
            return JsonPreferenceStore::atomicFileWriter()(file, bytes, error);
        });
    ASSERT_TRUE(store.set(QStringLiteral("a"), std::int64_t{1}));
    ASSERT_TRUE(store.set(QStringLiteral("b"), std::int64_t{1}));
    refuse = true;
    EXPECT_FALSE(store.commit(
        {{QStringLiteral("a"), std::int64_t{2}}, {QStringLiteral("b"), std::nullopt}}));
    refuse = false;
    // The writer works again, so this refusal comes from checking the values: a = 3 could be
    // stored, but the NaN for c stops both.
    EXPECT_FALSE(
        store.commit({{QStringLiteral("a"), std::int64_t{3}}, {QStringLiteral("c"), std::nan("")}}))
        << "one unstorable value refuses the whole commit";
    // Looks at the live store and at a fresh one read from the file, since a refused commit must
    // leave memory and disk alike untouched.
    for (const PreferenceStore* s :
         {static_cast<const PreferenceStore*>(&store),
          static_cast<const PreferenceStore*>(new JsonPreferenceStore(path()))}) {
        EXPECT_EQ(s->getInt(QStringLiteral("a")), 1);
        EXPECT_EQ(s->getInt(QStringLiteral("b")), 1);
        EXPECT_FALSE(s->contains(QStringLiteral("c")));
        // The first entry is a local object; just the freshly allocated one is deleted.
        if (s != &store) delete s;
    }
}

// With a write thread, `set` and `remove` are seen at once and written by one queued write;
// a commit meanwhile writes them too and keeps a later change of its key; a failed write is
// told with its first key and its values stay until a later write takes them.
TEST_F(JsonPreferenceStoreTest, WritesBehindItsCallersOnceForEveryChangeQueued) {
    int writes = 0;
    bool refuse = false;
    JsonPreferenceStore store(
        path(), [&](const QString& file, const QByteArray& bytes, QString& error) {
            ++writes;
            if (refuse) return false;
            return JsonPreferenceStore::atomicFileWriter()(file, bytes, error);
        });
    // Stored before writeBehind is switched on, so it is in the file already and its later removal
    // can be seen to lag.
    ASSERT_TRUE(store.set(QStringLiteral("old"), true));
    std::vector<std::function<void()>> queued;
    QStringList failed;
    // The test keeps the posted tasks instead of running them on a thread, so it decides when a
    // write happens and can look at the state in between.
    store.writeBehind({.post = [&](std::function<void()> task) { queued.push_back(task); },
                       .failed = [&](const QString& key) { failed.append(key); }});
    const auto runQueued = [&] {
        // The queue is emptied before the tasks run, so a task that posts another one does not
        // change the list being walked.
        for (auto tasks = std::exchange(queued, {}); auto& task : tasks) task();
    };

    writes = 0;
    EXPECT_TRUE(store.set(QStringLiteral("a"), std::int64_t{1}));
    EXPECT_TRUE(store.set(QStringLiteral("a"), std::int64_t{2}));
    EXPECT_TRUE(store.remove(QStringLiteral("old")));
    EXPECT_EQ(store.getInt(QStringLiteral("a")), 2);
    EXPECT_FALSE(store.contains(QStringLiteral("old")));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(queued.size(), 1u) << "repeated changes share one queued write";
    // A fresh store reads the disk, which still has the old key while the live store no longer
    // shows it.
    EXPECT_TRUE(JsonPreferenceStore(path()).contains(QStringLiteral("old")));
    runQueued();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(JsonPreferenceStore(path()).keys(), QStringList{QStringLiteral("a")});

    // A commit writes what was changed behind the file before it; the queued write then has
    // nothing left to write.
    EXPECT_TRUE(store.set(QStringLiteral("b"), QString("behind")));
    // A commit writes before it returns, even with writing behind switched on, and takes the
    // waiting b along.
    EXPECT_TRUE(store.commit({{QStringLiteral("c"), true}}));
    writes = 0;
    // The task posted for b is still in the queue and runs here; it has to notice that the commit
    // already did its work.
    runQueued();
    EXPECT_EQ(writes, 0);
    JsonPreferenceStore afterCommit(path());
    EXPECT_EQ(afterCommit.getString(QStringLiteral("b")), QString("behind"));
    EXPECT_EQ(afterCommit.getBool(QStringLiteral("c")), true);

    refuse = true;
    // Answers true because the value was accepted; the failure of the write is known later and
    // reported through the callback.
    EXPECT_TRUE(store.set(QStringLiteral("d"), std::int64_t{4}));
    EXPECT_TRUE(store.set(QStringLiteral("e"), std::int64_t{5}));
    runQueued();
    // Both d and e were in the failed write, yet the callback is told one key, the first.
    EXPECT_EQ(failed, QStringList{QStringLiteral("d")});
    EXPECT_EQ(store.getInt(QStringLiteral("d")), 4) << "the value stays for this run";
    EXPECT_FALSE(JsonPreferenceStore(path()).contains(QStringLiteral("d")));
    refuse = false;
    // The change of f posts a new write, which also carries d and e left over from the failed one.
    EXPECT_TRUE(store.set(QStringLiteral("f"), std::int64_t{6}));
    runQueued();
    JsonPreferenceStore retried(path());
    EXPECT_EQ(retried.getInt(QStringLiteral("d")), 4);
    EXPECT_EQ(retried.getInt(QStringLiteral("e")), 5);
    EXPECT_EQ(retried.getInt(QStringLiteral("f")), 6);
    // Whether a value can be stored at all is checked in the call itself, before anything is
    // queued.
    EXPECT_FALSE(store.set(QStringLiteral("g"), std::nan(""))) << "still refused at once";
}

// The start-up load stores a few flags again as they are; with a large library in the file,
// each rewrite took a quarter of a second of the write thread.
TEST_F(JsonPreferenceStoreTest, AValueStoredAgainAsItIsLeavesTheFileAlone) {
    int writes = 0;
    bool refuse = false;
    JsonPreferenceStore store(
        path(), [&](const QString& file, const QByteArray& bytes, QString& error) {
            ++writes;
            if (refuse) return false;
            return JsonPreferenceStore::atomicFileWriter()(file, bytes, error);
        });
    std::vector<std::function<void()>> queued;
    store.writeBehind({.post = [&](std::function<void()> task) { queued.push_back(task); },
                       .failed = [](const QString&) {}});
    const auto runQueued = [&] {
        for (auto tasks = std::exchange(queued, {}); auto& task : tasks) task();
    };
    ASSERT_TRUE(store.set(QStringLiteral("flag"), true));
    ASSERT_TRUE(store.set(QStringLiteral("name"), QString("kept")));
    runQueued();
    writes = 0;

    EXPECT_TRUE(store.set(QStringLiteral("flag"), true));
    // The value equals the stored one and the removed key does not exist, so the whole batch
    // changes nothing and no task is posted.
    EXPECT_TRUE(store.commitBehind({{QStringLiteral("name"), QString("kept")},
                                    {QStringLiteral("absent"), std::nullopt}}));
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(writes, 0);

    // A changed value is written, and a restated one next to it too.
    EXPECT_TRUE(store.commitBehind({{QStringLiteral("flag"), true},
                                    {QStringLiteral("name"), QString("new")}}));
    runQueued();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(JsonPreferenceStore(path()).getString(QStringLiteral("name")), QString("new"));

    // While the file lags behind a failed write, a restated value still writes, so the file
    // catches up.
    refuse = true;
    EXPECT_TRUE(store.set(QStringLiteral("name"), QString("newer")));
    runQueued();
    refuse = false;
    writes = 0;
    // Memory says "newer" and the file still "new". Comparing flag with memory alone would skip
    // this write and leave the file behind.
    EXPECT_TRUE(store.set(QStringLiteral("flag"), true));
    runQueued();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(JsonPreferenceStore(path()).getString(QStringLiteral("name")), QString("newer"));
}

TEST(InMemoryPreferenceStoreTest, RefusesWritesWhenToldAndKeepsItsValues) {
    InMemoryPreferenceStore store;
    EXPECT_TRUE(store.set(QStringLiteral("a"), std::int64_t{1}));
    store.setRefuseWrites(true);
    EXPECT_FALSE(store.set(QStringLiteral("a"), std::int64_t{2}));
    EXPECT_FALSE(store.remove(QStringLiteral("a")));
    EXPECT_EQ(store.getInt(QStringLiteral("a")), 1);
    store.setRefuseWrites(false);
    EXPECT_TRUE(store.remove(QStringLiteral("a")));
    EXPECT_FALSE(store.contains(QStringLiteral("a")));
    // The first set and the last remove: refused writes are not counted.
    EXPECT_EQ(store.writeCount(), 2);
    // A NaN is turned down although writes are allowed again, as in the file-backed store.
    EXPECT_FALSE(store.set(QStringLiteral("nan"), std::nan("")));
    store.setRefuseWrites(true);
    EXPECT_FALSE(store.commit({{QStringLiteral("a"), std::int64_t{3}}}));
    EXPECT_FALSE(store.contains(QStringLiteral("a")));
}

}  // namespace
}  // namespace reelvane::config
