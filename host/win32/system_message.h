// system_message.h - the system's text for a Windows error code.
#ifndef QVHOST_WIN32_SYSTEM_MESSAGE_H
#define QVHOST_WIN32_SYSTEM_MESSAGE_H

#include <cstdint>
#include <string>

namespace host {

// The system's one-line description of a GetLastError code or an HRESULT,
// with the number in hexadecimal.
std::string SystemMessage(uint32_t code);

}  // namespace host

#endif
