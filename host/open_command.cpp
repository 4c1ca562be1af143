// qvhost open.
#include "open_command.h"

#include <memory>
#include <optional>
#include <string>

#include "console.h"
#include "dialogs.h"
#include "image.h"
#include "interrupts.h"
#include "messages.h"
#include "options_store.h"
#include "output_file.h"
#include "paths.h"
#include "progress.h"
#include "reader.h"
#include "services.h"
#include "workers.h"
#include "writers.h"
#include "zuzezavu/results.h"

namespace host {
namespace {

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

// One file through the module to its destination; prints its report or
// its message.
class FileConversion {
public:
    FileConversion(const OpenSettings& settings, const std::string& file)
        : settings_(settings),
          line_(*settings.line),
          file_(file),
          format_(line_.format.value_or(OutputFormat::Tiff)) {}

    FileResult Run(const std::optional<ReadOptions>& options);

private:
    // With -d (or none) the extension waits for the colour mode.
    std::string DestinationFor(PixelKind kind) const {
        return OutputPath(line_, StemOf(file_) + ExtensionFor(kind, format_));
    }
    bool CreateOutput(const std::optional<ReadOptions>& options);
    ReadRequest MakeRequest(const std::optional<ReadOptions>& options);
    std::string TakeColorMode(int16_t colorMode);
    ReadOutcome ReadWithProgress(const ReadRequest& request);
    int Save(const ReadOutcome& read);
    int Drop(const std::string& message, int status);
    void Remember(const ReadOutcome& read) const;
    void ReportSaved(const ReadOutcome& read) const;

    const OpenSettings& settings_;
    const CommandLine& line_;
    const std::string& file_;
    const OutputFormat format_;
    OutputFile output_;
    bool refused_ = false;  // the format cannot hold the colour mode
};

FileResult FileConversion::Run(const std::optional<ReadOptions>& options) {
    FileResult result;
    if (!CreateOutput(options)) {
        result.status = kExitError;
        return result;
    }
    const ReadOutcome read = ReadWithProgress(MakeRequest(options));
    if (read.optionsKnown)
        result.optionsUsed = read.options;
    result.status = Save(read);
    if (result.status == kExitOk) {
        Remember(read);
        ReportSaved(read);
    }
    return result;
}

// The temporary file is made before the read, so that an unwritable
// destination is reported before any work is done; its name guesses the
// colour mode from the options.
bool FileConversion::CreateOutput(const std::optional<ReadOptions>& options) {
    const PixelKind guess =
        KindOfChoice(options ? options->colorChoice : static_cast<int16_t>(CHOICE_RGB));
    std::string error;
    if (!output_.Create(DestinationFor(guess), &error)) {
        Complain(file_ + ": " + error);
        return false;
    }
    SetPendingTemporary(output_.temporaryPath());
    return true;
}

ReadRequest FileConversion::MakeRequest(const std::optional<ReadOptions>& options) {
    ReadRequest request;
    request.path = file_;
    request.options = options;
    request.memory = line_.memory.value_or(kDefaultReadMemory);
    request.parentWindow = options ? 0 : MainWindow();
    request.afterPrepare = [this](const FormatParamBlock& block, const ReadOptions&) {
        return TakeColorMode(block.colorMode);
    };
    // The rows go to the file as they become complete.
    request.startWriter = [this](const ImageShape& shape, std::string* why) {
        return StartWriter(shape, format_, line_.lab, output_.fd(), output_.destination(), why);
    };
    return request;
}

// After prepare: refuses a format that cannot hold the colour mode, else
// settles the destination's extension.
std::string FileConversion::TakeColorMode(int16_t colorMode) {
    const PixelKind kind = KindOfMode(colorMode).value_or(PixelKind::Rgb);
    const std::string refusal = FormatRefusal(kind, format_);
    if (!refusal.empty()) {
        refused_ = true;
        return refusal;
    }
    output_.SetDestination(DestinationFor(kind));
    return std::string();
}

ReadOutcome FileConversion::ReadWithProgress(const ReadRequest& request) {
    std::unique_ptr<ProgressBar> bar;
    if (settings_.progress)
        bar = std::make_unique<ProgressBar>(2, BaseName(file_));
    SetProgressSink([&](int32_t done, int32_t total) {
        if (bar)
            bar->Update(done, total);
    });
    SetAbortTest([] { return Interrupted(); });
    ReadOutcome read = ReadImage(*settings_.module, request);
    if (bar)
        bar->Clear();
    SetProgressSink(nullptr);
    return read;
}

// Renames the output into place after a complete read; the exit status.
int FileConversion::Save(const ReadOutcome& read) {
    if (Interrupted() || read.result == RESULT_CANCEL)
        return Drop("cancelled", kExitCancelled);
    if (!read.ok()) {
        if (read.result != RESULT_OK)
            return Drop(ResultMessage(read.result),
                        refused_ ? kExitUsage : ExitStatusFor(read.result));
        return Drop(read.hostError, refused_ ? kExitUsage : kExitError);
    }
    // A Ctrl-C up to the rename still cancels.
    if (Interrupted())
        return Drop("cancelled", kExitCancelled);
    std::string error;
    if (!output_.Commit(&error))
        return Drop(error, kExitError);
    ClearPendingTemporary();
    return kExitOk;
}

int FileConversion::Drop(const std::string& message, int status) {
    output_.Discard();
    ClearPendingTemporary();
    Complain(file_ + ": " + message);
    return status;
}

void FileConversion::Remember(const ReadOutcome& read) const {
    if (!settings_.remember || !read.optionsKnown)
        return;
    std::string problem;
    if (!SaveRememberedOptions(settings_.configDirectory, read.options, &problem))
        Complain("the read options are not remembered: " + problem);
}

void FileConversion::ReportSaved(const ReadOutcome& read) const {
    if (!settings_.report)
        return;
    std::string what = ColorChoiceName(read.options.colorChoice);
    if (read.shape.kind == PixelKind::Lab)
        what = line_.lab == LabEncoding::CieLab ? "CIE L*a*b*" : "ICC L*a*b*";
    Report(file_ + " -> " + output_.destination() + " (" + what + ", " +
           std::to_string(read.shape.columns) + " x " + std::to_string(read.shape.rows) + ", " +
           ResolutionName(read.options.resolution) + ")");
}

FileResult ConvertOne(const OpenSettings& settings, const std::string& file,
                      const std::optional<ReadOptions>& options) {
    FileConversion conversion(settings, file);
    return conversion.Run(options);
}

// The options given on the command line, completing the remembered ones
// (or RGB at BASE), else the remembered ones; none with --ask.
std::optional<ReadOptions> OptionsToHandIn(const CommandLine& line,
                                           const std::string& configDirectory) {
    if (line.ask)
        return std::nullopt;
    std::string problem;
    std::optional<ReadOptions> remembered = LoadRememberedOptions(configDirectory, &problem);
    if (!problem.empty())
        Complain(problem);
    if (!line.colorChoice && !line.resolution)
        return remembered;
    ReadOptions options = remembered.value_or(ReadOptions{CHOICE_RGB, 3});
    if (line.colorChoice)
        options.colorChoice = *line.colorChoice;
    if (line.resolution)
        options.resolution = *line.resolution;
    return options;
}

// The options handed in, or none for the dialog; kExitOk, or the status
// to exit with when neither is possible.
int SettleOptions(const CommandLine& line, const std::string& configDirectory,
                  const Terminal& terminal, std::optional<ReadOptions>* options) {
    *options = OptionsToHandIn(line, configDirectory);
    if (!*options && !terminal.usable) {
        Complain(std::string(line.ask ? "--ask needs a terminal for the options dialog"
                                      : "no read options are remembered and there is no "
                                        "terminal for the options dialog") +
                 ": give --mode gray|rgb|lab and --resolution 1-5");
        return kExitUsage;
    }
    if (*options && line.format) {
        const std::string refusal =
            FormatRefusal(KindOfChoice((*options)->colorChoice), *line.format);
        if (!refusal.empty()) {
            Complain(refusal);
            return kExitUsage;
        }
    }
    return kExitOk;
}

// How the files went so far.
struct Batch {
    int status = kExitOk;
    int converted = 0;
    size_t next = 0;  // the first file not yet converted
    void Add(int fileStatus) {
        status = CombineStatus(status, fileStatus);
        if (fileStatus == kExitOk)
            ++converted;
    }
};

// Files one after another in this process until the options are settled
// (the dialog runs on this process's terminal); with -j the rest are left
// for the workers.
void ConvertHere(const OpenSettings& settings, std::optional<ReadOptions>* options, Batch* batch) {
    const CommandLine& line = *settings.line;
    while (batch->next < line.files.size() && !Interrupted()) {
        if (line.jobs > 1 && *options && line.files.size() - batch->next > 1)
            break;
        const FileResult r = ConvertOne(settings, line.files[batch->next], *options);
        ++batch->next;
        batch->Add(r.status);
        if (r.status == kExitCancelled)
            break;
        if (!*options && r.optionsUsed)
            *options = r.optionsUsed;
    }
}

void ConvertTheRestInWorkers(const OpenSettings& settings,
                             const std::optional<ReadOptions>& options, Batch* batch) {
    const CommandLine& line = *settings.line;
    OpenSettings workerSettings = settings;
    workerSettings.progress = false;
    const int status = ConvertInWorkers(
        batch->next, line.files.size(), line.jobs,
        [&](size_t index) { return ConvertOne(workerSettings, line.files[index], options).status; },
        &batch->converted);
    batch->status = CombineStatus(batch->status, status);
    batch->next = line.files.size();
}

OpenSettings SettingsFor(const CommandLine& line, const LoadedModule& module) {
    OpenSettings settings;
    settings.line = &line;
    settings.module = &module;
    settings.configDirectory = ConfigDirectory();
    settings.report = !line.quiet;
    settings.progress = !line.quiet && IsTerminal(2);
    return settings;
}

}  // namespace

int RunOpen(const CommandLine& line, const LoadedModule& module) {
    const OpenSettings settings = SettingsFor(line, module);
    const Terminal terminal = FindTerminal();
    std::optional<ReadOptions> options;
    const int settled = SettleOptions(line, settings.configDirectory, terminal, &options);
    if (settled != kExitOk)
        return settled;

#ifndef _WIN32
    win16::TerminalFrontEnd terminalFrontEnd(terminal.input, terminal.output);
    WatchingFrontEnd watching(&terminalFrontEnd);
    win16::ScopedFrontEnd scope(terminal.usable ? &watching : nullptr);
#endif

    Batch batch;
    ConvertHere(settings, &options, &batch);
    if (batch.next < line.files.size() && !Interrupted() && batch.status != kExitCancelled)
        ConvertTheRestInWorkers(settings, options, &batch);
    if (Interrupted())
        batch.status = kExitCancelled;
    if (line.files.size() > 1 && !line.quiet) {
        Report(std::to_string(batch.converted) + " of " + std::to_string(line.files.size()) +
               " files converted");
    }
    return batch.status;
}

}  // namespace host
