// console.h - qvhost's lines on standard output and standard error.
#ifndef QVHOST_CONSOLE_H
#define QVHOST_CONSOLE_H

#include <string>

namespace host {

// Writes all of `text` to `fd`, giving up at the first failing write.
void WriteText(int fd, const std::string& text);

// One line, written at once, so that the lines of parallel workers never
// mix.
void Say(int fd, const std::string& line);
// A line of the program's report, on standard output.
void Report(const std::string& line);
// A message on standard error, "qvhost: " first.
void Complain(const std::string& line);

}  // namespace host

#endif
