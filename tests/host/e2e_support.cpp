// Running qvhost and reading its files back.
#include "e2e_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

// Runs programs as child processes in a scratch folder and decodes the image files they leave, so
// that tests can check both. A run forks, points the child's standard streams at files in the
// folder, waits with a deadline and then reads those files into an Outcome. Because the next run
// in the same folder truncates these files, a started child has to be collected before another one
// starts there. The picture readers turn TIFF, PNM and JPEG into one interleaved 8-bit layout,
// which Psnr compares byte by byte.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

Scratch::Scratch() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/qvhost-e2e-XXXXXX";
    dir_ = mkdtemp(pattern);
    mkdir((dir_ + "/config").c_str(), 0700);
    mkdir((dir_ + "/out").c_str(), 0700);
}

Scratch::~Scratch() {
    // rm removes symbolic links themselves and not what they point to, so fixtures linked into the
    // folder survive.
    std::system(("rm -rf '" + dir_ + "'").c_str());
}

std::vector<std::string> Scratch::OutputEntries() const {
    std::vector<std::string> names;
    DIR* folder = opendir((dir_ + "/out").c_str());
    // Names starting with a dot are listed too, apart from "." and "..", so hidden temporary files
    // show up. The order is whatever readdir gives.
    while (const dirent* e = folder ? readdir(folder) : nullptr)
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    if (folder)
        closedir(folder);
    return names;
}

namespace {

// Call this only in the child after fork: it replaces the process and never returns to the test
// code.
[[noreturn]] void StartChild(const Scratch& s, const std::string& program,
                             const std::vector<std::string>& args) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open((s.dir() + "/stdout").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    const int err = open((s.dir() + "/stderr").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("XDG_CONFIG_HOME", s.config().c_str(), 1);
    setenv("HOME", s.dir().c_str(), 1);
    // A module chosen in the caller's environment must not leak into the run.
    unsetenv("QVHOST_MODULE");
    // The pointers borrow from `program` and `args`, which stay alive until execvp; the list must
    // end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which exit
    // would run and flush a second time. A program that cannot be started thus shows up as status
    // 127.
    _exit(127);
}

// The child's status, killing it after `seconds`.
int WaitFor(pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The second wait reaps the killed child and fills in `status`, which gives 1009 below
            // (1000 + signal 9).
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

}  // namespace

// `s` must be the folder the child was started with, since its output is found by path. Reading
// starts only after the child has ended.
Outcome Await(const Scratch& s, pid_t pid, int seconds) {
    Outcome r;
    r.status = WaitFor(pid, seconds);
    r.out = ReadAll(s.dir() + "/stdout");
    r.err = ReadAll(s.dir() + "/stderr");
    return r;
}

Outcome Run(const Scratch& s, const std::string& program, const std::vector<std::string>& args,
            int seconds) {
    const pid_t pid = fork();
    if (pid == 0)
        StartChild(s, program, args);
    return Await(s, pid, seconds);
}

Outcome Qvhost(const Scratch& s, const std::vector<std::string>& args, int seconds) {
    return Run(s, QVHOST_PATH, args, seconds);
}

pid_t StartQvhost(const Scratch& s, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Makes the child's pid the group id too, so a test can signal the whole job with
        // kill(-pid). The parent does not wait for this step, so signal the group only once qvhost
        // has shown activity.
        setpgid(0, 0);
        StartChild(s, QVHOST_PATH, args);
    }
    return pid;
}

bool HaveExiftool() {
    return std::system("exiftool -ver >/dev/null 2>&1") == 0;
}

std::map<std::string, std::string> Exiftool(const Scratch& s, const std::string& file) {
    std::map<std::string, std::string> tags;
    const Outcome r = Run(s, "exiftool", {"-args", "-G1", "-n", "-a", file});
    if (r.status != 0)
        return tags;
    std::istringstream lines(r.out);
    std::string line;
    // -args writes "-Group:Tag=value".
    while (std::getline(lines, line)) {
        // Splitting at the first '=' keeps later ones in the value: "-IFD0:Orientation=1" has it
        // at 17 and gives "IFD0:Orientation" -> "1". When a key repeats, the last value stays.
        const size_t eq = line.find('=');
        if (line.size() > 1 && line[0] == '-' && eq != std::string::npos)
            tags[line.substr(1, eq - 1)] = line.substr(eq + 1);
    }
    return tags;
}

// Expects 8-bit interleaved samples, as each scanline is given w * spp bytes. An unopenable file
// gives an empty Picture, and a row that fails to decode sets `rows` to 0.
Picture ReadTiff(const std::string& path) {
    Picture p;
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return p;
    uint32_t w = 0, h = 0, profileSize = 0;
    uint16_t spp = 0;
    void* profile = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
    // The profile memory belongs to libtiff, so it is copied before TIFFClose.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileSize, &profile))
        p.profile.assign(static_cast<uint8_t*>(profile),
                         static_cast<uint8_t*>(profile) + profileSize);
    p.rows = static_cast<int>(h);
    p.columns = static_cast<int>(w);
    p.planes = spp;
    p.pixels.resize(static_cast<size_t>(w) * h * spp);
    for (uint32_t y = 0; y < h; ++y)
        if (TIFFReadScanline(tif, p.pixels.data() + static_cast<size_t>(y) * w * spp, y) < 0)
            p.rows = 0;
    TIFFClose(tif);
    return p;
}

Picture ReadPnm(const std::string& path) {
    Picture p;
    const std::string data = ReadAll(path);
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic >> p.columns >> p.rows >> maxval;
    // Exactly one whitespace byte separates the header from the pixels; skipping more could
    // swallow pixel values that look like spaces.
    in.get();
    p.planes = magic == "P5" ? 1 : 3;
    const size_t n = static_cast<size_t>(p.rows) * p.columns * p.planes;
    const size_t at = static_cast<size_t>(in.tellg());
    // The size must match exactly: a 768 x 512 P6 file with a 15-byte header needs 15 + 1179648
    // bytes. Short files, trailing bytes and missing files all give an empty Picture.
    if ((magic != "P5" && magic != "P6") || maxval != 255 || data.size() != at + n)
        return Picture{};
    p.pixels.assign(data.begin() + at, data.end());
    return p;
}

namespace {

// `manager` must stay the first member: JpegExit casts libjpeg's pointer to it back to the whole
// struct.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg does not allow error_exit to return, and its default handler ends the process; the jump
// goes back to the setjmp in ReadJpeg instead.
void JpegExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

}  // namespace

Picture ReadJpeg(const std::string& path) {
    Picture p;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return p;
    jpeg_decompress_struct cinfo{};
    JpegError err;
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = JpegExit;
    // Set before the first libjpeg call that can fail. It returns 0 here, and nonzero when
    // JpegExit jumps back.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        return Picture{};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output size is final only after jpeg_start_decompress.
    p.rows = static_cast<int>(cinfo.output_height);
    p.columns = static_cast<int>(cinfo.output_width);
    p.planes = cinfo.output_components;
    p.pixels.resize(static_cast<size_t>(p.rows) * p.columns * p.planes);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            p.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * p.columns * p.planes;
        // This call advances output_scanline, which moves the loop on and picks the next row's
        // place.
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return p;
}

// Returns 0 for empty or differently sized pictures, so a failed read misses a minimum-quality
// check. Identical pictures give 99 in place of infinity; a difference of 1 in every byte gives an
// mse of 1 and about 48.1 dB.
double Psnr(const Picture& a, const Picture& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.pixels.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace e2e
