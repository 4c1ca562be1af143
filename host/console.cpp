// Lines on the standard streams.
#include "console.h"

#include <unistd.h>

namespace host {

void WriteText(int fd, const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n <= 0)
            return;
        off += static_cast<size_t>(n);
    }
}

void Say(int fd, const std::string& line) {
    WriteText(fd, line + "\n");
}

void Report(const std::string& line) {
    Say(1, line);
}

void Complain(const std::string& line) {
    Say(2, "qvhost: " + line);
}

}  // namespace host
