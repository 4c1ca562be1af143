// e2e_support.h - running the real qvhost in a scratch folder, and reading
// back what it wrote, for the end-to-end tests.
#ifndef QVHOST_TESTS_E2E_SUPPORT_H
#define QVHOST_TESTS_E2E_SUPPORT_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct Outcome {
    int status = -1;  // the exit status; 1000 + the signal when killed
    std::string out, err;
};

std::string ReadAll(const std::string& path);
bool Exists(const std::string& path);

// A fresh folder under /tmp with config/ and out/, removed at the end.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& dir() const { return dir_; }
    std::string config() const { return dir_ + "/config"; }
    std::string out(const std::string& name) const { return dir_ + "/out/" + name; }
    // Entries of the output folder (to see that nothing was left there).
    std::vector<std::string> OutputEntries() const;

private:
    std::string dir_;
};

// Runs `program` with `args`, standard input from /dev/null, its
// configuration in the scratch folder; killed after `seconds`.
Outcome Run(const Scratch& s, const std::string& program, const std::vector<std::string>& args,
            int seconds = 60);
// The same for qvhost (QVHOST_PATH).
Outcome Qvhost(const Scratch& s, const std::vector<std::string>& args, int seconds = 60);
// qvhost started in a process group of its own, as a job on a terminal, for
// tests that signal it while it runs; Await collects it as Run does.
pid_t StartQvhost(const Scratch& s, const std::vector<std::string>& args);
Outcome Await(const Scratch& s, pid_t pid, int seconds = 60);

// exiftool's reading of a file: "Group:Tag" -> value (-G1, numbers as
// numbers). Empty when exiftool is missing or fails.
std::map<std::string, std::string> Exiftool(const Scratch& s, const std::string& file);
bool HaveExiftool();

// 8-bit pixels of a file read back, top row first, planes interleaved.
struct Picture {
    int rows = 0, columns = 0, planes = 0;
    uint16_t photometric = 0, compression = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> profile;  // the embedded ICC profile, if any
    const uint8_t* At(int y, int x) const {
        return pixels.data() + (static_cast<size_t>(y) * columns + x) * planes;
    }
};
Picture ReadTiff(const std::string& path);
Picture ReadPnm(const std::string& path);  // P5 or P6 with maxval 255
Picture ReadJpeg(const std::string& path);

// Peak signal-to-noise ratio of `b` against `a` in dB (same shape).
double Psnr(const Picture& a, const Picture& b);

}  // namespace e2e

#endif
