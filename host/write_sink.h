// write_sink.h - an output's bytes written to its file by a thread of
// their own, so that the kernel's copy into the page cache overlaps the
// work of the thread that makes them (and drives the module).
//
// Queued, Write copies the bytes into one of two large buffers; a full
// buffer (one that ends at a multiple of its size in the file) goes to the
// writing thread, which writes it with write() at the
// file's position (so a pipe or a device takes them too). Seek and Read
// first wait until every byte handed over is written, and then work on the
// file itself, so that what they see is exactly what plain calls would see;
// a seek to where the next byte goes anyway (libtiff's seek to the end
// before each strip) costs nothing. Direct, each call goes straight to the
// file on the calling thread, so that a failure comes back from the call
// that made it.
//
// The first failure is kept (its errno and the offset of the first byte
// that did not reach the file); from then on a queued Write fails at once
// and nothing more is written. Flush tells whether every byte reached the
// file. The sink never closes the file.
#ifndef QVHOST_WRITE_SINK_H
#define QVHOST_WRITE_SINK_H

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

// The bytes between two writebacks of an output: large enough that the
// calls cost nothing, small enough that the disk starts early.
constexpr size_t kWritebackInterval = size_t{2} << 20;

class WriteSink {
public:
    static constexpr size_t kLargestBuffer = size_t{512} << 10;
    // Rows a buffer for rows of a known size holds at the least: what
    // 512 KiB holds of a 3072-pixel RGB row, about.
    static constexpr size_t kBufferRows = 40;
    // The buffer for rows of `rowBytes`: kLargestBuffer halved while half
    // still holds kBufferRows of them (a gray row is a third of an RGB
    // one), so that a band of rows is as many hand-overs whatever its
    // samples, and every buffer size divides the largest: the writes start
    // at its multiples in the file all the same.
    static size_t BufferBytesFor(size_t rowBytes);

    struct Options {
        // One buffer written while the caller fills the other. A third
        // does not speed up a burst of rows (the thread's write() is the
        // slower). With rows coming band by band, 512 KiB writes a
        // 3072 x 2048 TIFF as fast as 1 MiB in 1 MB less memory; 256 KiB
        // (more hand-overs) is slower.
        size_t bufferBytes = kLargestBuffer;
        int buffers = 2;
        // Called on the thread that wrote them after every `interval`
        // bytes that reached the file (OutputFile::StartWriteback); null:
        // nothing is called.
        std::function<void()> paced;
        size_t interval = kWritebackInterval;
    };

    // A sink on `fd` (which stays the caller's), direct until Queue(true).
    explicit WriteSink(int fd) : WriteSink(fd, Options()) {}
    WriteSink(int fd, Options options);
    // Waits for the thread; bytes not flushed may be lost.
    ~WriteSink();
    WriteSink(const WriteSink&) = delete;
    WriteSink& operator=(const WriteSink&) = delete;

    // Queued (true) or direct (false); going direct flushes first.
    void Queue(bool on);

    // As write(): `size` (queued: always all or -1), or -1 with errno set.
    ssize_t Write(const void* data, size_t size);
    // As lseek() and read() on the file after a flush.
    off_t Seek(off_t offset, int whence);
    ssize_t Read(void* data, size_t size);
    // The file's size with every byte handed over.
    off_t Size();

    // Waits until every byte handed over is written; false when any write
    // failed (failure()).
    bool Flush();
    // The errno of the first failed write (0: none), and (after a flush)
    // the offset in the file of the first byte it did not write.
    int failure() const { return failure_.load(); }
    off_t failedAt() const { return failedAt_; }

private:
    struct Buffer {
        std::unique_ptr<uint8_t[]> bytes;
        size_t used = 0;
        off_t at = 0;  // where its first byte goes in the file
    };

    size_t Capacity(off_t at) const;
    ssize_t WriteDirect(const void* data, size_t size);
    size_t WriteOut(const uint8_t* data, size_t size, off_t at);
    void Pace(size_t bytes);
    std::unique_ptr<Buffer> TakeFree();
    void HandOver();
    void Run();
    bool StartThread();

    int fd_;
    Options options_;
    bool regular_ = false;  // a regular file: sizes and positions are known
    bool queued_ = false;
    off_t pos_ = 0;  // where the next byte goes
    off_t end_ = 0;  // the size with every byte handed over
    size_t sincePaced_ = 0;
    std::unique_ptr<Buffer> filling_;

    std::mutex mutex_;
    std::condition_variable wake_;  // the thread: work or stop
    std::condition_variable done_;  // the caller: a buffer came back
    std::deque<std::unique_ptr<Buffer>> full_;
    std::vector<std::unique_ptr<Buffer>> free_;
    int made_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
    bool noThread_ = false;  // it could not start: the caller writes

    std::atomic<int> failure_{0};
    off_t failedAt_ = -1;
};

}  // namespace host

#endif
