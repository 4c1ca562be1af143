// System error texts.
#include "system_message.h"

#include <windows.h>

#include <cstdio>

namespace host {

// Gets the text Windows has for a code, trims line ends, spaces and full stops from its end and
// appends the number, so code 2 ends in "(0x00000002)"; without a text the result is "error" and
// the number.
std::string SystemMessage(uint32_t code) {
    char text[512] = {};
    // Some system texts hold inserts such as %1; they are left as they stand, since no arguments
    // are passed.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, text, sizeof text, nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lx", static_cast<unsigned long>(code));
    return message.empty() ? std::string("error ") + number : message + " (" + number + ")";
}

}  // namespace host
