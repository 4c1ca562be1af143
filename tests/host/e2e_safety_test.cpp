// End-to-end tests of qvhost's care for paths and failures: every kind of
// output (files, symlinks, FIFOs, devices, standard output), refusals before
// any work, messages that name the cause, levels the file lacks, signals and
// dying workers, out of memory, batches whose names never collide, the
// rules of the read options, pcdtool's own checks, and the manual's
// examples run as written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "pcdlib/pcd_writer.h"

namespace {

// ---- files ---------------------------------------------------------------------

std::string Slurp(const std::string& path) {
    // A file that is missing or cannot be opened reads as an empty string, which Kind then calls
    // "other"; callers get no separate error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so the bytes are flushed and the file closed by the end of this
    // statement, before a program that reads it is started. An existing file is emptied first and
    // keeps its permission bits.
    std::ofstream(path, std::ios::binary) << bytes;
}

struct stat LinkStat(const std::string& path) {
    // Zeroed first, so when lstat fails st_mode is 0 and S_ISLNK, S_ISFIFO and the like are false.
    // lstat looks at a link itself and not at its target.
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

bool Present(const std::string& path) {
    struct stat st {};
    // Because lstat does not follow links, a link whose target is missing still counts as present.
    return lstat(path.c_str(), &st) == 0;
}

// The names in a folder, sorted, without . and ..
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    // A folder that does not exist gives an empty list, as the complaint of ls is thrown away. Dot
    // files are listed, so hidden temporary files show up in the tests that compare a whole
    // folder.
    FILE* p = popen(("ls -A '" + dir + "' 2>/dev/null").c_str(), "r");
    char line[1024];
    while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
        std::string n = line;
        // fgets keeps the line's newline; this drops it.
        n.pop_back();
        names.push_back(n);
    }
    if (p != nullptr)
        pclose(p);
    return names;
}

// What a file's first bytes say it is.
std::string Kind(const std::string& bytes) {
    // rfind with position 0 can match at the very start only, so this is a prefix test. TIFF
    // begins with II or MM according to its byte order.
    if (bytes.rfind("II*", 0) == 0 || bytes.rfind("MM", 0) == 0)
        return "tiff";
    if (bytes.rfind("\x89PNG", 0) == 0)
        return "png";
    if (bytes.rfind("P5", 0) == 0)
        return "pgm";
    if (bytes.rfind("P6", 0) == 0)
        return "ppm";
    return "other";
}

// Width and height of a TIFF, PNG or PNM file's image.
std::pair<int, int> SizeOf(const std::string& path) {
    const std::string bytes = Slurp(path);
    const std::string kind = Kind(bytes);
    // A PNG holds its width in bytes 16 to 19 and its height in bytes 20 to 23, so a shorter file
    // must not be indexed.
    if (kind == "png" && bytes.size() > 24) {
        // Reads four bytes, highest first: 00 00 01 80 gives 384. The casts to uint8_t keep a byte
        // of 0x80 or more from being extended as a negative char.
        auto be = [&](size_t at) {
            return (static_cast<uint8_t>(bytes[at]) << 24) |
                   (static_cast<uint8_t>(bytes[at + 1]) << 16) |
                   (static_cast<uint8_t>(bytes[at + 2]) << 8) | static_cast<uint8_t>(bytes[at + 3]);
        };
        return {static_cast<int>(be(16)), static_cast<int>(be(20))};
    }
    if (kind == "pgm" || kind == "ppm") {
        // Skips the two letters of the kind; the width and height follow as decimal numbers parted
        // by white space.
        std::istringstream in(bytes.substr(2));
        int w = 0, h = 0;
        in >> w >> h;
        return {w, h};
    }
    // Whatever is left is tried as a TIFF. If libtiff cannot open it, the result is 0 x 0, which
    // no expected size matches.
    uint32_t w = 0, h = 0;
    if (TIFF* tif = TIFFOpen(path.c_str(), "r")) {
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFClose(tif);
    }
    return {static_cast<int>(w), static_cast<int>(h)};
}

// ---- fixtures ------------------------------------------------------------------

// A 768 x 512 picture without symmetry.
std::vector<uint8_t> Picture() {
    std::vector<uint8_t> rgb(768 * 512 * 3);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 768; ++x) {
            // Red rises from 30 to 221 across the width and green from 40 to 210 down the height,
            // so neither overflows a byte. The blue patch lies off centre, which makes a mirrored
            // or turned picture differ from this one.
            uint8_t* p = &rgb[(static_cast<size_t>(y) * 768 + x) * 3];
            p[0] = static_cast<uint8_t>(30 + x / 4);
            p[1] = static_cast<uint8_t>(40 + y / 3);
            p[2] = static_cast<uint8_t>(x > 100 && x < 300 && y > 50 && y < 150 ? 240 : 90);
        }
    return rgb;
}

// full.pcd (all five levels), base.pcd (BASE and below), turned.pcd (to be
// turned a quarter): made once per build (under a lock: ctest runs tests in
// parallel), again when this program is newer than them.
std::string Fixtures() {
    // Remembers the folder for this process; the lock and the marker below settle matters with
    // other processes.
    static std::string dir;
    if (!dir.empty())
        return dir;
    dir = QVHOST_SAFETY_FIXTURE_DIR;
    mkdir(dir.c_str(), 0755);
    const int lock = open((dir + "/.lock").c_str(), O_CREAT | O_RDWR, 0644);
    // Waits until no other test process holds the lock. The check and the writing both happen
    // under it, so one process makes the files while the others wait and then find them complete.
    flock(lock, LOCK_EX);
    struct stat self {
    }, done{};
    stat("/proc/self/exe", &self);
    // The marker is written after the three files, so a run that died half way leaves no new
    // marker and the next one starts again. A test program built later than the marker makes them
    // anew as well.
    if (stat((dir + "/complete").c_str(), &done) != 0 || done.st_mtime < self.st_mtime) {
        const std::vector<uint8_t> rgb = Picture();
        pcdw::WriterOptions base, turned;
        // Level 3 is BASE, so this file holds BASE/16, BASE/4 and BASE; the tests for missing
        // levels depend on that.
        base.highestLevel = 3;
        turned.rotation = 1;
        const std::pair<const char*, pcdw::WriterOptions> files[] = {
            {"full.pcd", {}}, {"base.pcd", base}, {"turned.pcd", turned}};
        std::string error;
        for (const auto& [name, options] : files) {
            pcdw::Encoded enc;
            // The file is written only if the encoding succeeded; either failure is reported with
            // the fixture's name and the loop goes on.
            if (!pcdw::EncodeRgb(rgb.data(), 768, 512, 768 * 3, options, &enc, &error) ||
                !pcdw::WriteFile(dir + "/" + name, enc.file, &error))
                ADD_FAILURE() << name << ": " << error;
        }
        Put(dir + "/complete", "");
    }
    flock(lock, LOCK_UN);
    close(lock);
    return dir;
}

std::string Fixture(const std::string& name) {
    return Fixtures() + "/" + name;
}

// ---- running the programs --------------------------------------------------------

struct Result {
    int status = -1;  // the exit status, or 1000 + the signal that ended it
    std::string out, err;
};

// How a program is started.
struct Launch {
    std::string folder;  // the working folder (and HOME)
    std::string stdinPath = "/dev/null";
    rlim_t addressSpace = 0;              // bytes; 0: no limit
    rlim_t fileSize = 0;                  // bytes; 0: no limit
    uid_t user = static_cast<uid_t>(-1);  // run as this user
    // Set after HOME and after QVHOST_MODULE is removed, so an entry here wins over both.
    std::map<std::string, std::string> env;
};

// A scratch folder with config/ and out/, removed at the end.
class Scratch {
public:
    Scratch() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be an array of its
        // own and not a string literal.
        char pattern[] = "/tmp/qvhost-safety-XXXXXX";
        dir_ = mkdtemp(pattern);
        // Plain points XDG_CONFIG_HOME here, so the options qvhost remembers stay within one test
        // and out of the home folder of whoever runs it.
        mkdir(Path("config").c_str(), 0700);
        mkdir(Path("out").c_str(), 0700);
    }
    ~Scratch() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Out(const std::string& name) const { return dir_ + "/out/" + name; }
    std::vector<std::string> OutEntries() const { return Listing(Path("out")); }
    // A copy of a fixture in the scratch folder.
    std::string Copy(const std::string& fixture, const std::string& name) const {
        // A real file, not a link, so a test can damage it, lock it or offer it as an output
        // without touching the shared fixture.
        Put(Path(name), Slurp(Fixture(fixture)));
        return Path(name);
    }
    Launch Plain() const {
        Launch setup;
        setup.folder = dir_;
        setup.env["XDG_CONFIG_HOME"] = Path("config");
        return setup;
    }

private:
    std::string dir_;
};

// Runs in the forked child and never returns. It leaves by _exit, so the child does not flush the
// test program's buffers a second time or run its destructors; 126 and 127 stay clear of the 0, 1,
// 2 and 130 that the tests expect from qvhost.
[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& args,
                       const Launch& setup) {
    if (chdir(setup.folder.c_str()) != 0)
        _exit(126);
    setenv("HOME", setup.folder.c_str(), 1);
    unsetenv("QVHOST_MODULE");
    for (const auto& [name, value] : setup.env) setenv(name.c_str(), value.c_str(), 1);
    if (setup.addressSpace != 0) {
        // The soft and the hard limit are set alike, so an unprivileged program cannot raise its
        // limit again.
        const rlimit limit{setup.addressSpace, setup.addressSpace};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (setup.fileSize != 0) {
        const rlimit limit{setup.fileSize, setup.fileSize};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The group goes first: once the user has changed, the process no longer has the right to
    // change its group. The user's number serves as the group's too. This comes after chdir, which
    // may need the old rights.
    if (setup.user != static_cast<uid_t>(-1) &&
        (setgid(setup.user) != 0 || setuid(setup.user) != 0))
        _exit(126);
    // By convention the first argument is the program's own path, and execv needs a null pointer
    // after the last one.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed, for example because the program is not there.
    _exit(127);
}

// Starts a program in a process group of its own, standard output and
// error into files of `logs`.
pid_t Start(const std::string& program, const std::vector<std::string>& args, const Launch& setup,
            const std::string& logs) {
    // Returns to the parent at once while the program runs; the caller has to collect it with
    // Finish or Wait.
    const pid_t pid = fork();
    if (pid == 0) {
        // With a group of its own, the program does not get signals sent to the test's group, such
        // as a Ctrl-C at the keyboard.
        setpgid(0, 0);
        // The three files are opened before Exec changes the folder and the user, so the paths
        // mean what they mean to the test, and the logs can be made even where the other user may
        // not write.
        const int in = open(setup.stdinPath.c_str(), O_RDONLY);
        const int out = open((logs + ".out").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        const int err = open((logs + ".err").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        Exec(program, args, setup);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Adding 1000 keeps a death by signal apart from an exit status, which is at most 255:
    // SIGKILL, signal 9, gives 1009.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

Result Finish(pid_t pid, const std::string& logs) {
    Result r;
    // The logs are read after the program has ended, as they may be incomplete before.
    r.status = Wait(pid);
    r.out = Slurp(logs + ".out");
    r.err = Slurp(logs + ".err");
    return r;
}

std::string Logs(const Launch& setup) {
    // The counter gives the runs of one test program log names of their own: .log1, .log2 and so
    // on.
    static int runs = 0;
    return setup.folder + "/.log" + std::to_string(++runs);
}

Result Program(const std::string& program, const std::vector<std::string>& args,
               const Launch& setup) {
    const std::string logs = Logs(setup);
    const Result r = Finish(Start(program, args, setup, logs), logs);
    // The logs go before the caller looks at any folder: a test may run qvhost inside out/ itself
    // and then expect out/ to be empty.
    unlink((logs + ".out").c_str());
    unlink((logs + ".err").c_str());
    return r;
}

Result Qvhost(const Launch& setup, const std::vector<std::string>& args) {
    return Program(QVHOST_PATH, args, setup);
}

Result Qvhost(const Scratch& s, const std::vector<std::string>& args) {
    return Qvhost(s.Plain(), args);
}

// Runs qvhost with all three standard streams on a pseudo-terminal; what
// it wrote there.
Result OnATerminal(const Scratch& s, const std::vector<std::string>& args) {
    int master = -1;
    // The child gets the new terminal as its input, output and error, so the two output streams
    // arrive mixed and are both kept in err; out stays empty.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0)
        Exec(QVHOST_PATH, args, s.Plain());
    Result r;
    char buffer[4096];
    // The terminal is drained before the wait, since a child that fills it would block and never
    // exit. The loop ends when read gives 0 or, as Linux does once the other side is closed, an
    // error.
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) r.err.append(buffer, n);
    close(master);
    r.status = Wait(pid);
    return r;
}

// Waits (at most 20 s: CI runs many tests at once) for a temporary file in
// `dir`: a conversion is under way.
bool AwaitTemporary(const std::string& dir) {
    for (int i = 0; i < 20000; ++i) {
        // A temporary output is known by ".qvhost-" in its name; the folder must be the one the
        // output goes into.
        for (const std::string& e : Listing(dir))
            if (e.find(".qvhost-") != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A folder that does not exist passes as well, as its listing is empty.
bool NoTemporaries(const std::string& dir) {
    for (const std::string& e : Listing(dir))
        if (e.find(".qvhost-") != std::string::npos)
            return false;
    return true;
}

// A small level, 384 x 256 for the unturned fixtures, for the tests in which the picture itself
// hardly matters.
const std::vector<std::string> kRgbBase4 = {"--mode", "rgb", "--resolution", "base-4"};

std::vector<std::string> Open(const std::string& input, const std::string& output,
                              std::vector<std::string> more = kRgbBase4) {
    // A list given as `more` replaces the default and does not add to it: {"--mode", "rgb"} alone
    // reads the largest level, and {} passes no read option at all.
    std::vector<std::string> args = {"open", input, "-o", output};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// ---- outputs -------------------------------------------------------------------

// The formats and what their files start with.
const std::pair<const char*, const char*> kFormats[] = {
    {"tiff", "tiff"}, {"png", "png"}, {"pnm", "ppm"}};

TEST(Output, ASymlinkIsFollowedAndKeptForEveryFormat) {
    Scratch s;
    mkdir(s.Path("real").c_str(), 0755);
    for (const auto& [format, kind] : kFormats) {
        const std::string target = s.Path(std::string("real/target.") + kind);
        const std::string link = s.Out(std::string("link.") + kind);
        // Old contents to start with, so that an image found in the target afterwards must have
        // come through the link.
        Put(target, "old");
        symlink(target.c_str(), link.c_str());
        const Result r = Qvhost(s, Open(Fixture("full.pcd"), link));
        ASSERT_EQ(r.status, 0) << format << r.err;
        EXPECT_TRUE(S_ISLNK(LinkStat(link).st_mode)) << format << ": the link stays";
        EXPECT_EQ(Kind(Slurp(target)), kind) << "its target is the image";
        EXPECT_EQ(SizeOf(target), std::make_pair(384, 256)) << format;
    }
    // Looks in the target's folder, not the link's, for anything left behind.
    EXPECT_TRUE(NoTemporaries(s.Path("real")));
}

TEST(Output, AFifoIsWrittenInPlaceForItsReader) {
    Scratch s;
    for (const auto& [format, kind] : kFormats) {
        const std::string fifo = s.Out("pipe");
        const std::string copy = s.Path(std::string("read.") + kind);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO waits for the other end, so the reader must be a process of its own,
        // started before qvhost. It copies until the end of file, which comes when the writer
        // closes.
        const pid_t reader = fork();
        if (reader == 0) {
            const int in = open(fifo.c_str(), O_RDONLY);
            const int out = open(copy.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
            char buffer[65536];
            ssize_t n;
            while ((n = read(in, buffer, sizeof buffer)) > 0)
                if (write(out, buffer, static_cast<size_t>(n)) != n)
                    _exit(1);
            _exit(0);
        }
        const Result r =
            Qvhost(s, Open(Fixture("full.pcd"), fifo,
                           {"--mode", "rgb", "--resolution", "base", "--format", format}));
        ASSERT_EQ(r.status, 0) << format << r.err;
        EXPECT_EQ(Wait(reader), 0);
        EXPECT_TRUE(S_ISFIFO(LinkStat(fifo).st_mode)) << format << ": never replaced";
        EXPECT_EQ(Kind(Slurp(copy)), kind);
        EXPECT_EQ(SizeOf(copy), std::make_pair(768, 512)) << format;
        // Neither a temporary file nor an image under another name may appear beside the FIFO.
        EXPECT_EQ(s.OutEntries(), std::vector<std::string>{"pipe"});
        // The next format makes a FIFO of the same name, and mkfifo fails if one is still there.
        unlink(fifo.c_str());
    }
}

TEST(Output, ADeviceNodeIsWrittenInPlace) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node (mknod) needs root";
    Scratch s;
    const std::string device = s.Out("null");
    // On Linux, character device 1, 3 is the null device, here under a name in the scratch folder,
    // so that replacing it by mistake would not harm the system's own.
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    for (const auto& [format, kind] : kFormats) {
        const Result r =
            Qvhost(s, Open(Fixture("full.pcd"), device,
                           {"--mode", "rgb", "--format", format, "--resolution", "2"}));
        EXPECT_EQ(r.status, 0) << format << r.err;
        EXPECT_TRUE(S_ISCHR(LinkStat(device).st_mode)) << format << ": still the device";
    }
    // Had the image been written beside the device and moved over it, a file might be left here or
    // the node be gone.
    EXPECT_EQ(s.OutEntries(), std::vector<std::string>{"null"});
}

// qvhost with its standard output into a pipe that this process reads.
Result IntoAPipe(const Scratch& s, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return Result{};
    const std::string logs = s.Path(".pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open((logs + ".err").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        dup2(pipeFds[1], 1);
        dup2(err, 2);
        // The child keeps no reading end, so the test process is the only reader.
        close(pipeFds[0]);
        Exec(QVHOST_PATH, args, s.Plain());
    }
    // The parent must let go of its writing end: while any is open, read waits for more and the
    // loop never sees the end.
    close(pipeFds[1]);
    Result r;
    char buffer[65536];
    // The pipe is emptied before the wait. An image larger than the pipe's buffer would otherwise
    // block qvhost while this process waits for it to exit.
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) r.out.append(buffer, n);
    close(pipeFds[0]);
    r.status = Wait(pid);
    r.err = Slurp(logs + ".err");
    return r;
}

TEST(Output, DashSendsTheImageAloneToStandardOutput) {
    Scratch s;
    for (const auto& [format, kind] : kFormats) {
        const Result piped =
            IntoAPipe(s, Open(Fixture("turned.pcd"), "-",
                              {"--mode", "rgb", "--resolution", "base", "--format", format}));
        ASSERT_EQ(piped.status, 0) << format << piped.err;
        // The status line goes to standard error, which leaves standard output to the image. The
        // fixture is turned a quarter, hence 512 x 768 and not 768 x 512.
        EXPECT_NE(piped.err.find("-> standard output (RGB, 512 x 768, BASE)"), std::string::npos)
            << piped.err;
        const std::string file = s.Out(std::string("same.") + kind);
        // Here the extension picks the format, while the run above was told by --format; both must
        // give identical bytes.
        ASSERT_EQ(
            Qvhost(s, Open(Fixture("turned.pcd"), file, {"--mode", "rgb", "--resolution", "base"}))
                .status,
            0);
        EXPECT_EQ(piped.out, Slurp(file)) << format << ": the very bytes of the file";
    }
    // Plain runs qvhost in the scratch folder, so a dash taken for a file name would show up
    // there.
    EXPECT_FALSE(Present(s.Path("-"))) << "no file named -";
    const Result quiet = IntoAPipe(s, Open(Fixture("full.pcd"), "-", {"--mode", "gray", "-q"}));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "") << "-q silences the status line";
    EXPECT_EQ(Kind(quiet.out), "tiff") << "TIFF unless told";
}

TEST(Output, ALinkLikeDevStdoutIsWrittenNotReplaced) {
    Scratch s;
    // /dev/stdout itself is a system link: a link of the same kind in the
    // scratch folder stands in for it.
    const std::string link = s.Out("stdout.png");
    // /proc/self is the process that looks it up, so in qvhost this link leads to qvhost's own
    // standard output, here the pipe.
    symlink("/proc/self/fd/1", link.c_str());
    const Result r = IntoAPipe(s, Open(Fixture("full.pcd"), link));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Kind(r.out), "png");
    EXPECT_TRUE(S_ISLNK(LinkStat(link).st_mode));
}

TEST(Output, DashOnATerminalIsRefused) {
    Scratch s;
    const Result r = OnATerminal(s, Open(Fixture("full.pcd"), "-"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("standard output is a terminal"), std::string::npos) << r.err;
}

TEST(Output, PermissionBitsOfTheOldFileAreKept) {
    Scratch s;
    // Between them the modes have tighter and looser bits than a usual new file, so a default
    // cannot pass for the kept mode.
    for (const mode_t mode : {0600, 0640, 0664, 0755}) {
        const std::string out = s.Out("kept.tif");
        Put(out, "old");
        // Set explicitly, because the umask limits the mode of a file that Put creates.
        chmod(out.c_str(), mode);
        ASSERT_EQ(Qvhost(s, Open(Fixture("full.pcd"), out)).status, 0);
        EXPECT_EQ(LinkStat(out).st_mode & 07777, mode);
        EXPECT_EQ(Kind(Slurp(out)), "tiff");
    }
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 a new
    // file must get 0644.
    const mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(Qvhost(s, Open(Fixture("full.pcd"), s.Out("new.tif"))).status, 0);
    EXPECT_EQ(LinkStat(s.Out("new.tif")).st_mode & 07777, 0666 & ~mask);
}

TEST(Output, NoClobberLeavesExistingOutputsAlone) {
    Scratch s;
    Put(s.Out("full.tif"), "mine");
    Result r = Qvhost(s, Open(Fixture("full.pcd"), s.Out("full.tif"), {"--mode", "rgb", "-n"}));
    // A skipped file is not a failure: the status stays 0 and the old contents stay.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("full.tif exists: skipped (--no-clobber)"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(s.Out("full.tif")), "mine");
    // With -d the names come from the inputs, full.tif and base.tif: the first exists and is
    // skipped, the second is new and must still be converted.
    r = Qvhost(s, {"open", Fixture("full.pcd"), Fixture("base.pcd"), "--mode", "rgb", "-d",
                   s.Path("out"), "--no-clobber"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(s.Out("full.tif")), "mine");
    EXPECT_EQ(SizeOf(s.Out("base.tif")), std::make_pair(768, 512));
    EXPECT_NE(r.err.find("1 of 2 files converted, 1 skipped"), std::string::npos) << r.err;
}

TEST(Output, TheInputAsTheOutputIsRefusedBeforeAnyWork) {
    Scratch s;
    const std::string input = s.Copy("full.pcd", "same.tif");
    const std::string original = Slurp(input);
    // A hard link has another name and is no symlink, so comparing paths, even resolved ones,
    // would not show that it is the input; the file's identity has to be compared.
    link(input.c_str(), s.Path("hard.tif").c_str());
    symlink(input.c_str(), s.Path("soft.tif").c_str());
    for (const char* name : {"same.tif", "hard.tif", "soft.tif"}) {
        const Result r = Qvhost(s, Open(input, s.Path(name)));
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        // Checked after each attempt, since an output opened for writing too early would already
        // have emptied the input.
        EXPECT_EQ(Slurp(input), original) << name << ": the input is intact";
    }
    const Result preview = Qvhost(s, {"preview", input, "-o", s.Path("soft.tif")});
    EXPECT_EQ(preview.status, 1);
    EXPECT_EQ(Slurp(input), original);
    EXPECT_TRUE(NoTemporaries(s.Path("")));
}

TEST(Output, AReadOnlyDestinationIsRefusedBeforeTheRead) {
    Scratch s;
    const std::string out = s.Out("ro.tif");
    Put(out, "keep");
    // No skip for root here: root could write to a 0444 file, and qvhost must refuse it even so.
    chmod(out.c_str(), 0444);
    // The input is missing too: the destination is told first.
    const Result r = Qvhost(s, Open(s.Path("none.pcd"), out));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ro.tif is read-only: it is not replaced"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(out), "keep");
    EXPECT_EQ(s.OutEntries(), std::vector<std::string>{"ro.tif"});
}

// A scratch folder that another user can use too.
void OpenToAll(const Scratch& s, const std::vector<std::string>& folders) {
    // mkdtemp makes the folder for its owner alone; without this, another user could not even
    // reach the files inside.
    chmod(s.Path("").c_str(), 0755);
    for (const std::string& f : folders) chmod(s.Path(f).c_str(), 0777);
}

// The usual number of the user nobody on Linux; Exec uses it for the group as well.
constexpr uid_t kNobody = 65534;

TEST(Output, AnotherUsersFileInAStickyFolderIsRefusedBeforeTheRead) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run qvhost as another user";
    Scratch s;
    const std::string input = s.Copy("full.pcd", "in.pcd");
    chmod(input.c_str(), 0644);
    mkdir(s.Path("sticky").c_str(), 01777);
    // mkdir's mode is cut by the umask, so it is set again. In a sticky folder, a file may be
    // renamed or removed only by its owner, the folder's owner or root, so write permission on the
    // file is not enough to replace it.
    chmod(s.Path("sticky").c_str(), 01777);
    OpenToAll(s, {"config"});
    const std::string theirs = s.Path("sticky/theirs.tif");
    Put(theirs, "root's");
    chmod(theirs.c_str(), 0666);  // writable, yet not to be replaced by another
    Launch setup = s.Plain();
    setup.user = kNobody;
    const Result r = Qvhost(setup, Open(input, theirs));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("belongs to another user in the sticky folder"), std::string::npos)
        << r.err;
    EXPECT_EQ(Slurp(theirs), "root's");
    // The refusal must also come without a temporary file left in the folder.
    EXPECT_EQ(Listing(s.Path("sticky")), std::vector<std::string>{"theirs.tif"});
}

TEST(Output, TheLongestNamesWork) {
    Scratch s;
    // 251 + 4 bytes is the longest name common Linux file systems take, so a temporary name formed
    // by adding to the output's name would be too long.
    const std::string name = std::string(251, 'n') + ".tif";  // 255 bytes
    const Result r = Qvhost(s, Open(Fixture("full.pcd"), s.Out(name)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.OutEntries(), std::vector<std::string>{name});
}

// ---- inputs and their messages --------------------------------------------------------

struct BadInput {
    const char* name;
    // Makes the bad input at the given path; for "missing" it does nothing, so the path stays
    // empty.
    std::function<void(const Scratch&, const std::string&)> make;
    const char* message;
    bool lowerLevelsIntact = false;  // its preview (BASE/16) can still be made
};

void CutTo(const std::string& path, size_t bytes) {
    // Keeps the first `bytes` bytes of a valid file, so what precedes the cut is still good.
    Put(path, Slurp(Fixture("full.pcd")).substr(0, bytes));
}

const BadInput kBadInputs[] = {
    {"missing", [](const Scratch&, const std::string&) {}, "cannot read: no such file"},
    {"folder", [](const Scratch&, const std::string& p) { mkdir(p.c_str(), 0755); },
     "cannot read: not a regular file (a folder)"},
    {"fifo", [](const Scratch&, const std::string& p) { mkfifo(p.c_str(), 0644); },
     "cannot read: not a regular file (a FIFO)"},
    {"empty", [](const Scratch&, const std::string& p) { Put(p, ""); },
     "cannot read: too short to be a Photo CD image (0 bytes)"},
    {"png",
     [](const Scratch&, const std::string& p) { Put(p, "\x89PNG\r\n" + std::string(9000, 'x')); },
     "cannot read: not a Photo CD image (no IMAGE PAC signature)"},
    {"cut-in-base16th", [](const Scratch&, const std::string& p) { CutTo(p, 30000); },
     "cannot read: the file is truncated: not even BASE/16 is complete"},
    {"cut-in-base16",
     [](const Scratch&, const std::string& p) {
         // Takes 100000 bytes off the end, which fall in BASE*16, the last level in the file; the
         // smaller levels stay whole.
         CutTo(p, Slurp(Fixture("full.pcd")).size() - 100000);
     },
     "cannot read: the file is truncated in BASE*16; BASE/16, BASE/4, BASE, BASE*4 are intact "
     "(--resolution base4 reads the largest)",
     true},
    {"damaged-base4",
     [](const Scratch&, const std::string& p) {
         std::string bytes = Slurp(Fixture("full.pcd"));
         // 0xC2000 is 794624, or 388 * 2048: the sector just before BASE*4's rows. As many bytes
         // go in as come out, so everything after it keeps its place.
         bytes.replace(0xC2000, 2048, 2048, '\xFF');  // the BASE*4 Huffman table
         Put(p, bytes);
     },
     "cannot read: the BASE*4 data are damaged; BASE/16, BASE/4, BASE are intact (--resolution "
     "base reads the largest)",
     true},
};

class Inputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(Inputs, EachFailureNamesItsCauseAndLeavesNothing) {
    Scratch s;
    const std::string input = s.Path("in.pcd");
    GetParam().make(s, input);
    // One job and two must behave alike: the bad file is named with its cause, the summary lists
    // it, and the good file is still saved.
    for (const std::string jobs : {"1", "2"}) {
        // --mode without --resolution asks for the largest level, so damage in BASE*4 or BASE*16
        // is met here although the smaller levels are intact.
        const Result r = Qvhost(s, {"open", input, Fixture("base.pcd"), "--mode", "rgb", "-d",
                                    s.Path("out"), "-j", jobs});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("in.pcd: " + std::string(GetParam().message)), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("1 of 2 files converted; not converted: " + input), std::string::npos)
            << r.err;
        EXPECT_EQ(s.OutEntries(), std::vector<std::string>{"base.tif"}) << "the other is saved";
        // Removed so that the second round has to produce it again.
        unlink(s.Out("base.tif").c_str());
    }
    const Result preview = Qvhost(s, {"preview", input, "-o", s.Out("p.png")});
    // The preview reads BASE/16 alone, 192 x 128, so it succeeds when the damage lies higher up.
    // For the other inputs it must fail with the same message and write nothing.
    if (GetParam().lowerLevelsIntact) {
        EXPECT_EQ(preview.status, 0) << preview.err;
        EXPECT_EQ(SizeOf(s.Out("p.png")), std::make_pair(192, 128));
        return;
    }
    EXPECT_EQ(preview.status, 1);
    EXPECT_NE(preview.err.find(GetParam().message), std::string::npos) << preview.err;
    EXPECT_TRUE(s.OutEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(Bad, Inputs, ::testing::ValuesIn(kBadInputs), [](const auto& info) {
    std::string name = info.param.name;
    // GoogleTest takes only letters, digits and underscores in the name of a parameterised test,
    // so "cut-in-base16" becomes cut_in_base16.
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(InputsOfOthers, AnUnreadableFileIsNamedSo) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run qvhost as a user the file keeps out";
    Scratch s;
    const std::string input = s.Copy("full.pcd", "locked.pcd");
    // Root owns the copy and 0600 shuts out the user that qvhost runs as. The folders are opened
    // to all, so the input is the one thing that can be refused.
    chmod(input.c_str(), 0600);
    OpenToAll(s, {"out", "config"});
    Launch setup = s.Plain();
    setup.user = kNobody;
    const Result r = Qvhost(setup, Open(input, s.Out("x.tif")));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("locked.pcd: cannot read: unreadable: permission denied"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(s.OutEntries().empty());
}

TEST(Memory, RunningOutIsAMessageAndStatus1WithNothingLeft) {
    Scratch s;
    // The image turned a quarter is held whole (18.9 MB at BASE*16): some
    // of these limits leave too little for it, the largest enough.
    int outOfMemory = 0;
    // How much memory the program needs before the image varies by system, so no single limit has
    // a fixed outcome. Each run must either save the full image or fail cleanly, and the counts
    // after the loop demand that both happen.
    for (const rlim_t megabytes : {24, 28, 32, 40, 120}) {
        Launch setup = s.Plain();
        // Shifting by 20 turns megabytes into bytes: 24 becomes 25165824.
        setup.addressSpace = megabytes << 20;
        const Result r =
            Qvhost(setup, Open(Fixture("turned.pcd"), s.Out("big.tif"), {"--mode", "rgb"}));
        if (r.status == 0) {
            EXPECT_EQ(SizeOf(s.Out("big.tif")), std::make_pair(2048, 3072)) << megabytes;
        } else {
            EXPECT_EQ(r.status, 1) << megabytes << " MB: " << r.err;
            // The host's own words for its image, or the general ones.
            EXPECT_TRUE(r.err.find("out of memory") != std::string::npos ||
                        r.err.find("no memory to hold the 2048 x 3072 image") != std::string::npos)
                << megabytes << r.err;
            EXPECT_TRUE(s.OutEntries().empty()) << megabytes;
            ++outOfMemory;
        }
        // Clears a saved image, so a later failure is not judged by an earlier run's file; after a
        // failure there is nothing to remove.
        unlink(s.Out("big.tif").c_str());
    }
    EXPECT_GE(outOfMemory, 1) << "no limit was low enough";
    EXPECT_LE(outOfMemory, 4) << "120 MB is plenty";
}

// ---- levels ----------------------------------------------------------------------

TEST(Levels, ALevelTheFileLacksIsAnErrorThatListsTheLevels) {
    Scratch s;
    // Words and a bare number alike give status 1, a level that this file lacks, and not 2, a
    // usage error.
    for (const char* level : {"base16", "base4", "5", "base*4"}) {
        const Result r = Qvhost(
            s, Open(Fixture("base.pcd"), s.Out("x.tif"), {"--mode", "rgb", "--resolution", level}));
        EXPECT_EQ(r.status, 1) << level;
        EXPECT_NE(r.err.find("it holds BASE/16, BASE/4, BASE (--resolution max reads the largest)"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(s.OutEntries().empty()) << level;
    }
}

struct LevelCase {
    const char* file;
    const char* word;
    const char* status;  // what the status line states
};

TEST(Levels, EveryWordReadsItsLevelAndTheStatusLineSaysWhatCame) {
    Scratch s;
    const LevelCase cases[] = {
        {"full.pcd", "base-16", "(RGB, 192 x 128, BASE/16)"},
        {"full.pcd", "base/16", "(RGB, 192 x 128, BASE/16)"},
        {"full.pcd", "base-4", "(RGB, 384 x 256, BASE/4)"},
        {"full.pcd", "base", "(RGB, 768 x 512, BASE)"},
        {"full.pcd", "base4", "(RGB, 1536 x 1024, BASE*4)"},
        {"full.pcd", "base*4", "(RGB, 1536 x 1024, BASE*4)"},
        {"full.pcd", "base16", "(RGB, 3072 x 2048, BASE*16)"},
        {"full.pcd", "max", "(RGB, 3072 x 2048, BASE*16)"},
        {"base.pcd", "max", "(RGB, 768 x 512, BASE)"},
        {"turned.pcd", "base", "(RGB, 512 x 768, BASE)"},
    };
    for (const LevelCase& c : cases) {
        const Result r = Qvhost(
            s, Open(Fixture(c.file), s.Out("x.png"), {"--mode", "rgb", "--resolution", c.word}));
        ASSERT_EQ(r.status, 0) << c.word << r.err;
        EXPECT_NE(r.err.find(c.status), std::string::npos) << c.word << ": " << r.err;
        const std::string shown = c.status;
        // Skips the six characters "(RGB, " and lets atoi stop at the space: "(RGB, 512 x 768,
        // BASE)" gives 512. For the turned file this shows that the saved image, and not just the
        // message, has its sides swapped.
        const int w = std::atoi(shown.c_str() + 6);
        EXPECT_EQ(SizeOf(s.Out("x.png")).first, w) << c.word << ": width first";
    }
}

// ---- names and formats ---------------------------------------------------------------

TEST(Names, TheExtensionChoosesTheFormat) {
    Scratch s;
    const std::pair<const char*, const char*> cases[] = {{"a.tif", "tiff"}, {"b.TIFF", "tiff"},
                                                         {"c.png", "png"},  {"d.ppm", "ppm"},
                                                         {"e.pnm", "ppm"},  {"f.pgm", "pgm"}};
    for (const auto& [name, kind] : cases) {
        // A .pgm name stands for a gray image and contradicts RGB, so that case needs the gray
        // mode.
        const std::string mode = std::string(kind) == "pgm" ? "gray" : "rgb";
        const Result r = Qvhost(
            s, Open(Fixture("full.pcd"), s.Out(name), {"--mode", mode, "--resolution", "base-16"}));
        ASSERT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(Kind(Slurp(s.Out(name))), kind) << name;
    }
}

TEST(Names, ANameThatContradictsTheFormatOrTheModeIsAUsageError) {
    Scratch s;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-o", "x.tif", "--format", "png"},
         "-o x.tif names a TIFF file but --format asks for PNG"},
        {{"-o", "x.ppm", "--mode", "gray"},
         "-o x.ppm names an RGB (PPM) image but the colour mode is gray: name it x.pgm or x.pnm"},
        {{"-o", "x.pgm", "--mode", "rgb"}, "names a gray (PGM) image but the colour mode is RGB"},
        {{"-o", "x.png", "--mode", "lab"},
         "Lab images can only be saved as TIFF (PNG, JPEG and PNM have no L*a*b* colour type "
         "here): name the output x.tif"},
        {{"-d", "out", "--format", "pnm", "--mode", "lab"}, "use --format tiff"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> all = {"open", Fixture("full.pcd")};
        all.insert(all.end(), args.begin(), args.end());
        Launch setup = s.Plain();
        // The names in the cases are relative, so qvhost runs inside out/: an image written by
        // mistake would land in the folder checked below.
        setup.folder = s.Path("out");
        const Result r = Qvhost(setup, all);
        // 2 marks a command that contradicts itself, as against 1 for work that failed; the input
        // here is a good file.
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_TRUE(s.OutEntries().empty()) << message;
    }
}

// ---- signals and workers --------------------------------------------------------------

// A read long enough to be caught in the middle: Lab at BASE*16, turned.
std::vector<std::string> LongRead(const Scratch& s) {
    return Open(Fixture("turned.pcd"), s.Out("long.tif"), {"--mode", "lab"});
}

TEST(Signals, EverySignalThatEndsQvhostLeavesNoTemporaryFile) {
    // Ctrl-C and its kind cancel (130); the rest end qvhost as they would,
    // after it has cleaned up.
    const std::pair<int, int> cases[] = {{SIGINT, 130},
                                         {SIGTERM, 130},
                                         {SIGHUP, 130},
                                         {SIGUSR1, 1000 + SIGUSR1},
                                         {SIGUSR2, 1000 + SIGUSR2},
                                         {SIGALRM, 1000 + SIGALRM},
                                         {SIGQUIT, 1000 + SIGQUIT},
                                         {SIGXCPU, 1000 + SIGXCPU},
                                         {SIGRTMIN + 3, 1000 + SIGRTMIN + 3}};
    for (const auto& [sig, status] : cases) {
        // A fresh folder for each signal, so that nothing left by one case can be blamed on the
        // next.
        Scratch s;
        const std::string logs = s.Path("log");
        const pid_t pid = Start(QVHOST_PATH, LongRead(s), s.Plain(), logs);
        // The signal must arrive in the middle of the conversion. Sent sooner, it might find no
        // temporary file yet and the test would prove nothing.
        ASSERT_TRUE(AwaitTemporary(s.Path("out"))) << "the read never started";
        kill(pid, sig);
        const Result r = Finish(pid, logs);
        // For the signals that cancel, qvhost exits by itself with 130. For the others it must be
        // seen to die of the signal, so a parent process learns the true cause.
        EXPECT_EQ(r.status, status) << sig << r.err;
        EXPECT_TRUE(s.OutEntries().empty()) << sig << ": neither the image nor a temporary file";
    }
}

TEST(Signals, AFileSizeLimitIsAWriteErrorNotADeath) {
    Scratch s;
    Launch setup = s.Plain();
    // 100 << 10 is 102400 bytes, far less than the image needs. Going past the limit raises
    // SIGXFSZ, which ends a process by default, so status 1 with a message shows that the failed
    // write was handled.
    setup.fileSize = 100 << 10;
    const Result r = Qvhost(setup, Open(Fixture("full.pcd"), s.Out("big.tif"), {"--mode", "rgb"}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_TRUE(s.OutEntries().empty());
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    // The kernel lists the children of the process's main thread here, parted by spaces. Once the
    // parent is gone the file reads as empty and the list has no entries.
    std::istringstream list(
        Slurp("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children"));
    pid_t pid = 0;
    while (list >> pid) children.push_back(pid);
    return children;
}

bool HasATemporaryOpen(pid_t pid) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : Listing(fds)) {
        // readlink adds no final zero; the array is zeroed and one byte is held back so that
        // strstr finds an end.
        char target[4096] = {};
        if (readlink((fds + "/" + fd).c_str(), target, sizeof target - 1) > 0 &&
            std::strstr(target, ".qvhost-") != nullptr)
            return true;
    }
    return false;
}

// Whether `pid` has stopped (state T in /proc), waiting at most a second.
bool AwaitStopped(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
        // The program's name stands in parentheses and may itself contain spaces or a parenthesis,
        // so the last one is sought. In "123 (qvhost) T 1" it is at 11 and the state two further
        // on, at 13.
        const size_t paren = stat.rfind(')');
        if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A worker of `parent` stopped (SIGSTOP) while it holds a temporary output
// file open, so that it cannot finish that file before the test acts; 0
// when none is seen within 20 s. Stopping first makes the test hold on a
// loaded machine, where a worker may finish between a look and a kill.
pid_t StopAWorkerWritingAnOutput(pid_t parent, size_t workers) {
    for (int i = 0; i < 20000; ++i) {
        const std::vector<pid_t> children = ChildrenOf(parent);
        // Looks at the workers only when the expected number is running; otherwise the loop gets
        // an empty list and tries again a millisecond later.
        for (pid_t pid : children.size() == workers ? children : std::vector<pid_t>{}) {
            if (!HasATemporaryOpen(pid) || kill(pid, SIGSTOP) != 0)
                continue;
            // Looked at again once the worker stands still: between the first look and the stop it
            // may have finished its file.
            if (AwaitStopped(pid) && HasATemporaryOpen(pid))
                return pid;
            // Wrong moment: the worker is set going again, since the parent would wait forever for
            // one left stopped.
            kill(pid, SIGCONT);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// "open" and four inputs of their own names (links to one fixture, in the
// scratch folder), then `options` and -d out.
std::vector<std::string> FourInputs(const Scratch& s, const std::string& fixture,
                                    const std::vector<std::string>& options) {
    std::vector<std::string> args = {"open"};
    for (int i = 0; i < 4; ++i) {
        const std::string link = s.Path("in" + std::to_string(i) + ".pcd");
        // Four link names give four outputs, in0 to in3, though all lead to the same picture.
        symlink(Fixture(fixture).c_str(), link.c_str());
        args.push_back(link);
    }
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-d");
    args.push_back(s.Path("out"));
    return args;
}

TEST(Workers, AKilledWorkersFileIsNamedAndItsTemporaryFileRemoved) {
    Scratch s;
    const std::vector<std::string> args = FourInputs(s, "turned.pcd", {"--mode", "lab", "-j", "2"});
    const std::string logs = s.Path("log");
    const pid_t pid = Start(QVHOST_PATH, args, s.Plain(), logs);
    // One of the two workers, in the middle of a file.
    const pid_t victim = StopAWorkerWritingAnOutput(pid, 2);
    ASSERT_NE(victim, 0) << "no pair of workers, or none writing";
    // SIGKILL ends even a stopped process and cannot be caught, so the worker has no chance to
    // remove its temporary file; the main process has to.
    kill(victim, SIGKILL);
    const Result r = Finish(pid, logs);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(": not converted: its worker process (" + std::to_string(victim) +
                         ") was killed by SIGKILL"),
              std::string::npos)
        << r.err;
    // Ends at "in" because any of the four inputs may have been the victim's. The remaining worker
    // has to finish the other three.
    EXPECT_NE(r.err.find("3 of 4 files converted; not converted: " + s.Path("in")),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(NoTemporaries(s.Path("out"))) << "removed by the main process";
    EXPECT_EQ(s.OutEntries().size(), 3u);
}

// ---- batches ------------------------------------------------------------------------

TEST(Batch, TheFolderIsMadeAndNamesNeverCollideEvenIgnoringCase) {
    for (const char* jobs : {"1", "3"}) {
        Scratch s;
        for (const char* roll : {"roll1", "roll2", "roll3"}) mkdir(s.Path(roll).c_str(), 0755);
        // The first two names are equal and the third differs in case alone. On a file system that
        // ignores case, all three outputs would be one file, so the later two take their folder's
        // name in front.
        symlink(Fixture("full.pcd").c_str(), s.Path("roll1/IMG0001.PCD").c_str());
        symlink(Fixture("turned.pcd").c_str(), s.Path("roll2/IMG0001.PCD").c_str());
        symlink(Fixture("base.pcd").c_str(), s.Path("roll3/img0001.pcd").c_str());
        // The paths are relative to the scratch folder that qvhost runs in, and neither new nor
        // new/folder exists beforehand.
        const Result r =
            Qvhost(s, {"open", "roll1/IMG0001.PCD", "roll2/IMG0001.PCD", "roll3/img0001.pcd",
                       "--mode", "rgb", "--resolution", "base", "-d", "new/folder", "-j", jobs});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> want = {"IMG0001.tif", "roll2_IMG0001.tif",
                                               "roll3_img0001.tif"};
        EXPECT_EQ(Listing(s.Path("new/folder")), want);
        // The turned fixture is the one from roll2, so its swapped sides show that the name and
        // the picture belong together.
        EXPECT_EQ(SizeOf(s.Path("new/folder/roll2_IMG0001.tif")), std::make_pair(512, 768))
            << "each name belongs to its own input";
        EXPECT_NE(r.err.find("3 of 3 files converted"), std::string::npos) << r.err;
    }
}

TEST(Batch, NamesFromATemplate) {
    Scratch s;
    const Result r =
        Qvhost(s, {"open", Fixture("full.pcd"), Fixture("base.pcd"), "--mode", "gray", "--name",
                   "{dir}-{stem}-{level}-{n}", "-d", s.Path("out"), "--format", "pnm"});
    ASSERT_EQ(r.status, 0) << r.err;
    // {dir} stands for the last part of the input's folder, which depends on the build, so it is
    // taken from the fixtures' path.
    const std::string dir = Fixtures().substr(Fixtures().rfind('/') + 1);
    // The listing is sorted by name, so the second input comes first. {n} counts inputs from 1,
    // and {level} is the level read from that file: BASE for one and BASE*16 for the other.
    const std::vector<std::string> want = {dir + "-base-base-2.pgm", dir + "-full-base16-1.pgm"};
    EXPECT_EQ(s.OutEntries(), want);
}

TEST(Batch, TheOverallProgressIsShownOnATerminalAndErased) {
    Scratch s;
    const Result r = OnATerminal(
        s, FourInputs(s, "full.pcd", {"--mode", "rgb", "--resolution", "base", "-j", "2"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\r0 of 4 files  ["), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\r4 of 4 files  [##############################] 100%"),
              std::string::npos)
        << r.err;
    // The carriage return goes back to the start of the line and the escape sequence clears it, so
    // the summary does not land on the remains of the progress bar.
    EXPECT_NE(r.err.find("\r\x1b[K4 of 4 files converted"), std::string::npos)
        << "erased before the summary: " << r.err;
    EXPECT_EQ(s.OutEntries().size(), 4u);
}

// ---- read options -----------------------------------------------------------------------

TEST(Options, EitherFlagAloneTakesTheOthersDefaultNeverTheRemembered) {
    Scratch s;
    // Leaves gray at BASE/16 as the remembered options, the opposite of both defaults, so a
    // remembered value that leaks into the next run would show.
    ASSERT_EQ(Qvhost(s, Open(Fixture("full.pcd"), s.Out("g.pgm"),
                             {"--mode", "gray", "--resolution", "base-16"}))
                  .status,
              0);
    // --mode alone: the largest level.
    Result r = Qvhost(s, Open(Fixture("full.pcd"), s.Out("m.pnm"), {"--mode", "rgb"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The name ends in .pnm, which suits gray and RGB alike, so the kind of file tells which mode
    // was really used.
    EXPECT_EQ(Kind(Slurp(s.Out("m.pnm"))), "ppm");
    EXPECT_EQ(SizeOf(s.Out("m.pnm")), std::make_pair(3072, 2048));
    // --resolution alone: RGB, even after a gray run.
    ASSERT_EQ(Qvhost(s, Open(Fixture("full.pcd"), s.Out("g2.pgm"),
                             {"--mode", "gray", "--resolution", "base-16"}))
                  .status,
              0);
    r = Qvhost(s, Open(Fixture("full.pcd"), s.Out("photo.pnm"), {"--resolution", "base16"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Kind(Slurp(s.Out("photo.pnm"))), "ppm");
    EXPECT_EQ(r.err.find("last use"), std::string::npos) << r.err;
    // Neither: the last use's, and qvhost says so (unless -q).
    r = Qvhost(s, Open(Fixture("full.pcd"), s.Out("again.pnm"), {}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the read options of the last use: RGB at BASE*16"), std::string::npos)
        << r.err;
    r = Qvhost(s, Open(Fixture("full.pcd"), s.Out("quiet.pnm"), {"-q"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // max is remembered as max.
    ASSERT_EQ(Qvhost(s, Open(Fixture("full.pcd"), s.Out("x.tif"), {"--mode", "gray"})).status, 0);
    // The run before read BASE*16 from a file that has it. Had that level been remembered, this
    // file, which ends at BASE, would be refused; as max, it gives 768 x 512.
    r = Qvhost(s, Open(Fixture("base.pcd"), s.Out("y.pgm"), {}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SizeOf(s.Out("y.pgm")), std::make_pair(768, 512));
}

TEST(Options, TheOptionsFileIsCheckedBeforeItIsRead) {
    Scratch s;
    const std::string folder = s.Path("config/qvhost");
    const std::string file = folder + "/read-options";
    mkdir(folder.c_str(), 0700);
    // A link to /dev/zero, a FIFO, a large file: never read, never a hang;
    // what is not a regular file is not written over either.
    struct Case {
        std::function<void()> make;
        const char* message;
        bool replaced;
    };
    const Case cases[] = {
        {[&] { symlink("/dev/zero", file.c_str()); }, "is not a regular file; ignored", false},
        {[&] { mkfifo(file.c_str(), 0600); }, "is not a regular file; ignored", false},
        {[&] { Put(file, std::string(1 << 20, '#')); }, "is too large for read options", true},
    };
    for (const Case& c : cases) {
        // Removes what the last case left, so that the next can make its own link, FIFO or file
        // under the name.
        unlink(file.c_str());
        c.make();
        // No read options are given, so qvhost has to turn to the remembered ones. With those
        // unusable and no terminal to ask on, it is a usage error.
        Result r = Qvhost(s, Open(Fixture("full.pcd"), s.Out("x.tif"), {}));
        EXPECT_EQ(r.status, 2) << "nothing usable remembered, no terminal";
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        r = Qvhost(s, Open(Fixture("full.pcd"), s.Out("y.tif")));
        EXPECT_EQ(r.status, 0) << "with the flags it is not read at all: " << r.err;
        // The second run would store its options. A large regular file is replaced without
        // comment; a link or a FIFO stays as it is and qvhost says the options were not
        // remembered.
        EXPECT_EQ(r.err.find("not remembered") == std::string::npos, c.replaced) << r.err;
        EXPECT_EQ(S_ISREG(LinkStat(file).st_mode), c.replaced);
    }
}

// ---- pcdtool --------------------------------------------------------------------------

Result Pcdtool(const Scratch& s, const std::vector<std::string>& args) {
    return Program(PCDTOOL_PATH, args, s.Plain());
}

TEST(Pcdtool, AnOutputThatIsTheInputIsRefused) {
    Scratch s;
    const std::string input = s.Copy("full.pcd", "x.pcd");
    const std::string original = Slurp(input);
    for (const char* command : {"decode", "preview"}) {
        // decode and preview take the output as their second path, so here the input is named
        // twice.
        const Result r = Pcdtool(s, {command, input, input});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(input), original) << command;
    }
}

TEST(Pcdtool, AFifoInputIsRefusedNotWaitedFor) {
    Scratch s;
    const std::string fifo = s.Path("in.pcd");
    // Nothing ever writes to this FIFO, so a plain open for reading would wait forever and the
    // test would hang rather than fail.
    mkfifo(fifo.c_str(), 0600);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", fifo},
                                                 {"decode", fifo, s.Path("out.raw")},
                                                 {"preview", fifo, s.Path("out.bmp")}}) {
        const Result r = Pcdtool(s, args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
}

TEST(Pcdtool, InfoPrintsHeaderTextsWithControlCharactersEscaped) {
    Scratch s;
    std::string bytes = Slurp(Fixture("full.pcd"));
    const std::string product = "\x1b]0;owned\x07\\x";  // 12 of the product type's 20 bytes
    // Replaces 12 bytes with 12, so the rest of the header stays where it was and the file is
    // still a valid image.
    bytes.replace(0x816, product.size(), product);
    Put(s.Path("crafted.pcd"), bytes);
    const Result r = Pcdtool(s, {"info", s.Path("crafted.pcd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no raw escape";
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    // Control characters come out as \x1B and \x07 and a backslash from the file is doubled, so
    // text that merely looks like an escape can be told from a real one.
    EXPECT_NE(r.out.find("product: \\x1B]0;owned\\x07\\\\x"), std::string::npos) << r.out;
}

// ---- the manual ---------------------------------------------------------------------

// The lines of the first ```sh block after `heading` in the README.
std::string ReadmeBlock(const std::string& heading) {
    const std::string readme = Slurp(std::string(QVHOST_SOURCE_DIR) + "/host/README.md");
    const size_t at = readme.find(heading);
    // When the heading is missing the search starts at the end and finds nothing, so the result is
    // an empty string and not some other section's block.
    const size_t open = readme.find("```sh\n", at == std::string::npos ? readme.size() : at);
    if (open == std::string::npos)
        return "";
    // Steps over the six characters of the opening fence, its newline included.
    const size_t from = open + 6;
    return readme.substr(from, readme.find("```", from) - from);
}

TEST(Manual, TheReadmesExamplesRunAsWrittenOnAFreshMachine) {
    Scratch s;
    const std::string examples = ReadmeBlock("## Examples");
    ASSERT_NE(examples.find("qvhost open"), std::string::npos) << "no examples found";
    std::istringstream lines(examples);
    for (std::string command; std::getline(lines, command);) {
        if (command.rfind("#", 0) != 0) {
            // An example line with a quote, a wildcard, a dollar sign or the like is refused, so
            // readers can swap in their own names without thinking of the shell. Comment lines are
            // exempt.
            EXPECT_EQ(command.find_first_of("'\"\\*?[]$`"), std::string::npos)
                << "no quoting needed: " << command;
        }
    }
    // With -e and pipefail the script ends at the first command that fails, even inside a pipe, so
    // status 0 means that all the examples worked.
    Put(s.Path("examples.sh"), "set -eo pipefail\n" + examples);
    // A fresh user: nothing remembered, the programs on PATH.
    Launch setup = s.Plain();
    setup.env["PATH"] = std::string(QVHOST_BIN_DIR) + ":/usr/bin:/bin";
    // -x writes each command to standard error before it runs, so the failure message shows which
    // one broke.
    const Result r = Program("/bin/bash", {"-x", "examples.sh"}, setup);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* made :
         {"photo.tif", "photo.png", "photo.pgm", "photo-lab.tif", "small.jpg", "out/IMG0001.tif",
          "out/roll2_IMG0001.tif", "again.tif", "named/roll1-IMG0001-base16.tif",
          "named/roll2-IMG0001-base.tif", "thumb.png"})
        EXPECT_TRUE(Present(s.Path(made))) << made;
    // The help's examples, on the README's files.
    std::istringstream help(Qvhost(s, {"--help"}).out);
    std::string line, script = "set -eo pipefail\n";
    while (std::getline(help, line))
        if (line.rfind("  qvhost ", 0) == 0)
            script += line.substr(2) + "\n";
    Put(s.Path("help.sh"), script);
    const Result h = Program("/bin/bash", {"-x", "help.sh"}, setup);
    EXPECT_EQ(h.status, 0) << h.err;
}

TEST(Manual, TheManPageHasEveryOptionOfTheHelp) {
    Scratch s;
    const std::string page = Slurp(std::string(QVHOST_SOURCE_DIR) + "/host/qvhost.1");
    ASSERT_FALSE(page.empty());
    std::istringstream help(Qvhost(s, {"--help"}).out);
    std::string line;
    int options = 0;
    while (std::getline(help, line)) {
        // "  -o, --output OUT   ..." or "  --mode gray|rgb|lab   ...": the long name.
        const size_t dashes = line.find("--");
        // A long option starts at column 2, or at 6 after a short one as in "  -o, --output OUT".
        // A double dash past column 8 belongs to the description and is passed over.
        if (line.rfind("  -", 0) != 0 || dashes == std::string::npos || dashes > 8)
            continue;
        // Takes what lies between the dashes and the next space or equals sign: with the dashes at
        // 6 and the space at 14, the name is 6 characters long, "output".
        const std::string name =
            line.substr(dashes + 2, line.find_first_of(" =", dashes) - dashes - 2);
        std::string roff = "\\-\\-";  // roff writes each - as \-
        // So no-clobber is looked for as \-\-no\-clobber.
        for (const char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(roff), std::string::npos) << "--" << name;
        ++options;
    }
    // Guards the loop itself: if the help changed its layout and no line matched, the test would
    // otherwise pass without checking anything.
    EXPECT_GE(options, 13);
}

}  // namespace
