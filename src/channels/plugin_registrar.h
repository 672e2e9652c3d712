// What the host program gives a plug-in: the messenger, the platform thread and host services.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/binary_messenger.h"
#include "channels/task_runner.h"

namespace reelvane::channels {

/// Something the registrar keeps alive for the life of the program; destroyed through this
/// interface when the registrar goes.
class Plugin {
public:
    virtual ~Plugin() = default;
};

/// One entry of a save dialog's type filter, such as "MP3 audio (*.mp3)" with "*.mp3".
struct SaveDialogFilter {
    std::string description;
    std::string pattern;
};

/// What a save dialog shows. Texts are UTF-8.
struct SaveDialogRequest {
    /// The proposed file name (may carry a folder).
    std::string suggestedName;
    /// The folder the dialog opens in; empty lets the dialog choose.
    std::string initialFolder;
    std::vector<SaveDialogFilter> filters;
    /// Appended (with a dot) when the chosen name has no extension; empty for none.
    std::string defaultExtension;
    /// Ask before replacing an existing file.
    bool confirmOverwrite = true;
};

/// The outcome of a save dialog.
struct SaveDialogResult {
    enum class Status { Chosen, Cancelled, Failed };
    Status status = Status::Cancelled;
    /// The chosen path (UTF-8) when `status` is Chosen.
    std::string path;
    /// What went wrong when `status` is Failed.
    std::string error;
};

/// Services only the host program can provide to a plug-in.
class HostServices {
public:
    virtual ~HostServices() = default;
    /// Shows a modal save dialog over the program's window and waits for the user. Platform
    /// thread only.
    virtual SaveDialogResult showSaveDialog(const SaveDialogRequest& request) = 0;
    /// The program's command-line arguments as UTF-8, the program itself first.
    virtual std::vector<std::string> processArguments() const = 0;
    /// The user's downloads folder, or empty text when there is none.
    virtual std::string downloadsFolder() const = 0;
    /// Keeps the session from going idle (screen saver, display sleep, suspend) while
    /// `inhibited` is true; false releases it. A repeated value changes nothing, so the
    /// program holds at most one inhibit and one false always ends it. Platform thread only.
    virtual void setIdleInhibited(bool inhibited) = 0;

    /// Receives the path (UTF-8) of each file the program is asked to open while it runs.
    using OpenedFileHandler = std::function<void(const std::string& path)>;
    /// Installs what handles files opened while the program runs (named by a second start of
    /// the program or dropped on its window), on the platform thread; an empty handler removes
    /// it, and paths opened without one are dropped.
    virtual void setOpenedFileHandler(OpenedFileHandler handler) = 0;
};

/// The registrar a plug-in's registration entry receives. It is handed across the plug-in
/// boundary, so it is used only through these virtual functions: no RTTI, no exceptions
/// across, no shared static state.
class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual BinaryMessenger& messenger() = 0;
    /// Posts tasks to the platform thread, where channel handlers run.
    virtual TaskRunner& platformTaskRunner() = 0;
    virtual HostServices& hostServices() = 0;
    /// Takes ownership of a plug-in object; plug-ins are destroyed, in reverse order of
    /// adding, before the messenger and the task runner.
    virtual void addPlugin(std::unique_ptr<Plugin> plugin) = 0;
};

}  // namespace reelvane::channels
