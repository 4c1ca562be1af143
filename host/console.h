// console.h - qvhost's lines on standard output and standard error.
//
// Standard output carries only what was asked for (an image with -o -, the
// help, a dialog printed as text); status lines, progress and messages go
// to standard error.
#ifndef QVHOST_CONSOLE_H
#define QVHOST_CONSOLE_H

#include <string>

namespace host {

// Writes all of `text` to `fd`, giving up at the first failing write.
void WriteText(int fd, const std::string& text);

// One line, written at once, so that the lines of parallel workers never
// mix.
void Say(int fd, const std::string& line);
// A line of the program's output, on standard output.
void Report(const std::string& line);
// A status line (what was saved), on standard error.
void Status(const std::string& line);
// A message on standard error, "qvhost: " first.
void Complain(const std::string& line);

// Lines on standard error begin by erasing the terminal's line (a -j
// progress line may stand there).
void EraseLineBeforeMessages(bool erase);

// `text` with every control character and every byte outside printable
// ASCII written as \xNN (and the backslash as \\), so that text from a file
// cannot send a terminal escape sequences.
std::string EscapeControls(const std::string& text);

}  // namespace host

#endif
