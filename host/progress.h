// progress.h - the progress bar qvhost draws on standard error.
#ifndef QVHOST_PROGRESS_H
#define QVHOST_PROGRESS_H

#include <cstdint>
#include <string>

namespace host {

// The text of the bar for done/total, `width` characters of bar:
// "name  [#########.........]  45%". A total of 0 or less shows 0%.
std::string ProgressLine(const std::string& label, int32_t done, int32_t total, int width);

// Draws the bar on a file descriptor (a terminal), redrawing only when the
// shown percentage changes; Clear erases it.
class ProgressBar {
public:
    ProgressBar(int fd, std::string label) : fd_(fd), label_(std::move(label)) {}
    ~ProgressBar() { Clear(); }
    void Update(int32_t done, int32_t total);
    void Clear();

private:
    int fd_;
    std::string label_;
    int shown_ = -1;
    bool drawn_ = false;
};

}  // namespace host

#endif
