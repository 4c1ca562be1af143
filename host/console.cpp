// Lines on the standard streams.
#include "console.h"

#include <unistd.h>

#include <cstdio>

namespace host {
namespace {

// Builds a message as one string with its newline and hands it to write directly, so no text waits
// in a stdio buffer. Status and Complain go through SayOnStandardError, which reads this flag;
// Report and a direct Say ignore it.
bool eraseLine = false;

void SayOnStandardError(const std::string& line) {
    Say(2, eraseLine ? "\r\033[K" + line : line);
}

}  // namespace

void WriteText(int fd, const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n <= 0)
            return;
        // write may take only part of the text, so the next round starts at the first unsent byte.
        off += static_cast<size_t>(n);
    }
}

void Say(int fd, const std::string& line) {
    WriteText(fd, line + "\n");
}

void Report(const std::string& line) {
    Say(1, line);
}

void Status(const std::string& line) {
    SayOnStandardError(line);
}

void Complain(const std::string& line) {
    SayOnStandardError("qvhost: " + line);
}

void EraseLineBeforeMessages(bool erase) {
    eraseLine = erase;
}

std::string EscapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Room for four characters, such as \x1B, and the terminating zero.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace host
