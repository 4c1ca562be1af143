// The progress bar.
#include "progress.h"

#include "console.h"

namespace host {
namespace {

int Percent(int32_t done, int32_t total) {
    if (total <= 0 || done <= 0)
        return 0;
    if (done >= total)
        return 100;
    return static_cast<int>(static_cast<int64_t>(done) * 100 / total);
}

}  // namespace

std::string ProgressLine(const std::string& label, int32_t done, int32_t total, int width) {
    const int percent = Percent(done, total);
    const int filled = percent * width / 100;
    std::string line = label + "  [";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(width - filled), '.');
    line += "] ";
    const std::string number = std::to_string(percent);
    line.append(3 - number.size(), ' ');
    line += number + "%";
    return line;
}

void ProgressBar::Update(int32_t done, int32_t total) {
    const int percent = Percent(done, total);
    if (percent == shown_)
        return;
    shown_ = percent;
    drawn_ = true;
    WriteText(fd_, "\r" + ProgressLine(label_, done, total, 30) + "\033[K");
}

void ProgressBar::Clear() {
    if (!drawn_)
        return;
    WriteText(fd_, "\r\033[K");
    drawn_ = false;
    shown_ = -1;
}

}  // namespace host
