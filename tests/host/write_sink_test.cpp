// An output's bytes written by a thread of their own.
#include "host/write_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "folder_test.h"

namespace {

class WriteSinkTest : public hosttest::FolderTest {
protected:
    int Make(const std::string& name) {
        const int fd = open((root + "/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        return fd;
    }
    void TearDown() override {
        for (int fd : fds_) close(fd);
        FolderTest::TearDown();
    }

private:
    std::vector<int> fds_;
};

std::string Contents(int fd) {
    std::string all;
    char chunk[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, chunk, sizeof chunk, at);
        if (n <= 0)
            return all;
        all.append(chunk, static_cast<size_t>(n));
        at += n;
    }
}

off_t SizeOf(int fd) {
    struct stat st {};
    fstat(fd, &st);
    return st.st_size;
}

// One step of a sequence: a write of `text`, a seek, a read of `count`
// bytes, or the size.
struct Step {
    enum Kind { Write, Seek, Read, Size } kind;
    std::string text;
    off_t offset = 0;
    int whence = SEEK_SET;
    size_t count = 0;
};

Step W(std::string text) {
    return {Step::Write, std::move(text)};
}
Step S(off_t offset, int whence) {
    return {Step::Seek, "", offset, whence};
}
Step R(size_t count) {
    return {Step::Read, "", 0, SEEK_SET, count};
}
Step Z() {
    return {Step::Size, ""};
}

// What a step answers: a plain file's, or the sink's.
std::string Plain(int fd, const Step& s) {
    switch (s.kind) {
        case Step::Write:
            return std::to_string(write(fd, s.text.data(), s.text.size()));
        case Step::Seek:
            return std::to_string(lseek(fd, s.offset, s.whence));
        case Step::Read: {
            std::string bytes(s.count, '\0');
            const ssize_t n = read(fd, bytes.data(), s.count);
            return std::to_string(n) + ":" + bytes.substr(0, n > 0 ? n : 0);
        }
        case Step::Size:
            return std::to_string(SizeOf(fd));
    }
    return "";
}

std::string Through(host::WriteSink& sink, const Step& s) {
    switch (s.kind) {
        case Step::Write:
            return std::to_string(sink.Write(s.text.data(), s.text.size()));
        case Step::Seek:
            return std::to_string(sink.Seek(s.offset, s.whence));
        case Step::Read: {
            std::string bytes(s.count, '\0');
            const ssize_t n = sink.Read(bytes.data(), s.count);
            return std::to_string(n) + ":" + bytes.substr(0, n > 0 ? n : 0);
        }
        case Step::Size:
            return std::to_string(sink.Size());
    }
    return "";
}

// Every answer and the file's bytes are a plain file's, whatever the
// buffers' size, queued or direct: libtiff seeks back to patch its header
// and may read what it wrote.
TEST_F(WriteSinkTest, SeeksReadsAndWritesAnswerAsOnAPlainFile) {
    const std::vector<std::vector<Step>> sequences = {
        {W("header"), W("body of the image"), Z(), S(0, SEEK_END), W("tail")},
        // libtiff: the header, strips at the end, the header patched last.
        {W("II*\0\0\0\0\0"), S(0, SEEK_END), W("strip one"), S(0, SEEK_END), W("strip two"),
         S(4, SEEK_SET), W("IFD!"), S(0, SEEK_END), W("directory"), Z()},
        // Reading back what is still queued, and past the end.
        {W("0123456789abcdef"), S(3, SEEK_SET), R(5), W("XY"), S(-2, SEEK_CUR), R(4), R(100),
         S(0, SEEK_CUR)},
        // A read straight after a queued write, with no seek between.
        {W("abcdef"), S(0, SEEK_SET), W("XY"), R(3), W("Z"), R(10), Z()},
        // A seek past the end leaves a hole; a seek to the current place
        // is one too.
        {W("abc"), S(10, SEEK_END), W("z"), Z(), S(0, SEEK_CUR), S(14, SEEK_SET), W("!")},
        // Seeks that fail fail alike.
        {W("abc"), S(-10, SEEK_SET), S(-1, SEEK_CUR), S(0, 12345), W("d"), Z()},
        // A write longer than every buffer.
        {W(std::string(5000, 'q')), S(4090, SEEK_SET), R(20), W(std::string(3000, 'r')), Z()},
    };
    for (size_t bufferBytes : {1, 7, 4096}) {
        for (bool queued : {true, false}) {
            for (size_t i = 0; i < sequences.size(); ++i) {
                const int plain = Make("plain");
                const int viaSink = Make("sink");
                host::WriteSink::Options options;
                options.bufferBytes = bufferBytes;
                options.buffers = 2;
                host::WriteSink sink(viaSink, options);
                sink.Queue(queued);
                for (size_t k = 0; k < sequences[i].size(); ++k)
                    EXPECT_EQ(Through(sink, sequences[i][k]), Plain(plain, sequences[i][k]))
                        << "sequence " << i << ", step " << k << ", buffers of " << bufferBytes
                        << (queued ? ", queued" : ", direct");
                EXPECT_TRUE(sink.Flush());
                EXPECT_EQ(Contents(viaSink), Contents(plain)) << "sequence " << i;
                EXPECT_EQ(lseek(viaSink, 0, SEEK_CUR), lseek(plain, 0, SEEK_CUR));
            }
        }
    }
}

TEST_F(WriteSinkTest, AFileAlreadyWrittenIsContinuedWhereItsPositionIs) {
    const int fd = Make("f");
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
    host::WriteSink sink(fd);
    sink.Queue(true);
    EXPECT_EQ(sink.Size(), 10);
    EXPECT_EQ(sink.Seek(0, SEEK_CUR), 4);
    EXPECT_EQ(sink.Write("ab", 2), 2);
    EXPECT_EQ(sink.Seek(0, SEEK_END), 10);
    EXPECT_EQ(sink.Write("Z", 1), 1);
    ASSERT_TRUE(sink.Flush());
    EXPECT_EQ(Contents(fd), "0123ab6789Z");
}

// A written buffer comes back to the caller before the writeback that
// its write starts: the paced call waits here until the caller has had a
// third buffer to fill (of two, so the first one back), which a buffer
// kept until the call returns would never give.
TEST_F(WriteSinkTest, AWrittenBufferComesBackBeforeTheWritebackItStarts) {
    const int fd = Make("back");
    std::promise<void> refilled;
    std::future<void> third = refilled.get_future();
    bool waitedInVain = false;
    host::WriteSink::Options options;
    options.bufferBytes = 4;
    options.buffers = 2;
    options.interval = 4;  // a call after every buffer
    options.paced = [&] {
        if (third.valid())
            waitedInVain = third.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
        third = std::future<void>();
    };
    host::WriteSink sink(fd, options);
    sink.Queue(true);
    const std::string bytes = "abcdefghijkl";
    for (size_t at = 0; at < bytes.size(); at += 4) ASSERT_EQ(sink.Write(bytes.data() + at, 4), 4);
    refilled.set_value();
    ASSERT_TRUE(sink.Flush());
    EXPECT_FALSE(waitedInVain);
    EXPECT_EQ(Contents(fd), bytes);
}

// The pacing (the output's writeback) comes after each interval of bytes
// that reached the file, on the writing thread, not the caller's.
TEST_F(WriteSinkTest, ThePacedCallComesAfterEachIntervalWrittenOnTheThread) {
    struct Case {
        size_t chunk, interval;
        int chunks;
        std::vector<off_t> sizesAtCalls;  // the file's size at each call
    };
    const Case cases[] = {
        {4, 8, 5, {8, 16}},        // every second chunk
        {3, 8, 6, {9, 18}},        // an interval that is no whole number of chunks
        {10, 4, 3, {10, 20, 30}},  // chunks longer than the interval: after each
        {2, 100, 7, {}},           // never reached
    };
    const std::thread::id caller = std::this_thread::get_id();
    for (const Case& c : cases) {
        const int fd = Make("paced");
        std::vector<off_t> sizes;
        bool onCaller = false;
        host::WriteSink::Options options;
        options.bufferBytes = c.chunk;  // one write to the file per chunk
        options.interval = c.interval;
        options.paced = [&] {
            sizes.push_back(SizeOf(fd));
            onCaller = onCaller || std::this_thread::get_id() == caller;
        };
        host::WriteSink sink(fd, options);
        sink.Queue(true);
        std::string all;
        for (int k = 0; k < c.chunks; ++k) {
            const std::string chunk(c.chunk, static_cast<char>('a' + k));
            all += chunk;
            ASSERT_EQ(sink.Write(chunk.data(), chunk.size()), static_cast<ssize_t>(c.chunk));
        }
        ASSERT_TRUE(sink.Flush());
        EXPECT_EQ(sizes, c.sizesAtCalls) << c.chunk << " / " << c.interval;
        EXPECT_FALSE(onCaller);
        EXPECT_EQ(Contents(fd), all);
    }
}

// A sink that starts after a header fills a short first buffer, so that
// every later write starts at a multiple of the buffer's size.
TEST_F(WriteSinkTest, WritesAfterTheFirstStartAtMultiplesOfTheBufferSize) {
    for (const off_t header : {0, 3, 8, 9}) {
        const int fd = Make("aligned");
        ASSERT_EQ(write(fd, "HEADER...", static_cast<size_t>(header)), header);
        std::vector<off_t> sizes;
        host::WriteSink::Options options;
        options.bufferBytes = 8;
        options.interval = 1;  // a call after every write: the file's size then
        options.paced = [&] { sizes.push_back(SizeOf(fd)); };
        host::WriteSink sink(fd, options);
        sink.Queue(true);
        const std::string bytes = "abcdefghijklmnopqrstuvwxyz";
        ASSERT_EQ(sink.Write(bytes.data(), 10), 10);
        ASSERT_EQ(sink.Write(bytes.data() + 10, 16), 16);
        ASSERT_TRUE(sink.Flush());
        std::vector<off_t> want;
        for (off_t end = (header / 8 + 1) * 8; end < header + 26; end += 8) want.push_back(end);
        want.push_back(header + 26);  // the flush writes the rest
        EXPECT_EQ(sizes, want) << "a header of " << header;
        EXPECT_EQ(Contents(fd), std::string("HEADER...").substr(0, header) + bytes);
    }
}

// Buffers for rows of a known size: as few bytes as hold kBufferRows rows,
// each a whole fraction of the largest, so that a 3072 x 2048 gray image
// (128 KiB) and an RGB one (512 KiB) are written in pieces that end at the
// same multiples of 512 KiB, after a header of any length.
TEST_F(WriteSinkTest, BuffersForRowsHoldTheirRowsAndDivideTheLargest) {
    using host::WriteSink;
    constexpr size_t kLargest = WriteSink::kLargestBuffer;
    EXPECT_EQ(WriteSink::BufferBytesFor(3072), size_t{128} << 10);
    EXPECT_EQ(WriteSink::BufferBytesFor(3 * 3072), kLargest);
    EXPECT_EQ(WriteSink::BufferBytesFor(0), kLargest);
    for (size_t row : {size_t{1}, size_t{768}, size_t{1536}, size_t{4096}, size_t{13107},
                       size_t{13108}, size_t{1} << 20}) {
        const size_t bytes = WriteSink::BufferBytesFor(row);
        EXPECT_EQ(kLargest % bytes, 0u) << row;
        EXPECT_TRUE(bytes >= WriteSink::kBufferRows * row || bytes == kLargest) << row;
        EXPECT_LT(bytes / 2, WriteSink::kBufferRows * row) << row;
    }
    for (const off_t header : {0, 8, 1000}) {
        const int fd = Make("gray");
        ASSERT_EQ(write(fd, std::string(1000, 'h').data(), static_cast<size_t>(header)), header);
        std::vector<off_t> sizes;
        WriteSink::Options options;
        options.bufferBytes = WriteSink::BufferBytesFor(3072);
        options.interval = 1;  // a call after every write: the file's size then
        options.paced = [&] { sizes.push_back(SizeOf(fd)); };
        WriteSink sink(fd, options);
        sink.Queue(true);
        const std::string row(3072, 'r');
        for (int y = 0; y < 400; ++y) ASSERT_EQ(sink.Write(row.data(), row.size()), 3072);
        ASSERT_TRUE(sink.Flush());
        const off_t end = header + 400 * 3072;
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(sizes.back(), end);
        for (size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_EQ(sizes[i] % static_cast<off_t>(options.bufferBytes), 0) << i;
        for (off_t at = kLargest; at < end; at += kLargest)
            EXPECT_NE(std::find(sizes.begin(), sizes.end(), at), sizes.end()) << at;
    }
}

// The thread's failure reaches the caller: at the flush, and at every
// queued write after it, with the errno and the first byte not written;
// what was not written starts no writeback.
TEST_F(WriteSinkTest, AFailedWriteOfTheThreadIsReportedNotLost) {
    struct Case {
        const char* name;
        int fd;
        int failure;
    };
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const int plain = Make("read-only");
    const int readOnly = open((root + "/read-only").c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    for (const Case& c : {Case{"/dev/full", full, ENOSPC}, Case{"read-only", readOnly, EBADF}}) {
        int paced = 0;
        host::WriteSink::Options options;
        options.bufferBytes = 64;
        options.interval = 1;
        options.paced = [&] { ++paced; };
        host::WriteSink sink(c.fd, options);
        sink.Queue(true);
        const std::string bytes(100, 'x');
        EXPECT_EQ(sink.Write(bytes.data(), bytes.size()), 100) << "queued: no wait for the file";
        EXPECT_FALSE(sink.Flush()) << c.name;
        EXPECT_EQ(sink.failure(), c.failure) << c.name;
        EXPECT_EQ(sink.failedAt(), 0) << c.name;
        errno = 0;
        EXPECT_EQ(sink.Write("y", 1), -1) << c.name;
        EXPECT_EQ(errno, c.failure) << c.name;
        EXPECT_FALSE(sink.Flush()) << c.name;
        EXPECT_EQ(paced, 0) << c.name << ": nothing written, no writeback";
    }
    close(full);
    close(readOnly);
    EXPECT_EQ(SizeOf(plain), 0);
}

// A direct write fails in the call, as libtiff's own would.
TEST_F(WriteSinkTest, ADirectWriteFailsInTheCall) {
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    host::WriteSink sink(full);
    errno = 0;
    EXPECT_EQ(sink.Write("abc", 3), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(sink.failure(), ENOSPC);
    close(full);
}

// A full disk: the file size limit (its signal ignored, as qvhost does)
// cuts a write short and fails the next; the bytes before the limit are
// written, and the failure names the first byte past it.
TEST_F(WriteSinkTest, AFileSizeLimitStopsTheWritesAtTheLimit) {
    const int fd = Make("limited");
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    host::WriteSink::Options options;
    options.bufferBytes = 300;  // the fourth write crosses the limit
    host::WriteSink sink(fd, options);
    sink.Queue(true);
    std::string all;
    for (int k = 0; k < 10; ++k) {
        const std::string chunk(300, static_cast<char>('a' + k));
        all += chunk;
        if (sink.Write(chunk.data(), chunk.size()) < 0)
            break;
    }
    const bool flushed = sink.Flush();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(flushed);
    EXPECT_EQ(sink.failure(), EFBIG);
    EXPECT_EQ(sink.failedAt(), 1000);
    EXPECT_EQ(Contents(fd), all.substr(0, 1000));
}

}  // namespace
