// The files channel: the share file the program was started with (handed over once), and
// saving exports and share files where the user picks, through the host's save dialog.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "atomic_file.h"
#include "channel_arguments.h"
#include "channels/standard_message_codec.h"
#include "host.h"

namespace reelvane::host {
namespace {

namespace fs = std::filesystem;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;
using channels::SaveDialogFilter;
using channels::SaveDialogRequest;
using channels::SaveDialogResult;

constexpr const char* kSaveFailedCode = "save_failed";
constexpr const char* kShareFileExtension = ".reelvane";
/// The largest share file offered: the most the application's share decoder reads (5 MiB). A
/// longer file is announced by its size alone, unread, and the application refuses it in its
/// decoder's words.
constexpr std::size_t kMaxOfferedBytes = 5 * 1024 * 1024;
constexpr std::size_t kCopyChunkBytes = 64 * 1024;

/// The extension of `path`'s file name in ASCII lower case ("" for a name like ".reelvane").
std::string LowerExtension(const fs::path& path) {
    std::string extension = path.filename().extension().string();
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

/// `text` with every byte that starts no UTF-8 sequence replaced by U+FFFD: a file's name as
/// the user can read it, whatever its bytes.
std::string LossyUtf8(const std::string& text) {
    if (channels::IsValidUtf8(text)) return text;
    std::string readable;
    for (std::size_t i = 0; i < text.size();) {
        // A sequence's proper beginning is never valid on its own: the first valid length is it.
        std::size_t length = 0;
        for (std::size_t n = 1; n <= 4 && i + n <= text.size() && length == 0; ++n) {
            if (channels::IsValidUtf8(std::string_view(text).substr(i, n))) length = n;
        }
        if (length == 0) {
            readable += "\xEF\xBF\xBD";
            ++i;
        } else {
            readable.append(text, i, length);
            i += length;
        }
    }
    return readable;
}

/// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

/// Opens `path` for reading when it is a regular file (links followed): a FIFO would block or
/// never end, and opening a device may already do something (rewind a tape, reset a line), so
/// anything else is refused before it is opened. Answers -1 with `errno` set otherwise
/// (EINVAL for something that is not a regular file).
int OpenRegularFile(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return -1;
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Non-blocking for the open itself, should a FIFO have taken the file's place meanwhile.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return -1;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

/// Reads up to `limit` bytes; false on a read error.
bool ReadUpTo(int descriptor, std::size_t limit, std::string& bytes) {
    bytes.clear();
    while (bytes.size() < limit) {
        const std::size_t start = bytes.size();
        bytes.resize(std::min(limit, start + kCopyChunkBytes));
        const ssize_t read = ::read(descriptor, bytes.data() + start, bytes.size() - start);
        if (read < 0 && errno == EINTR) {
            bytes.resize(start);
            continue;
        }
        if (read <= 0) {
            bytes.resize(start);
            return read == 0;
        }
        bytes.resize(start + static_cast<std::size_t>(read));
    }
    return true;
}

/// Why a share file could not be read, in the words the application knows: "missing" (no such
/// file, or its folder is gone, as on a drive no longer mounted), "not_a_file" (a folder, a
/// FIFO or a device) or "unreadable" (anything else: no permission, a read error, a link loop).
const char* ReadFailureCode(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "missing";
        case EINVAL:
            return "not_a_file";
        default:
            return "unreadable";
    }
}

/// What the application is told of the share file `path`: {"name", "content"}; {"name", "size"}
/// without reading it when it is longer than `kMaxOfferedBytes` (also when it grew past that
/// while being read); {"name", "path", "error"} with a log line when it is not a regular file or
/// cannot be read (`ReadFailureCode`). A name that is not UTF-8 is told as `LossyUtf8` makes
/// it; content that is not UTF-8 is sent as bytes. Any thread.
EncodableMap OpenedFileAnnouncement(const fs::path& path) {
    std::string fileName = LossyUtf8(path.filename().string());
    const auto refuse = [&path, &fileName](int error) {
        const char* code = ReadFailureCode(error);
        std::fprintf(stderr, "ReelVane open file failed: %s %s\n", path.c_str(), code);
        return EncodableMap{{EncodableValue("name"), EncodableValue(std::move(fileName))},
                            {EncodableValue("path"), EncodableValue(LossyUtf8(path.string()))},
                            {EncodableValue("error"), EncodableValue(code)}};
    };
    const Descriptor file(OpenRegularFile(path));
    if (file.get() < 0) return refuse(errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return refuse(errno);
    const auto tooLarge = [&fileName](std::uint64_t size) {
        return EncodableMap{{EncodableValue("name"), EncodableValue(std::move(fileName))},
                            {EncodableValue("size"),
                             EncodableValue(static_cast<std::int64_t>(size))}};
    };
    if (static_cast<std::uint64_t>(status.st_size) > kMaxOfferedBytes)
        return tooLarge(static_cast<std::uint64_t>(status.st_size));
    std::string content;
    if (!ReadUpTo(file.get(), kMaxOfferedBytes + 1, content)) return refuse(errno);
    if (content.size() > kMaxOfferedBytes) return tooLarge(content.size());
    // Text that is not UTF-8 goes as its bytes, for the share decoder to refuse in its words.
    EncodableValue body = channels::IsValidUtf8(content)
                              ? EncodableValue(std::move(content))
                              : EncodableValue(std::vector<std::uint8_t>(content.begin(),
                                                                         content.end()));
    return EncodableMap{{EncodableValue("name"), EncodableValue(std::move(fileName))},
                        {EncodableValue("content"), std::move(body)}};
}

/// Copies the regular file `source` over `destination` through a new file beside it.
std::error_code CopyReplacing(const fs::path& source, const fs::path& destination) {
    const Descriptor input(OpenRegularFile(source));
    if (input.get() < 0) return {errno, std::generic_category()};
    AtomicFile output;
    if (!output.Create(destination)) return output.error();
    std::vector<char> buffer(kCopyChunkBytes);
    for (;;) {
        const ssize_t read = ::read(input.get(), buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return {errno, std::generic_category()};
        if (read == 0) break;
        if (!output.Write(buffer.data(), static_cast<std::size_t>(read))) return output.error();
    }
    if (!output.Commit(true)) return output.error();
    return {};
}

bool IsRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

/// Whether two paths name one file; a failed look-up counts as different.
bool SameFile(const fs::path& first, const fs::path& second) {
    std::error_code error;
    const bool same = fs::equivalent(first, second, error);
    return !error && same;
}

std::vector<SaveDialogFilter> FiltersFor(const char* description, const char* pattern) {
    return {{description, pattern}, {"All files", "*"}};
}

/// A kind of file the export sheet hands over, known by its source's extension.
struct ExportFileKind {
    const char* extension;  // lower case, with the dot
    const char* description;
    const char* pattern;
};

/// Every format the export sheet offers: the MP3 take, the score PDF, the ABC of a set
/// (zipped) and the ABC of a single tune.
constexpr ExportFileKind kExportFileKinds[] = {
    {".mp3", "MP3 audio (*.mp3)", "*.mp3"},
    {".pdf", "PDF score (*.pdf)", "*.pdf"},
    {".zip", "ABC archive (*.zip)", "*.zip"},
    {".abc", "ABC notation (*.abc)", "*.abc"},
};

const ExportFileKind* ExportFileKindOf(const fs::path& source) {
    const std::string extension = LowerExtension(source);
    for (const ExportFileKind& kind : kExportFileKinds) {
        if (extension == kind.extension) return &kind;
    }
    return nullptr;
}

}  // namespace

void Host::HandleFilesCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    const std::string& name = call.method();
    const EncodableMap& arguments = ArgumentMap(call.arguments());
    if (name == "isIOSAppOnMac") {
        result->success(EncodableValue(false));
    } else if (name == "listSoundfonts") {
        result->success(EncodableValue(EncodableList{}));
    } else if (name == "soundfontPath") {
        result->success();
    } else if (name == "takePendingReelVaneImport") {
        TakePendingReelVaneImport(*result);
    } else if (name == "saveSharedFile") {
        SaveSharedFile(arguments, *result);
    } else if (name == "shareReelVane") {
        ShareReelVane(arguments, *result);
    } else {
        result->notImplemented();
    }
}

void Host::TakePendingReelVaneImport(MethodResult& result) {
    // The share files the program was started with go the way of those handed over later:
    // each is read off the platform thread and announced in the order named, what cannot be
    // read included. The answer itself carries none.
    if (!pendingImportTaken_) {
        pendingImportTaken_ = true;
        const std::vector<std::string> arguments = registrar_.hostServices().processArguments();
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            if (LowerExtension(fs::path(arguments[i])) == kShareFileExtension)
                AnnounceOpenedFile(arguments[i]);
        }
    }
    result.success();
}

void Host::AnnounceOpenedFile(const std::string& path) {
    if (LowerExtension(fs::path(path)) != kShareFileExtension) {
        std::fprintf(stderr, "ReelVane open file failed: %s is not a share file\n", path.c_str());
        return;
    }
    // Every share file is offered in turn, in the order named; the reads start once the
    // request's paths have all arrived.
    openedFilesWaiting_.push_back(path);
    if (openedFileReadPosted_ || openedFileReading_) return;
    openedFileReadPosted_ = true;
    registrar_.platformTaskRunner().postTask([token = std::weak_ptr<Host*>(aliveToken_)] {
        if (const std::shared_ptr<Host*> host = token.lock()) {
            (*host)->openedFileReadPosted_ = false;
            (*host)->StartOpenedFileRead();
        }
    });
}

void Host::StartOpenedFileRead() {
    if (openedFileReading_ || openedFilesWaiting_.empty()) return;
    if (openedFileThread_.joinable()) openedFileThread_.join();
    const fs::path path(std::move(openedFilesWaiting_.front()));
    openedFilesWaiting_.pop_front();
    openedFileReading_ = true;
    openedFileAnnouncement_.reset();
    openedFileThread_ = std::thread([this, path, token = std::weak_ptr<Host*>(aliveToken_),
                                     &runner = registrar_.platformTaskRunner()] {
        try {
            openedFileAnnouncement_ = OpenedFileAnnouncement(path);
        } catch (const std::exception& error) {
            // Out of memory for the content: the file is told as one that could not be read.
            std::fprintf(stderr, "ReelVane open file failed: %s: %s\n", path.c_str(), error.what());
            openedFileAnnouncement_.reset();
            try {
                openedFileAnnouncement_ = EncodableMap{
                    {EncodableValue("name"), EncodableValue(LossyUtf8(path.filename().string()))},
                    {EncodableValue("path"), EncodableValue(LossyUtf8(path.string()))},
                    {EncodableValue("error"), EncodableValue("unreadable")}};
            } catch (const std::exception&) {
            }
        }
        // The host joins this thread before it goes, but the posted task may outlive it.
        runner.postTask([token] {
            if (const std::shared_ptr<Host*> host = token.lock()) (*host)->HandleOpenedFileRead();
        });
    });
}

void Host::HandleOpenedFileRead() {
    if (openedFileThread_.joinable()) openedFileThread_.join();
    openedFileReading_ = false;
    std::optional<EncodableMap> announcement = std::move(openedFileAnnouncement_);
    openedFileAnnouncement_.reset();
    if (announcement) {
        filesChannel_->notifyApplication("reelvaneImportAvailable",
                                         EncodableValue(std::move(*announcement)));
    }
    // The next file named, if any, is read now.
    StartOpenedFileRead();
}

void Host::SaveSharedFile(const EncodableMap& arguments, MethodResult& result) {
    const fs::path source(StringArgument(arguments, "sourcePath"));
    if (source.empty() || !IsRegularFile(source)) {
        result.error(kSaveFailedCode, "Export source is unavailable");
        return;
    }
    const ExportFileKind* kind = ExportFileKindOf(source);
    if (kind == nullptr) {
        result.error(kSaveFailedCode, "Unsupported export format");
        return;
    }
    SaveDialogRequest request;
    request.filters = FiltersFor(kind->description, kind->pattern);
    request.defaultExtension = kind->extension + 1;
    // Only the name is proposed; any folders in it are dropped.
    request.suggestedName = fs::path(StringArgument(arguments, "filename")).filename().string();
    request.initialFolder = registrar_.hostServices().downloadsFolder();
    request.confirmOverwrite = true;
    const SaveDialogResult chosen = registrar_.hostServices().showSaveDialog(request);
    if (chosen.status == SaveDialogResult::Status::Failed) {
        result.error(kSaveFailedCode, "Save dialog failed: " + chosen.error);
        return;
    }
    if (chosen.status != SaveDialogResult::Status::Chosen) {
        result.success();
        return;
    }
    const fs::path destination(chosen.path);
    if (SameFile(source, destination)) {
        result.error(kSaveFailedCode, "Choose a location outside the temporary export file");
        return;
    }
    if (const std::error_code error = CopyReplacing(source, destination)) {
        const char* cause = WriteFailureText(error);
        result.error(kSaveFailedCode, cause != nullptr ? cause : error.message());
        return;
    }
    result.success(EncodableValue(chosen.path));
}

void Host::ShareReelVane(const EncodableMap& arguments, MethodResult& result) {
    SaveDialogRequest request;
    request.suggestedName = StringArgument(arguments, "filename");
    request.filters = FiltersFor("ReelVane (*.reelvane)", "*.reelvane");
    request.defaultExtension = "reelvane";
    request.confirmOverwrite = true;
    const SaveDialogResult chosen = registrar_.hostServices().showSaveDialog(request);
    if (chosen.status != SaveDialogResult::Status::Chosen) {
        result.success();
        return;
    }
    AtomicFile file;
    if (!file.Create(fs::path(chosen.path)) || !file.Write(StringArgument(arguments, "content")) ||
        !file.Commit(true)) {
        // The temporary goes before the answer: a caller that looks at the folder as soon as
        // it hears finds only what was there before.
        const char* cause = file.failureText("Could not save ReelVane file");
        file.Discard();
        result.error(kSaveFailedCode, cause);
        return;
    }
    result.success();
}

}  // namespace reelvane::host
