// qvhost preview.
#include "preview_command.h"

#include <cstring>
#include <new>
#include <string>

#include "console.h"
#include "image.h"
#include "input_file.h"
#include "interrupts.h"
#include "messages.h"
#include "output_file.h"
#include "paths.h"
#include "preview.h"
#include "writers.h"

namespace host {
namespace {

// Complains and answers false when the module makes no previews.
bool CanPreview(const LoadedModule& module) {
    if (module.getPreview == nullptr || module.freePreview == nullptr) {
        Complain(module.path + " makes no previews (no GETPREVIEW and FREEPREVIEW exports)");
        return false;
    }
    return true;
}

// The module's preview of `file` (at most 255 bytes) as an image; false
// with `error` set (empty when the preview's memory cannot be locked).
bool FetchPreview(const LoadedModule& module, const std::string& file, Image* image,
                  std::string* error) {
    uint8_t name[256];
    name[0] = static_cast<uint8_t>(file.size());
    std::memcpy(name + 1, file.data(), file.size());
    const HGLOBAL handle = module.getPreview(name);
    if (handle == 0) {
        *error = "no preview: the file cannot be opened or is not a Photo CD image";
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(handle));
    const bool ok = bytes != nullptr && DibToImage(bytes, GlobalSize(handle), image, error);
    if (bytes != nullptr)
        GlobalUnlock(handle);
    module.freePreview(handle);
    return ok;
}

// Writes the image and renames it into place; the exit status.
int SavePreview(const Image& image, const CommandLine& line, OutputFormat format,
                OutputFile* output, std::string* error) {
    if (!WriteImage(image, WriteSettingsFor(line, format), output->fd(), output->destination(),
                    error))
        return kExitError;
    if (Interrupted())
        return kExitCancelled;
    if (!output->Commit(error))
        return kExitError;
    return kExitOk;
}

// Checks and opens the input; false after its message.
bool OpenInput(const std::string& file, InputFile* input) {
    const std::string error = input->Open(file);
    if (!error.empty())
        Complain(file + ": cannot read: " + error);
    else if (input->readPath().size() > 255)
        Complain(file + ": the path is longer than 255 bytes, the most the module takes");
    return error.empty() && input->readPath().size() <= 255;
}

// Opens the destination; false with the exit status when it is refused
// (after the message) or skipped (-n).
bool OpenOutput(const CommandLine& line, const InputFile& input, OutputFile* output, int* status) {
    const std::string& file = line.files[0];
    const OutputFormat format = line.format.value_or(OutputFormat::Png);
    OutputRules rules;
    rules.noClobber = line.noClobber;
    rules.input = input.identity();
    rules.inputName = file;
    std::string error;
    const OutputState state = output->Open(
        OutputPath(line, StemOf(file) + "_preview" + ExtensionFor(PixelKind::Rgb, format)), rules,
        &error);
    if (state == OutputState::Failed)
        Complain(file + ": " + error);
    else if (state == OutputState::Skipped && !line.quiet)
        Status(error);
    *status = state == OutputState::Failed ? kExitError : kExitOk;
    return state == OutputState::Ready;
}

// The checks of the input and the destination, then the preview; the exit
// status.
int MakePreview(const CommandLine& line, const LoadedModule& module) {
    const std::string& file = line.files[0];
    InputFile input;
    OutputFile output;
    int status = kExitError;
    if (!OpenInput(file, &input) || !OpenOutput(line, input, &output, &status))
        return status;
    Image image;
    std::string error;
    status = kExitError;
    if (FetchPreview(module, input.readPath(), &image, &error))
        status = SavePreview(image, line, line.format.value_or(OutputFormat::Png), &output, &error);
    if (status != kExitOk) {
        output.Discard();
        Complain(file + ": " + (status == kExitCancelled ? std::string("cancelled") : error));
    } else if (!line.quiet) {
        Status(file + " -> " + output.shownName() + " (preview, " + std::to_string(image.columns) +
               " x " + std::to_string(image.rows) + ")");
    }
    return status;
}

}  // namespace

int RunPreview(const CommandLine& line, const LoadedModule& module) {
    if (!CanPreview(module))
        return kExitError;
    const std::string folderError = MakeFolders(line.directory, 0777);
    if (!folderError.empty()) {
        Complain(folderError);
        return kExitError;
    }
    try {
        return MakePreview(line, module);
    } catch (const std::bad_alloc&) {
        Complain(line.files[0] + ": out of memory");
        return kExitError;
    }
}

}  // namespace host
