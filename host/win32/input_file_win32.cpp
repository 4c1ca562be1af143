// Input files on Windows: a file (no folder, no device) that can be read,
// long enough for the IMAGE PAC signature and holding it. The module opens
// it by its name.
#include <windows.h>

#include "../input_file.h"
#include "system_message.h"

namespace host {
namespace {

std::string OpenFailure(DWORD error) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return "no such file";
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
        return "unreadable: " + SystemMessage(error);
    return SystemMessage(error);
}

// The signature's bytes of an open file, or false.
bool ReadSignature(HANDLE file, char* signature) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kSignatureOffset);
    DWORD got = 0;
    return ReadFile(file, signature, kSignatureBytes, &got, &at) != 0 && got == kSignatureBytes;
}

}  // namespace

std::string InputFile::ReadAsRegularFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return OpenFailure(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "not a regular file (a folder)";
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return OpenFailure(GetLastError());
    std::string error;
    LARGE_INTEGER size{};
    char signature[kSignatureBytes] = {};
    if (GetFileType(file) != FILE_TYPE_DISK)
        error = "not a regular file (a device)";
    else if (!GetFileSizeEx(file, &size))
        error = "unreadable: " + SystemMessage(GetLastError());
    else if (size.QuadPart >= kSignatureOffset + static_cast<int64_t>(kSignatureBytes) &&
             !ReadSignature(file, signature))
        error = "unreadable: " + SystemMessage(GetLastError());
    else
        error = SignatureRefusal(size.QuadPart, signature);
    CloseHandle(file);
    if (error.empty()) {
        identity_ = IdentityOf(path).value_or(FileIdentity{});
        readPath_ = path;
    }
    return error;
}

}  // namespace host
