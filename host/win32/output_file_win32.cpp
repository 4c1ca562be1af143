// Files that appear only when complete, on Windows: the temporary file may
// be deleted while open (an interrupt removes it), and MoveFileEx replaces
// the destination.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "../output_file.h"
#include "../paths.h"
#include "system_message.h"

namespace host {
namespace {

constexpr int kNameAttempts = 100;

// "cannot write to FOLDER: ..." when `folder` is not a folder one can use.
std::string FolderProblem(const std::string& folder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return "cannot write to " + folder + ": " + SystemMessage(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return "cannot write to " + folder + ": not a folder";
    return "";
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool OutputFile::Create(const std::string& destination, std::string* error) {
    Discard();
    destination_ = destination;
    const std::string folder = DirectoryOf(destination);
    *error = FolderProblem(folder);
    if (!error->empty())
        return false;
    if (IsFolder(destination)) {
        *error = "cannot write " + destination + ": it is a folder";
        return false;
    }
    const std::string stem =
        "." + BaseName(destination) + ".qvhost-" + std::to_string(GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = JoinPath(folder, stem + std::to_string(attempt));
        const HANDLE file =
            CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
            continue;
        if (file == INVALID_HANDLE_VALUE)
            break;
        fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | _O_WRONLY);
        temporary_ = name;
        return true;
    }
    *error = "cannot write to " + folder + ": " + SystemMessage(GetLastError());
    return false;
}

bool OutputFile::Commit(std::string* error) {
    if (temporary_.empty()) {
        *error = "nothing to save";
        return false;
    }
    bool ok = fd_ < 0 || _close(fd_) == 0;
    fd_ = -1;
    if (!ok)
        *error = "cannot write " + destination_;
    if (ok && !MoveFileExA(temporary_.c_str(), destination_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ok = false;
        *error = "cannot save " + destination_ + ": " + SystemMessage(GetLastError());
    }
    if (!ok)
        DeleteFileA(temporary_.c_str());
    temporary_.clear();
    return ok;
}

void OutputFile::Discard() {
    if (fd_ >= 0)
        _close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        DeleteFileA(temporary_.c_str());
    temporary_.clear();
}

}  // namespace host
