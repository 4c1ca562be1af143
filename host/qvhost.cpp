// qvhost: opens Kodak Photo CD images through the ZUZEZAVU format module.
//
//   qvhost open FILE.pcd... [-o OUT | -d DIR] [--mode ...] [--resolution ...]
//   qvhost preview FILE.pcd [-o THUMB.png]
//   qvhost about
//
// The module is loaded through win16 and driven through ENTRYPOINT1; the
// host services are those of host/services.h; the image is saved through a
// temporary file that is renamed into place only when complete.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "image.h"
#include "messages.h"
#include "module.h"
#include "options_store.h"
#include "output_file.h"
#include "paths.h"
#include "preview.h"
#include "progress.h"
#include "reader.h"
#include "services.h"
#include "win16/win16_frontend.h"
#include "writers.h"
#include "zuzezavu/results.h"

#ifndef QVHOST_VERSION
#define QVHOST_VERSION "0"
#endif

namespace {

using namespace host;

// ---- Ctrl-C ---------------------------------------------------------------

// Set by SIGINT (and SIGTERM, SIGHUP); the abort test answers yes from then
// on. A second one removes the temporary file and leaves at once.
volatile sig_atomic_t interrupted = 0;
char pendingTemporary[4096];

void OnInterrupt(int) {
    if (interrupted) {
        if (pendingTemporary[0] != '\0')
            unlink(pendingTemporary);
        _exit(kExitCancelled);
    }
    interrupted = 1;
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a dialog waiting for a key wakes up
    sigaction(SIGINT, &action, nullptr);
    // Being told to stop or losing the terminal ends the read the same way.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A closed output pipe makes writes fail instead of ending qvhost in
    // the middle of a read.
    signal(SIGPIPE, SIG_IGN);
}

void SetPendingTemporary(const std::string& path) {
    const size_t n = std::min(path.size(), sizeof pendingTemporary - 1);
    pendingTemporary[n] = '\0';
    std::memcpy(pendingTemporary, path.data(), n);
}

// ---- Output ---------------------------------------------------------------

void Say(int fd, const std::string& line) {
    // One write per line, so that lines of parallel workers never mix.
    const std::string text = line + "\n";
    size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n <= 0)
            return;
        off += static_cast<size_t>(n);
    }
}

void Report(const std::string& line) {
    Say(1, line);
}
void Complain(const std::string& line) {
    Say(2, "qvhost: " + line);
}

bool IsTerminal(int fd) {
    return isatty(fd) != 0;
}

// ---- Dialogs --------------------------------------------------------------

// Passes everything to a real front end, remembers that a dialog opened,
// and ends the dialog (as Escape) once Ctrl-C was pressed.
class WatchingFrontEnd : public win16::FrontEnd {
public:
    explicit WatchingFrontEnd(win16::FrontEnd* inner) : inner_(inner) {}
    void Opened(const win16::DialogView& view) override {
        opened_ = true;
        inner_->Opened(view);
    }
    void Changed(const win16::DialogView& view) override { inner_->Changed(view); }
    void Closed(const win16::DialogView& view) override { inner_->Closed(view); }
    void Sent(const win16::MessageRecord& message) override { inner_->Sent(message); }
    bool NextEvent(const win16::DialogView& view, win16::InputEvent* event) override {
        if (interrupted) {
            *event = win16::Press(win16::Key::Escape);
            return true;
        }
        return inner_->NextEvent(view, event);
    }
    bool opened() const { return opened_; }

private:
    win16::FrontEnd* inner_;
    bool opened_ = false;
};

// Without a terminal: prints the dialog as text and presses Enter.
class PrintingFrontEnd : public win16::FrontEnd {
public:
    void Opened(const win16::DialogView& view) override {
        for (const std::string& line : win16::RenderDialogText(view)) Report(line);
    }
    bool NextEvent(const win16::DialogView&, win16::InputEvent* event) override {
        if (pressed_)
            return false;
        pressed_ = true;
        *event = win16::Press(win16::Key::Enter);
        return true;
    }

private:
    bool pressed_ = false;
};

// The terminal the options dialog and the About box are drawn on.
struct Terminal {
    bool usable = false;
    int input = 0;
    int output = 2;
};

Terminal FindTerminal() {
    Terminal t;
    t.usable = IsTerminal(0) && (IsTerminal(2) || IsTerminal(1));
    t.output = IsTerminal(2) ? 2 : 1;
    return t;
}

// The host's main window: the dialogs' parent.
uint16_t MainWindow() {
    static uint16_t window = 0;
    if (window == 0) {
        const RECT frame{0, 0, 640, 480};
        window = Win16CreateWindow("qvhost", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, &frame);
    }
    return window;
}

// ---- Module ---------------------------------------------------------------

bool LoadTheModule(const CommandLine& line, LoadedModule* module) {
    const std::string path = line.modulePath.empty() ? DefaultModulePath() : line.modulePath;
    std::string error;
    if (!LoadModule(path, module, &error)) {
        Complain(error);
        return false;
    }
    return true;
}

// ---- open -----------------------------------------------------------------

struct OpenSettings {
    const CommandLine* line = nullptr;
    const LoadedModule* module = nullptr;
    std::string configDirectory;
    bool progress = false;  // draw a progress bar on standard error
    bool report = true;     // a line per file on standard output
    bool remember = true;   // save the options of a successful read
};

struct FileResult {
    int status = kExitOk;
    std::optional<ReadOptions> optionsUsed;  // settled by prepare
};

// Converts one file; prints its report or its message.
FileResult ConvertOne(const OpenSettings& settings, const std::string& file,
                      const std::optional<ReadOptions>& options) {
    const CommandLine& line = *settings.line;
    FileResult outcome;
    const OutputFormat format = line.format.value_or(OutputFormat::Tiff);

    // The destination; with -d (or none) its extension may wait for the
    // colour mode.
    const bool named = !line.output.empty();
    const std::string folder = line.directory.empty() ? "." : line.directory;
    auto destinationFor = [&](PixelKind kind) {
        return named ? line.output : JoinPath(folder, StemOf(file) + ExtensionFor(kind, format));
    };
    OutputFile output;
    std::string error;
    const PixelKind guess =
        KindOfChoice(options ? options->colorChoice : static_cast<int16_t>(CHOICE_RGB));
    if (!output.Create(destinationFor(guess), &error)) {
        Complain(file + ": " + error);
        outcome.status = kExitError;
        return outcome;
    }
    SetPendingTemporary(output.temporaryPath());

    ReadRequest request;
    request.path = file;
    request.options = options;
    request.memory = line.memory.value_or(96 << 20);
    request.parentWindow = options ? 0 : MainWindow();
    bool refused = false;
    request.afterPrepare = [&](const FormatParamBlock& block, const ReadOptions&) {
        const PixelKind kind = KindOfMode(block.colorMode).value_or(PixelKind::Rgb);
        const std::string refusal = FormatRefusal(kind, format);
        if (!refusal.empty()) {
            refused = true;
            return refusal;
        }
        output.SetDestination(destinationFor(kind));
        return std::string();
    };

    // The rows go to the file as they become complete.
    request.startWriter = [&](const ImageShape& shape, std::string* why) {
        return StartWriter(shape, format, line.lab, output.fd(), output.destination(), why);
    };

    std::unique_ptr<ProgressBar> bar;
    if (settings.progress)
        bar = std::make_unique<ProgressBar>(2, BaseName(file));
    SetProgressSink([&](int32_t done, int32_t total) {
        if (bar)
            bar->Update(done, total);
    });
    SetAbortTest([] { return interrupted != 0; });

    ReadOutcome read = ReadImage(*settings.module, request);
    if (bar)
        bar->Clear();
    SetProgressSink(nullptr);
    if (read.optionsKnown)
        outcome.optionsUsed = read.options;

    if (interrupted || read.result == RESULT_CANCEL) {
        output.Discard();
        SetPendingTemporary("");
        Complain(file + ": cancelled");
        outcome.status = kExitCancelled;
        return outcome;
    }
    if (!read.ok()) {
        output.Discard();
        SetPendingTemporary("");
        Complain(file + ": " +
                 (read.result != RESULT_OK ? ResultMessage(read.result) : read.hostError));
        if (refused)
            outcome.status = kExitUsage;
        else if (read.result != RESULT_OK)
            outcome.status = ExitStatusFor(read.result);
        else
            outcome.status = kExitError;
        return outcome;
    }

    if (interrupted) {
        output.Discard();
        SetPendingTemporary("");
        Complain(file + ": cancelled");
        outcome.status = kExitCancelled;
        return outcome;
    }
    if (!output.Commit(&error)) {
        output.Discard();
        SetPendingTemporary("");
        Complain(file + ": " + error);
        outcome.status = kExitError;
        return outcome;
    }
    SetPendingTemporary("");

    if (settings.remember && read.optionsKnown) {
        std::string problem;
        if (!SaveRememberedOptions(settings.configDirectory, read.options, &problem))
            Complain("the read options are not remembered: " + problem);
    }
    if (settings.report) {
        std::string what = ColorChoiceName(read.options.colorChoice);
        if (read.shape.kind == PixelKind::Lab)
            what = line.lab == LabEncoding::CieLab ? "CIE L*a*b*" : "ICC L*a*b*";
        Report(file + " -> " + output.destination() + " (" + what + ", " +
               std::to_string(read.shape.columns) + " x " + std::to_string(read.shape.rows) + ", " +
               ResolutionName(read.options.resolution) + ")");
    }
    return outcome;
}

// The options handed in, or none for the dialog. False with the status to
// exit with when neither is possible.
bool SettleOptions(const CommandLine& line, const std::string& configDirectory,
                   const Terminal& terminal, std::optional<ReadOptions>* options, int* status) {
    options->reset();
    if (!line.ask) {
        std::string problem;
        std::optional<ReadOptions> remembered = LoadRememberedOptions(configDirectory, &problem);
        if (!problem.empty())
            Complain(problem);
        if (line.colorChoice || line.resolution) {
            ReadOptions o = remembered.value_or(ReadOptions{CHOICE_RGB, 3});
            if (line.colorChoice)
                o.colorChoice = *line.colorChoice;
            if (line.resolution)
                o.resolution = *line.resolution;
            *options = o;
        } else if (remembered) {
            *options = remembered;
        }
    }
    if (!*options && !terminal.usable) {
        Complain(std::string(line.ask ? "--ask needs a terminal for the options dialog"
                                      : "no read options are remembered and there is no "
                                        "terminal for the options dialog") +
                 ": give --mode gray|rgb|lab and --resolution 1-5");
        *status = kExitUsage;
        return false;
    }
    if (*options && line.format) {
        const std::string refusal =
            FormatRefusal(KindOfChoice((*options)->colorChoice), *line.format);
        if (!refusal.empty()) {
            Complain(refusal);
            *status = kExitUsage;
            return false;
        }
    }
    return true;
}

// -j N: the files from `first` on, in N worker processes. Each worker
// takes the next file index from a shared pipe and reports its status.
int ConvertInWorkers(const OpenSettings& settings, size_t first,
                     const std::optional<ReadOptions>& options, int* converted) {
    const CommandLine& line = *settings.line;
    int work[2], results[2];
    if (pipe(work) != 0 || pipe(results) != 0) {
        Complain(std::string("cannot start workers: ") + std::strerror(errno));
        return kExitError;
    }
    for (size_t i = first; i < line.files.size(); ++i) {
        const uint32_t index = static_cast<uint32_t>(i);
        if (write(work[1], &index, sizeof index) != sizeof index) {
            Complain("cannot hand out the files");
            return kExitError;
        }
    }
    close(work[1]);
    const size_t count = line.files.size() - first;
    const int workers = static_cast<int>(std::min<size_t>(line.jobs, count));
    std::vector<pid_t> children;
    OpenSettings workerSettings = settings;
    workerSettings.progress = false;
    for (int w = 0; w < workers; ++w) {
        const pid_t pid = fork();
        if (pid < 0)
            break;
        if (pid == 0) {
            close(results[0]);
            uint32_t index = 0;
            while (!interrupted && read(work[0], &index, sizeof index) == sizeof index) {
                const FileResult r = ConvertOne(workerSettings, line.files[index], options);
                const int32_t record[2] = {static_cast<int32_t>(index), r.status};
                if (write(results[1], record, sizeof record) != sizeof record)
                    break;
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(work[0]);
    close(results[1]);
    int status = kExitOk;
    size_t reported = 0;
    int32_t record[2];
    bool forwarded = false;
    for (;;) {
        const ssize_t n = read(results[0], record, sizeof record);
        // Ctrl-C reaches the whole process group on a terminal; a SIGINT
        // sent to this process alone is passed on to the workers.
        if (interrupted && !forwarded) {
            for (pid_t pid : children) kill(pid, SIGINT);
            forwarded = true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n != sizeof record)
            break;
        ++reported;
        if (record[1] == kExitOk)
            ++*converted;
        status = CombineStatus(status, record[1]);
    }
    close(results[0]);
    for (pid_t pid : children) {
        int child = 0;
        while (waitpid(pid, &child, 0) < 0 && errno == EINTR) {
        }
    }
    if (children.empty()) {
        Complain(std::string("cannot start workers: ") + std::strerror(errno));
        return kExitError;
    }
    if (reported < count)
        status = CombineStatus(status, interrupted ? kExitCancelled : kExitError);
    return status;
}

int RunOpen(const CommandLine& line) {
    LoadedModule module;
    if (!LoadTheModule(line, &module))
        return kExitError;
    OpenSettings settings;
    settings.line = &line;
    settings.module = &module;
    settings.configDirectory = ConfigDirectory();
    settings.report = !line.quiet;
    settings.progress = !line.quiet && IsTerminal(2);

    const Terminal terminal = FindTerminal();
    std::optional<ReadOptions> options;
    int status = kExitOk;
    if (!SettleOptions(line, settings.configDirectory, terminal, &options, &status)) {
        UnloadModule(&module);
        return status;
    }

    win16::TerminalFrontEnd terminalFrontEnd(terminal.input, terminal.output);
    WatchingFrontEnd watching(&terminalFrontEnd);
    win16::ScopedFrontEnd scope(terminal.usable ? &watching : nullptr);

    int converted = 0;
    size_t next = 0;
    // Files one after another here until the options are settled (the
    // dialog runs on this process's terminal); the rest in workers with -j.
    while (next < line.files.size() && !interrupted) {
        if (line.jobs > 1 && options && line.files.size() - next > 1)
            break;
        const FileResult r = ConvertOne(settings, line.files[next], options);
        ++next;
        status = CombineStatus(status, r.status);
        if (r.status == kExitOk)
            ++converted;
        if (r.status == kExitCancelled)
            break;
        if (!options && r.optionsUsed)
            options = r.optionsUsed;
    }
    if (next < line.files.size() && !interrupted && status != kExitCancelled) {
        status = CombineStatus(status, ConvertInWorkers(settings, next, options, &converted));
    }
    if (interrupted)
        status = kExitCancelled;
    if (line.files.size() > 1 && !line.quiet) {
        Report(std::to_string(converted) + " of " + std::to_string(line.files.size()) +
               " files converted");
    }
    UnloadModule(&module);
    return status;
}

// ---- preview ---------------------------------------------------------------

int RunPreview(const CommandLine& line) {
    LoadedModule module;
    if (!LoadTheModule(line, &module))
        return kExitError;
    const std::string& file = line.files[0];
    if (module.getPreview == nullptr || module.freePreview == nullptr) {
        Complain(module.path + " makes no previews (no GETPREVIEW and FREEPREVIEW exports)");
        UnloadModule(&module);
        return kExitError;
    }
    if (file.size() > 255) {
        Complain(file + ": the path is longer than 255 bytes, the most the module takes");
        UnloadModule(&module);
        return kExitError;
    }
    const OutputFormat format = line.format.value_or(OutputFormat::Png);
    const std::string destination =
        !line.output.empty()
            ? line.output
            : JoinPath(line.directory.empty() ? "." : line.directory,
                       StemOf(file) + "_preview" + ExtensionFor(PixelKind::Rgb, format));
    OutputFile output;
    std::string error;
    if (!output.Create(destination, &error)) {
        Complain(file + ": " + error);
        UnloadModule(&module);
        return kExitError;
    }
    SetPendingTemporary(output.temporaryPath());

    uint8_t name[256];
    name[0] = static_cast<uint8_t>(file.size());
    std::memcpy(name + 1, file.data(), file.size());
    const uint16_t handle = module.getPreview(name);
    int status = kExitOk;
    Image image;
    if (handle == 0) {
        error = "no preview: the file cannot be opened or is not a Photo CD image";
        status = kExitError;
    } else {
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(handle));
        if (bytes == nullptr || !DibToImage(bytes, GlobalSize(handle), &image, &error))
            status = kExitError;
        if (bytes != nullptr)
            GlobalUnlock(handle);
        module.freePreview(handle);
    }
    if (status == kExitOk &&
        !WriteImage(image, format, line.lab, output.fd(), output.destination(), &error))
        status = kExitError;
    if (status == kExitOk && interrupted)
        status = kExitCancelled;
    if (status == kExitOk && !output.Commit(&error))
        status = kExitError;
    if (status != kExitOk) {
        output.Discard();
        Complain(file + ": " + (status == kExitCancelled ? std::string("cancelled") : error));
    } else if (!line.quiet) {
        Report(file + " -> " + destination + " (preview, " + std::to_string(image.columns) + " x " +
               std::to_string(image.rows) + ")");
    }
    SetPendingTemporary("");
    UnloadModule(&module);
    return status;
}

// ---- about -----------------------------------------------------------------

int RunAbout(const CommandLine& line) {
    LoadedModule module;
    if (!LoadTheModule(line, &module))
        return kExitError;
    const Terminal terminal = FindTerminal();
    win16::TerminalFrontEnd terminalFrontEnd(terminal.input, terminal.output);
    PrintingFrontEnd printing;
    WatchingFrontEnd watching(terminal.usable ? static_cast<win16::FrontEnd*>(&terminalFrontEnd)
                                              : &printing);
    win16::ScopedFrontEnd scope(&watching);

    FormatParamBlock block;
    std::memset(&block, 0, sizeof block);
    InstallServices(&block);
    uint16_t parent = MainWindow();
    block.aboutParentRef = &parent;
    HostHandle pluginData = nullptr;
    int16_t result = RESULT_OK;
    module.entryPoint(SEL_ABOUT, &block, &pluginData, &result);
    if (pluginData != nullptr)
        FreeHandle(pluginData);
    UnloadModule(&module);
    if (!watching.opened()) {
        Complain("the module's About box could not be shown");
        return kExitError;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const ParseOutcome parsed = ParseCommandLine(argc, argv);
    if (!parsed.ok) {
        Complain(parsed.error);
        Say(2, "Try 'qvhost --help'.");
        return kExitUsage;
    }
    const CommandLine& line = parsed.line;
    switch (line.command) {
        case Command::Help:
            Say(1, UsageText().substr(0, UsageText().size() - 1));
            return kExitOk;
        case Command::Version:
            Say(1, std::string("qvhost ") + QVHOST_VERSION);
            return kExitOk;
        default:
            break;
    }
    InstallInterruptHandler();
    ResetServices();
    int status = kExitError;
    switch (line.command) {
        case Command::Open:
            status = RunOpen(line);
            break;
        case Command::Preview:
            status = RunPreview(line);
            break;
        case Command::About:
            status = RunAbout(line);
            break;
        default:
            break;
    }
    return status;
}
