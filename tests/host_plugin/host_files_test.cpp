// The files channel: the share file named at start, and saving through the host's dialog.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "host.h"
#include "host_plugin/host_fixture.h"

namespace reelvane::host {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResponse;
using channels::SaveDialogRequest;
using channels::SaveDialogResult;
using testing::Args;
using testing::HostTest;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

/// A size well past what the application's share decoder reads.
constexpr std::size_t kLimit = 16 * 1024 * 1024;

// Gives each files-channel test a host from `HostTest` and a scratch folder of its own. As a
// member of the derived class, the folder is destroyed, and so emptied, before the base class lets
// go of the registrar and its host.
class FilesTest : public HostTest {
protected:
    // The program's own path goes in front, as in a real argument list, so a test names just what
    // follows it. The host has already been built by the fixture's constructor, so the arguments
    // reach only what the host reads after this call.
    void StartedWith(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "/usr/bin/reelvane_desktop");
        registrar.fakeServices().setProcessArguments(std::move(arguments));
    }
    // Has to come before the call that opens the dialog. One setting can serve several calls: the
    // refused-write test sets it once for a `saveSharedFile` and a `shareReelVane`.
    void DialogAnswers(SaveDialogResult::Status status, std::string path = {},
                       std::string error = {}) {
        registrar.fakeServices().setSaveDialogResult({status, std::move(path), std::move(error)});
    }
    // With no dialog shown this gives a default request, so the caller's comparisons fail with a
    // readable message instead of `back()` being called on an empty vector.
    SaveDialogRequest LastDialog() {
        const auto requests = registrar.fakeServices().saveDialogRequests();
        return requests.empty() ? SaveDialogRequest{} : requests.back();
    }

    // `folder / name` yields a `std::string` for channel arguments and the byte helpers, while
    // `folder.path() / name` yields a `std::filesystem::path` for the filesystem calls; the tests
    // use both forms.
    ScratchFolder folder;
};

// Method names are matched with their case: "listSoundfonts" answers an empty list,
// "ListSoundfonts" is not implemented. `soundfontPath` answers success with a null value, not an
// error, even when it is given a name.
TEST_F(FilesTest, FixedAnswersAndExactNames) {
    EXPECT_EQ(CallFiles("isIOSAppOnMac"), MethodResponse::success(false));
    EXPECT_EQ(CallFiles("listSoundfonts"), MethodResponse::success(EncodableList{}));
    EXPECT_EQ(CallFiles("soundfontPath", Args({{"name", "piano"}})), MethodResponse::success());
    EXPECT_EQ(CallFiles("ListSoundfonts"), MethodResponse::notImplemented());
    EXPECT_EQ(CallFiles("openFile"), MethodResponse::notImplemented());
}

// A share file named at start or opened while the program runs is read off the platform thread
// and reaches the application's handler of the files channel as "reelvaneImportAvailable".
class OpenedFileTest : public FilesTest {
protected:
    // Plays the application's side of the channel: each call coming from the host is recorded with
    // its arguments and answered with success. It has to be in place before a file is opened, or
    // the announcement would find no handler here.
    OpenedFileTest() {
        application.setMethodCallHandler(
            [this](const channels::MethodCall& call,
                   std::unique_ptr<channels::MethodResult> result) {
                // The handler runs while the host's announcement is delivered, whereas `Open` and
                // `Forget` touch the same list from the test's own thread.
                const std::lock_guard lock(mutex);
                received.emplace_back(call.method(), call.arguments());
                result->success();
            });
    }
    /// What `work` answers, run on the platform thread.
    template <class F>
    auto OnPlatformThread(F work) {
        // The promise takes its type from what `work` returns, and `set_value` needs a value, so
        // `work` may not return void; a caller with nothing to tell returns true. Capturing by
        // reference holds because `get()` keeps this frame alive until the task has delivered its
        // value.
        std::promise<decltype(work())> done;
        registrar.runner().postTask([&] { done.set_value(work()); });
        return done.get_future().get();
    }
    /// Opens `paths` on the platform thread in one request, as a second start or a drop hands
    /// them over, and waits until they are read and announced.
    std::vector<std::pair<std::string, EncodableValue>> Open(std::vector<std::string> paths) {
        // The paths are captured by value because the task can outlive this statement. Handing
        // them over in a single task keeps other platform-thread work from coming between two
        // paths of one request.
        registrar.runner().postTask([this, paths] {
            for (const std::string& path : paths) registrar.fakeServices().openFile(path);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The question is itself a task, posted after the one that opens the paths, so with tasks
        // run in order it cannot be answered from the state before the opening. With no paths at
        // all the loop simply waits for files handed over earlier.
        while (OnPlatformThread([this] { return host->openedFileBusy(); })) {
            if (std::chrono::steady_clock::now() > deadline) {
                // An `ASSERT` cannot be used in a function that returns a value, so the failure is
                // recorded and the loop left; the caller still gets what has arrived so far.
                ADD_FAILURE() << "the opened files were not announced within 60 s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The host may stop being busy while an announcement is still queued or being handled, so
        // the queue is drained before the list is read.
        registrar.runner().waitUntilIdle();
        const std::lock_guard lock(mutex);
        // The copy is made while the lock is still held. It holds everything received since the
        // last `Forget`, not just what this call brought about: a second `Open` without a `Forget`
        // returns the earlier announcements again.
        return received;
    }
    // With this overload present, `Open({})` would be ambiguous between an empty string and an
    // empty vector, which is why tests that just wait spell out `std::vector<std::string>{}`.
    std::vector<std::pair<std::string, EncodableValue>> Open(const std::string& path) {
        return Open(std::vector<std::string>{path});
    }
    // The application can tell the three kinds of announcement apart by their keys: this one has
    // "size" and neither "content" nor "error". The size is 64 bits wide because one case is a
    // file of 8 GiB.
    static EncodableValue TooLarge(const std::string& name, std::int64_t size) {
        return EncodableMap{{EncodableValue("name"), EncodableValue(name)},
                            {EncodableValue("size"), EncodableValue(size)}};
    }
    // For content that is valid UTF-8, which is expected as a string; other content arrives as a
    // list of bytes and is spelled out in the test that covers it.
    static EncodableValue Offered(const std::string& name, const std::string& content) {
        return EncodableMap{{EncodableValue("name"), EncodableValue(name)},
                            {EncodableValue("content"), EncodableValue(content)}};
    }
    // The path is the one handed to the host, unresolved: for a symbolic link it names the link
    // and not its target.
    static EncodableValue Unread(const std::string& name, const std::string& path,
                                 const std::string& error) {
        return EncodableMap{{EncodableValue("name"), EncodableValue(name)},
                            {EncodableValue("path"), EncodableValue(path)},
                            {EncodableValue("error"), EncodableValue(error)}};
    }
    /// The announcements' arguments alone.
    static std::vector<EncodableValue> Arguments(
        const std::vector<std::pair<std::string, EncodableValue>>& announced) {
        std::vector<EncodableValue> arguments;
        for (const auto& [method, value] : announced) {
            // `EXPECT` rather than `ASSERT`, since this function returns a value; a wrong method
            // name is reported and the arguments are still compared.
            EXPECT_EQ(method, "reelvaneImportAvailable");
            arguments.push_back(value);
        }
        return arguments;
    }
    // The list grows across calls to `Open`, so a test with several cases clears it before each
    // one to compare that case's announcements alone.
    void Forget() {
        const std::lock_guard lock(mutex);
        received.clear();
    }

    // Shares the messenger and channel name with the fixture's `filesChannel` but takes the
    // receiving role of the application. Calls made by the host therefore land in this fixture's
    // handler, while `CallFiles` still reaches the host.
    channels::MethodChannel application{registrar.messenger(), kFilesChannelName,
                                        channels::MethodChannel::Receiver::application};
    // Guards `received`.
    std::mutex mutex;
    // Method name and arguments of each announcement, in the order of arrival.
    std::vector<std::pair<std::string, EncodableValue>> received;
};

// The mixed-case ending shows that the extension is matched without regard to case, and that the
// name is announced in its own spelling rather than lowered.
TEST_F(OpenedFileTest, AShareFileIsAnnouncedWithItsNameAndContent) {
    WriteBytes(folder / "Reels.ReelVane", "{\"v\": 1}");
    const auto announced = Open(folder / "Reels.ReelVane");
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].first, "reelvaneImportAvailable");
    EXPECT_EQ(announced[0].second,
              EncodableValue(EncodableMap{{EncodableValue("name"), EncodableValue("Reels.ReelVane")},
                                          {EncodableValue("content"), EncodableValue("{\"v\": 1}")}}));
    // The files channel still answers the application's own calls.
    EXPECT_EQ(CallFiles("isIOSAppOnMac"), MethodResponse::success(false));
}

/// Reports the reads and opens of the files it watches (the kernel's file events).
class FileEvents {
public:
    // Without `IN_NONBLOCK` the read in `Any` would wait for an event when there is none, and the
    // absence of events is just what the tests want to prove. Should the creation fail, the
    // descriptor is negative and the first `Watch` reports it.
    FileEvents() : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FileEvents() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    // A copy would close the same descriptor a second time.
    FileEvents(const FileEvents&) = delete;
    FileEvents& operator=(const FileEvents&) = delete;
    // The path must exist already, so tests create the file first and watch it afterwards. A
    // failed assertion leaves this function but not the calling test.
    void Watch(const std::string& path, std::uint32_t events) {
        ASSERT_GE(::inotify_add_watch(descriptor_, path.c_str(), events), 0) << path;
    }
    /// Whether any watched file had an event since it was watched.
    bool Any() const {
        // The kernel writes whole `inotify_event` records, hence the alignment. With nothing
        // pending the read returns -1, so a positive count means at least one event. Reading also
        // consumes events, so a later call tells just of newer ones.
        alignas(inotify_event) char buffer[4096];
        return ::read(descriptor_, buffer, sizeof buffer) > 0;
    }

private:
    int descriptor_;
};

/// A file of `size` bytes, all zero (valid UTF-8), that takes no room on the disk.
void WriteSparse(const std::string& path, off_t size) {
    // Extending the emptied file with `ftruncate` leaves a hole that reads as zeros, which makes
    // even an 8 GiB case quick to create.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0) << path;
    // `EXPECT` rather than `ASSERT`, so that the descriptor is closed even if the size cannot be
    // set.
    EXPECT_EQ(::ftruncate(file, size), 0) << path;
    ::close(file);
}

// A share file that cannot be read is announced all the same, with its name, its whole path and
// why, so that the user hears of it; a FIFO or a device is never opened (a FIFO would block the
// read, a device may act on its opening). A path that is not a share file is not announced.
TEST_F(OpenedFileTest, AShareFileThatCannotBeReadIsAnnouncedWithItsReason) {
    std::filesystem::create_directory(folder.path() / "sets.reelvane");
    WriteBytes(folder / "notes.txt", "text");
    ASSERT_EQ(::mkfifo((folder / "pipe.reelvane").c_str(), 0600), 0);
    // The link is followed when the kind of file is decided: its target is a character device, so
    // the expected reason is "not_a_file" although the link itself has a share file's name.
    std::filesystem::create_symlink("/dev/zero", folder.path() / "device.reelvane");
    // A link to itself exists but cannot be resolved, which is neither a missing file nor one of
    // the wrong kind; it stands for the remaining reason, "unreadable".
    std::filesystem::create_symlink(folder.path() / "loop.reelvane",
                                    folder.path() / "loop.reelvane");
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {folder / "sets.reelvane", "not_a_file"},
        {folder / "pipe.reelvane", "not_a_file"},
        {folder / "device.reelvane", "not_a_file"},
        {folder / "gone.reelvane", "missing"},
        {"/nonexistent/x.reelvane", "missing"},
        {folder / "loop.reelvane", "unreadable"},
    };
    FileEvents events;
    // `IN_OPEN` and not `IN_ACCESS`, because opening the FIFO is already the thing to rule out.
    // The watch starts after `mkfifo` and before the first case.
    events.Watch(folder / "pipe.reelvane", IN_OPEN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Forget();
        EXPECT_EQ(Arguments(Open(c.path)),
                  std::vector<EncodableValue>{
                      Unread(std::filesystem::path(c.path).filename().string(), c.path, c.error)});
    }
    EXPECT_FALSE(events.Any()) << "the FIFO was opened";
    // The last case left its announcement in the list, which would make the check for an empty one
    // fail.
    Forget();
    EXPECT_TRUE(Open(folder / "notes.txt").empty());
}

// A name that is not UTF-8 is told readably, the file read all the same.
TEST_F(OpenedFileTest, AShareFileWhoseNameIsNotUtf8IsStillOffered) {
    // The byte 0xE9 opens a three-byte UTF-8 sequence, but a dot follows it, so the name is
    // malformed. The announced name has the replacement character U+FFFD, bytes EF BF BD, in its
    // place, while the file is still found under its original bytes.
    WriteBytes(folder / "caf\xe9.reelvane", "{}");
    EXPECT_EQ(Arguments(Open(folder / "caf\xe9.reelvane")),
              std::vector<EncodableValue>{Offered("caf\xEF\xBF\xBD.reelvane", "{}")});
}

// Every share file of one request is offered, in the order named: one that cannot be read is
// told in its place and takes none of the others with it, and one too large for the decoder is
// announced by its size without a byte of it read. A path of another kind does not count.
TEST_F(OpenedFileTest, EveryShareFileOfOneRequestIsAnnouncedInTheOrderNamed) {
    FileEvents events;
    std::vector<std::string> paths;
    paths.push_back(folder / "First.reelvane");
    WriteBytes(paths.back(), "{\"v\": 1}");
    paths.push_back(folder / "gone.reelvane");
    paths.push_back(folder / "big.reelvane");
    // At 16 MiB less one byte, or 16,777,215, the file is over the decoder's 5 MiB. It is written
    // before the watch begins, so that just what happens afterwards can be reported.
    WriteSparse(paths.back(), static_cast<off_t>(kLimit - 1));
    events.Watch(paths.back(), IN_ACCESS);
    // Placed in the middle on purpose: five paths go in and four announcements come out, with
    // "Last.reelvane" directly after the large file.
    paths.push_back(folder / "notes.txt");
    WriteBytes(paths.back(), "text");
    paths.push_back(folder / "Last.reelvane");
    WriteBytes(paths.back(), "{\"v\": 2}");
    EXPECT_EQ(Arguments(Open(paths)),
              (std::vector<EncodableValue>{
                  Offered("First.reelvane", "{\"v\": 1}"),
                  Unread("gone.reelvane", folder / "gone.reelvane", "missing"),
                  TooLarge("big.reelvane", static_cast<std::int64_t>(kLimit - 1)),
                  Offered("Last.reelvane", "{\"v\": 2}")}));
    EXPECT_FALSE(events.Any()) << "the large file was read";
}

// The share files the program was started with go the same way, in the order named, once:
// the start's own call answers none of them itself.
TEST_F(OpenedFileTest, TheShareFilesOfTheStartAreAnnouncedInTurnOnce) {
    std::filesystem::create_directories(folder.path() / "My Sets");
    WriteBytes(folder / "a.reelvane", "first");
    WriteBytes(folder / "My Sets/b.REELVANE", "{\"sets\": [\"Reel ✓\"]}");
    ASSERT_EQ(::mkfifo((folder / "pipe.reelvane").c_str(), 0600), 0);
    // Six arguments give four announcements. The option is no share file, and neither is
    // ".reelvane", which has an extension but no name before it. That file does not exist either,
    // yet unlike "gone.reelvane" it is not reported as missing, so it is its name that rules it
    // out.
    StartedWith({folder / "a.reelvane", "--verbose", folder / "gone.reelvane",
                 folder / ".reelvane", folder / "pipe.reelvane", folder / "My Sets/b.REELVANE"});
    // The null answer does not mean that nothing was found: the files named at the start are read
    // afterwards and arrive as announcements, which the `Open` with no paths below waits for.
    EXPECT_EQ(CallFiles("takePendingReelVaneImport"), MethodResponse::success());
    EXPECT_EQ(Arguments(Open(std::vector<std::string>{})),
              (std::vector<EncodableValue>{
                  Offered("a.reelvane", "first"),
                  Unread("gone.reelvane", folder / "gone.reelvane", "missing"),
                  Unread("pipe.reelvane", folder / "pipe.reelvane", "not_a_file"),
                  Offered("b.REELVANE", "{\"sets\": [\"Reel ✓\"]}")}));
    EXPECT_EQ(CallFiles("takePendingReelVaneImport"), MethodResponse::success());
    // The list was not cleared in between, so four means that the second call added nothing; a
    // repeated announcement would have made it eight.
    EXPECT_EQ(Open(std::vector<std::string>{}).size(), 4u);
}

// A file longer than the application's decoder reads is announced by its size alone, without
// a byte of it read; one of exactly that length is offered whole.
TEST_F(OpenedFileTest, AFileTooLargeForTheDecoderIsAnnouncedUnreadByItsSize) {
    // 5,242,880 bytes, and the limit is inclusive: a file of exactly this size is offered with its
    // content, and one of 5,242,881 is announced by its size.
    constexpr std::int64_t kDecoderLimit = 5 * 1024 * 1024;
    const struct {
        const char* name;
        std::int64_t size;
        bool offered;
    } cases[] = {
        {"limit.reelvane", kDecoderLimit, true},
        {"one-more.reelvane", kDecoderLimit + 1, false},
        {"start-limit.reelvane", static_cast<std::int64_t>(kLimit) - 1, false},
        {"huge.reelvane", std::int64_t{8} * 1024 * 1024 * 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::lock_guard lock(mutex);
            received.clear();
        }
        const std::string path = folder / c.name;
        WriteSparse(path, static_cast<off_t>(c.size));
        // A fresh watcher for each case, so that the reading of the file at the limit, which is
        // expected, cannot count against the larger ones.
        FileEvents events;
        events.Watch(path, IN_ACCESS);
        const auto announced = Open(path);
        ASSERT_EQ(announced.size(), 1u);
        // Zeros are valid UTF-8, so the content at the limit comes as a string of 5,242,880 NUL
        // characters and not as a list of bytes. Reading is necessary here, so the events are
        // checked in the other branch alone.
        if (c.offered) {
            EXPECT_EQ(announced[0].second,
                      Offered(c.name, std::string(static_cast<std::size_t>(c.size), '\0')));
        } else {
            EXPECT_EQ(announced[0].second, TooLarge(c.name, c.size));
            EXPECT_FALSE(events.Any()) << "the file was read";
        }
        std::filesystem::remove(path);
    }
}

// The platform thread only notes the path: the file is read afterwards, elsewhere, and its
// announcement comes later from the platform thread. A host that goes meanwhile announces
// nothing.
TEST_F(OpenedFileTest, TheFileIsReadOffThePlatformThreadAndAnnouncedLater) {
    WriteBytes(folder / "a.reelvane", "{}");
    // The check runs inside the same task as the opening. While the task holds the platform thread
    // no later announcement can be delivered, so the outcome does not depend on how fast the file
    // is read.
    const bool announcedAtOnce = OnPlatformThread([this, path = folder / "a.reelvane"] {
        registrar.fakeServices().openFile(path);
        const std::lock_guard lock(mutex);
        // True in either of two wrong cases: the announcement came within `openFile` itself, or
        // the host does not consider itself busy although a file is still to be announced.
        return !received.empty() || !host->openedFileBusy();
    });
    EXPECT_FALSE(announcedAtOnce);
    const auto announced = Open(std::vector<std::string>{});
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].second, Offered("a.reelvane", "{}"));

    // Opening and destroying share one task, so the announcement cannot slip in between them. The
    // returned true is there because `OnPlatformThread` needs a value.
    OnPlatformThread([this, path = folder / "a.reelvane"] {
        registrar.fakeServices().openFile(path);
        registrar.destroyPlugins();
        return true;
    });
    // `Open` cannot be used for this wait: it asks `host`, which no longer points to a living
    // plugin.
    registrar.runner().waitUntilIdle();
    const std::lock_guard lock(mutex);
    // The one entry is from the first half of the test; the second opening must add none.
    EXPECT_EQ(received.size(), 1u);
}

// A trailing 0xE9 is an unfinished UTF-8 sequence. Unlike a malformed name, malformed content is
// not repaired with replacement characters: it is handed over byte for byte in another value type.
TEST_F(OpenedFileTest, AShareFileThatIsNotUtf8IsAnnouncedWithItsBytes) {
    WriteBytes(folder / "latin.reelvane", "caf\xe9");
    const auto announced = Open(folder / "latin.reelvane");
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].second,
              EncodableValue(EncodableMap{
                  {EncodableValue("name"), EncodableValue("latin.reelvane")},
                  {EncodableValue("content"),
                   EncodableValue(std::vector<std::uint8_t>{'c', 'a', 'f', 0xe9})}}));
}

// False tells the caller that nobody took the path, so no handler of the destroyed host may be
// left registered with the services.
TEST_F(OpenedFileTest, TheHandlerGoesWithThePlugin) {
    registrar.destroyPlugins();
    EXPECT_FALSE(registrar.fakeServices().openFile("/tmp/a.reelvane"));
}

TEST_F(FilesTest, NoShareFileArgumentAnswersNull) {
    WriteBytes(folder / "a.txt", "text");
    StartedWith({folder / "a.txt"});
    EXPECT_EQ(CallFiles("takePendingReelVaneImport"), MethodResponse::success());
}

TEST_F(FilesTest, SaveSharedFileProposesTheBareNameInDownloadsAndCopies) {
    WriteBytes(folder / "export-1.mp3", "mp3 bytes");
    std::filesystem::create_directory(folder.path() / "Downloads");
    registrar.fakeServices().setDownloadsFolder(folder / "Downloads");
    // A file is already there, so the save has to replace its content and not merely create a new
    // file.
    const std::string destination = folder / "Downloads/Set 1.mp3";
    WriteBytes(destination, "an older file");
    DialogAnswers(SaveDialogResult::Status::Chosen, destination);
    // The filename carries folders that must not reach the dialog: "x/y/Set 1.mp3" is proposed as
    // "Set 1.mp3". The answer is the path chosen in the dialog.
    EXPECT_EQ(CallFiles("saveSharedFile", Args({{"sourcePath", folder / "export-1.mp3"},
                                                {"filename", "x/y/Set 1.mp3"}})),
              MethodResponse::success(destination));
    const SaveDialogRequest request = LastDialog();
    EXPECT_EQ(request.suggestedName, "Set 1.mp3");
    EXPECT_EQ(request.initialFolder, folder / "Downloads");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description, "MP3 audio (*.mp3)");
    EXPECT_EQ(request.filters[0].pattern, "*.mp3");
    EXPECT_EQ(request.filters[1].description, "All files");
    EXPECT_EQ(request.filters[1].pattern, "*");
    EXPECT_EQ(request.defaultExtension, "mp3");
    EXPECT_TRUE(request.confirmOverwrite);
    EXPECT_EQ(ReadBytes(destination), "mp3 bytes");
    EXPECT_EQ(ReadBytes(folder / "export-1.mp3"), "mp3 bytes") << "the source stays";
    // Lists the top level of the scratch folder, where a leftover beside the source would show.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Downloads", "export-1.mp3"}));
}

// `source` serves both as the file created and as the proposed filename. `extension` is the
// expected lower-case ending with its dot. `name` becomes part of the test's name, so it is kept
// to letters and digits.
struct ExportFormatCase {
    std::string name;
    std::string source;
    std::string filter;
    std::string pattern;
    std::string extension;
};
// Found by GoogleTest through argument-dependent lookup, so that a failing case is printed by its
// name and not as the raw bytes of the struct.
void PrintTo(const ExportFormatCase& c, std::ostream* os) { *os << c.name; }

class SaveSharedFileFormat : public FilesTest,
                             public ::testing::WithParamInterface<ExportFormatCase> {};

// Every format the export sheet offers reaches the dialog with its own filter and extension.
TEST_P(SaveSharedFileFormat, ShowsItsOwnFilterAndSavesTheCopy) {
    const ExportFormatCase& c = GetParam();
    WriteBytes(folder / c.source, "export bytes");
    const std::string destination = folder / ("saved" + c.extension);
    DialogAnswers(SaveDialogResult::Status::Chosen, destination);
    EXPECT_EQ(CallFiles("saveSharedFile",
                        Args({{"sourcePath", folder / c.source}, {"filename", c.source}})),
              MethodResponse::success(destination));
    const SaveDialogRequest request = LastDialog();
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description, c.filter);
    EXPECT_EQ(request.filters[0].pattern, c.pattern);
    // The dialog takes the extension without a dot, so one is put in front here: "score.PDF" has
    // to give "pdf", which compares equal to ".pdf".
    EXPECT_EQ("." + request.defaultExtension, c.extension);
    EXPECT_EQ(request.suggestedName, c.source);
    EXPECT_EQ(ReadBytes(destination), "export bytes");
}

INSTANTIATE_TEST_SUITE_P(
    Files, SaveSharedFileFormat,
    ::testing::Values(
        ExportFormatCase{"Mp3", "Set 1.mp3", "MP3 audio (*.mp3)", "*.mp3", ".mp3"},
        ExportFormatCase{"PdfInCapitals", "score.PDF", "PDF score (*.pdf)", "*.pdf", ".pdf"},
        ExportFormatCase{"AbcZipOfASet", "Reels.zip", "ABC archive (*.zip)", "*.zip", ".zip"},
        ExportFormatCase{"AbcOfATune", "The Kesh.abc", "ABC notation (*.abc)", "*.abc", ".abc"}),
    [](const auto& info) { return info.param.name; });

// The cases are built before a test has its scratch folder, so paths inside it are written as
// markers that the test replaces. Besides "SOURCE", a dialog path starting with "in:" is relative
// to that folder.
struct SaveFailureCase {
    std::string name;
    std::string source;       // created in the scratch folder unless it starts with "missing"
    SaveDialogResult dialog;  // a path "SOURCE" means the source itself
    std::string message;
};
void PrintTo(const SaveFailureCase& c, std::ostream* os) { *os << c.name; }

class SaveSharedFileFailure : public FilesTest,
                              public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SaveSharedFileFailure, AnswersSaveFailedAndKeepsTheSource) {
    const SaveFailureCase& c = GetParam();
    const std::string source = folder / c.source;
    // `rfind` with position 0 looks at the start of the string alone, so this asks whether the
    // name begins with "missing".
    if (c.source.rfind("missing", 0) != 0) WriteBytes(source, "take");
    SaveDialogResult dialog = c.dialog;
    if (dialog.path == "SOURCE") dialog.path = source;
    // For example, "in:gone/a.mp3" loses its first three characters and becomes "gone/a.mp3" in
    // the scratch folder, whose parent folder does not exist.
    if (dialog.path.rfind("in:", 0) == 0) dialog.path = folder / dialog.path.substr(3);
    registrar.fakeServices().setSaveDialogResult(dialog);
    // The proposed filename ends in ".mp3" in every case, so the refusal of "take.WAV" shows that
    // the format is judged by the source and not by the name proposed.
    EXPECT_EQ(CallFiles("saveSharedFile", Args({{"sourcePath", source}, {"filename", "a.mp3"}})),
              MethodResponse::error("save_failed", c.message));
    // The source must be the sole entry left, which also rules out a temporary file remaining
    // after the failure.
    if (c.source.rfind("missing", 0) != 0) {
        EXPECT_EQ(folder.Names(), std::vector<std::string>{c.source});
        EXPECT_EQ(ReadBytes(source), "take");
    }
}

using Status = SaveDialogResult::Status;
INSTANTIATE_TEST_SUITE_P(
    Files, SaveSharedFileFailure,
    ::testing::Values(SaveFailureCase{"Wav", "take.WAV", {}, "Unsupported export format"},
                      SaveFailureCase{
                          "MissingSource", "missing.mp3", {}, "Export source is unavailable"},
                      SaveFailureCase{"DialogFailed",
                                      "take.mp3",
                                      {Status::Failed, "", "no portal"},
                                      "Save dialog failed: no portal"},
                      SaveFailureCase{"PickedTheSource",
                                      "take.mp3",
                                      {Status::Chosen, "SOURCE", ""},
                                      "Choose a location outside the temporary export file"},
                      SaveFailureCase{"FolderMissing",
                                      "take.mp3",
                                      {Status::Chosen, "in:gone/a.mp3", ""},
                                      "No such file or directory"}),
    [](const auto& info) { return info.param.name; });

// The folder has a supported extension, so being a folder is what makes it unavailable. That is
// found out before the user is asked: no dialog request may have been made.
TEST_F(FilesTest, SaveSharedFileWithAFolderAsSourceIsUnavailable) {
    std::filesystem::create_directory(folder.path() / "take.mp3");
    EXPECT_EQ(CallFiles("saveSharedFile", Args({{"sourcePath", folder / "take.mp3"}})),
              MethodResponse::error("save_failed", "Export source is unavailable"));
    EXPECT_TRUE(registrar.fakeServices().saveDialogRequests().empty());
}

// Differs from `saveSharedFile` in two ways: the filename is proposed with its folder part, and
// success answers null instead of the path. The older file is longer than the new content, so an
// overwrite without truncation would leave a visible tail.
TEST_F(FilesTest, ShareReelVaneWritesTheContentWhereChosen) {
    const std::string destination = folder / "Reels.reelvane";
    WriteBytes(destination, "an older, longer share file");
    DialogAnswers(SaveDialogResult::Status::Chosen, destination);
    EXPECT_EQ(CallFiles("shareReelVane",
                        Args({{"filename", "sets/Reels.reelvane"}, {"content", "{\"v\": 1}"}})),
              MethodResponse::success());
    EXPECT_EQ(ReadBytes(destination), "{\"v\": 1}");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"Reels.reelvane"});
    const SaveDialogRequest request = LastDialog();
    EXPECT_EQ(request.suggestedName, "sets/Reels.reelvane") << "proposed whole";
    EXPECT_TRUE(request.initialFolder.empty());
    EXPECT_EQ(request.filters.at(0).description, "ReelVane (*.reelvane)");
    EXPECT_EQ(request.filters.at(0).pattern, "*.reelvane");
    EXPECT_EQ(request.defaultExtension, "reelvane");
}

// A failed dialog is treated like a cancelled one and its error text is dropped, whereas
// `saveSharedFile` reports it as "Save dialog failed: ...".
TEST_F(FilesTest, ShareReelVaneAnswersNullWhenTheDialogGivesNothing) {
    for (const Status status : {Status::Cancelled, Status::Failed}) {
        DialogAnswers(status, "", "broken");
        EXPECT_EQ(CallFiles("shareReelVane", Args({{"content", "x"}})), MethodResponse::success());
    }
}

// Covers a destination whose parent is missing and one that is itself a folder. Both answer the
// same general message, and neither the missing folder nor any other entry may be created.
TEST_F(FilesTest, ShareReelVaneThatCannotWriteFailsAndLeavesWhatWasThere) {
    std::filesystem::create_directory(folder.path() / "Taken.reelvane");
    for (const std::string& path : {folder / "gone/Set.reelvane", folder / "Taken.reelvane"}) {
        DialogAnswers(SaveDialogResult::Status::Chosen, path);
        EXPECT_EQ(CallFiles("shareReelVane", Args({{"content", "x"}})),
                  MethodResponse::error("save_failed", "Could not save ReelVane file"))
            << path;
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"Taken.reelvane"});
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Taken.reelvane"));
}


// Whatever name the user is offered and keeps, up to the file system's limit, the file is
// saved under it and the folder holds nothing else afterwards.
TEST_F(FilesTest, EveryExportAndShareFileIsSavedUnderANameOfTheLimit) {
    const auto namesIn = [](const std::filesystem::path& path) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        return names;
    };
    for (const std::string extension : {".mp3", ".pdf", ".zip", ".abc", ".reelvane"}) {
        for (const int width : {1, 2, 3, 4}) {
            SCOPED_TRACE(extension + " in characters of " + std::to_string(width) + " bytes");
            // Each extension and width gets a folder of its own, so the listing at the end can be
            // compared with a single name. The source file stays outside it, in the scratch
            // folder.
            const std::filesystem::path saved =
                folder.path() / ("saved" + extension + std::to_string(width));
            std::filesystem::create_directory(saved);
            // For ".reelvane" at width 4, 246 bytes remain before the extension: two ASCII letters
            // and 61 characters of four bytes, 2 + 244 + 9 = 255. At this length, a temporary file
            // named by adding to the chosen name would exceed the limit.
            const std::string name = testing::LongestName(width, extension);
            ASSERT_EQ(name.size(), 255u);
            const std::string chosen = (saved / name).string();
            DialogAnswers(SaveDialogResult::Status::Chosen, chosen);
            if (extension == ".reelvane") {
                EXPECT_EQ(CallFiles("shareReelVane",
                                    Args({{"filename", name}, {"content", "{\"v\": 1}"}})),
                          MethodResponse::success());
                EXPECT_EQ(ReadBytes(chosen), "{\"v\": 1}");
            } else {
                const std::string source = folder / ("source" + extension);
                WriteBytes(source, "export bytes");
                EXPECT_EQ(CallFiles("saveSharedFile",
                                    Args({{"sourcePath", source}, {"filename", name}})),
                          MethodResponse::success(chosen));
                EXPECT_EQ(ReadBytes(chosen), "export bytes");
            }
            EXPECT_EQ(LastDialog().suggestedName, name);
            EXPECT_EQ(namesIn(saved), std::vector<std::string>{name});
        }
    }
}

// A write the file system refuses part-way answers the cause in the words the application
// knows, never the path, and leaves the file that was there (its temporary gone before the
// answer).
TEST_F(FilesTest, AWriteRefusedPartWayAnswersItsCause) {
    struct Cause {
        int number;
        const char* text;
    };
    const Cause causes[] = {{ENOSPC, "No space left on the disk"},
                            {EDQUOT, "Disk quota exceeded"},
                            {EFBIG, "File too large for the file system"},
                            {EACCES, "Location not writable"}};
    const std::string source = folder / "score.pdf";
    // Both contents, 200,000 bytes here and 100,000 for the share file, are longer than the 70,000
    // given to `FailWritesAfter`, so each write gets some way before it is refused.
    WriteBytes(source, std::string(200'000, 'p'));
    const std::string destination = folder / "Saved.pdf";
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.text);
        // Written before the failure is switched on, so that the fixture's own write is not the
        // one refused.
        WriteBytes(destination, "the score saved before");
        DialogAnswers(SaveDialogResult::Status::Chosen, destination);
        testing::FailWritesAfter(70'000, cause.number);
        EXPECT_EQ(CallFiles("saveSharedFile", Args({{"sourcePath", source}, {"filename", "a.pdf"}})),
                  MethodResponse::error("save_failed", cause.text));
        // Uses the same dialog answer as the call before, and so the same destination. These
        // causes are named to the application, unlike the missing folder, for which
        // `shareReelVane` gives its general message.
        EXPECT_EQ(CallFiles("shareReelVane", Args({{"content", std::string(100'000, 's')}})),
                  MethodResponse::error("save_failed", cause.text));
        // Switched off before the checks and the next round, which writes the destination anew.
        testing::FailWritesAfter(0, 0);
        EXPECT_EQ(ReadBytes(destination), "the score saved before");
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Saved.pdf", "score.pdf"}));
    }
}

}  // namespace
}  // namespace reelvane::host
