// An output's bytes written by a thread of their own.
#include "write_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "interrupts.h"

namespace host {

WriteSink::WriteSink(int fd, Options options) : fd_(fd), options_(std::move(options)) {
    struct stat st {};
    regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular_) {
        pos_ = lseek(fd, 0, SEEK_CUR);
        end_ = st.st_size;
    }
}

WriteSink::~WriteSink() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

size_t WriteSink::BufferBytesFor(size_t rowBytes) {
    size_t bytes = kLargestBuffer;
    while (bytes / 2 >= kBufferRows * rowBytes && rowBytes > 0) bytes /= 2;
    return bytes;
}

void WriteSink::Queue(bool on) {
    if (!on)
        Flush();
    queued_ = on;
}

ssize_t WriteSink::Write(const void* data, size_t size) {
    if (!queued_)
        return WriteDirect(data, size);
    if (failure_.load() != 0) {
        errno = failure_.load();
        return -1;
    }
    const auto* from = static_cast<const uint8_t*>(data);
    for (size_t left = size; left > 0;) {
        if (filling_ == nullptr) {
            filling_ = TakeFree();
            filling_->at = pos_;
        }
        const size_t full = Capacity(filling_->at);
        const size_t n = std::min(left, full - filling_->used);
        std::memcpy(filling_->bytes.get() + filling_->used, from, n);
        filling_->used += n;
        from += n;
        left -= n;
        pos_ += static_cast<off_t>(n);
        if (filling_->used == full)
            HandOver();
    }
    end_ = std::max(end_, pos_);
    return static_cast<ssize_t>(size);
}

// A buffer whose first byte goes to `at` is full at the next multiple of
// bufferBytes in the file: after a short first one (a header before it)
// every write starts there, which the kernel fills with fewer, larger
// pages than writes that straddle them.
size_t WriteSink::Capacity(off_t at) const {
    return options_.bufferBytes - static_cast<size_t>(at % options_.bufferBytes);
}

// As libtiff's own write procedure: all, or -1 once a write fails.
ssize_t WriteSink::WriteDirect(const void* data, size_t size) {
    const size_t done = WriteOut(static_cast<const uint8_t*>(data), size, pos_);
    Pace(done);
    if (regular_) {
        pos_ += static_cast<off_t>(done);
        end_ = std::max(end_, pos_);
    }
    return done == size ? static_cast<ssize_t>(size) : -1;
}

off_t WriteSink::Seek(off_t offset, int whence) {
    const bool known = regular_ && (whence == SEEK_SET || whence == SEEK_CUR || whence == SEEK_END);
    if (known) {
        const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos_ : end_;
        if (base + offset == pos_)
            return pos_;
    }
    Flush();
    const off_t at = lseek(fd_, offset, whence);
    if (at >= 0)
        pos_ = at;
    return at;
}

ssize_t WriteSink::Read(void* data, size_t size) {
    Flush();
    const ssize_t n = read(fd_, data, size);
    if (n > 0)
        pos_ += n;
    return n;
}

off_t WriteSink::Size() {
    if (regular_)
        return end_;
    Flush();
    struct stat st {};
    return fstat(fd_, &st) == 0 ? st.st_size : -1;
}

bool WriteSink::Flush() {
    if (filling_ != nullptr && filling_->used > 0)
        HandOver();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return full_.empty() && !busy_; });
    return failure_.load() == 0;
}

// Writes `size` bytes that go to `at` in the file; the bytes written. The
// first failure is kept.
size_t WriteSink::WriteOut(const uint8_t* data, size_t size, off_t at) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int why = n < 0 ? errno : EIO;
            int none = 0;
            if (failure_.compare_exchange_strong(none, why))
                failedAt_ = at + static_cast<off_t>(done);
            errno = why;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

void WriteSink::Pace(size_t bytes) {
    if (!options_.paced)
        return;
    sincePaced_ += bytes;
    if (sincePaced_ >= options_.interval) {
        sincePaced_ = 0;
        options_.paced();
    }
}

std::unique_ptr<WriteSink::Buffer> WriteSink::TakeFree() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (free_.empty() && made_ < options_.buffers) {
        ++made_;
        lock.unlock();
        auto buffer = std::make_unique<Buffer>();
        buffer->bytes.reset(new uint8_t[options_.bufferBytes]);
        return buffer;
    }
    done_.wait(lock, [this] { return !free_.empty(); });
    std::unique_ptr<Buffer> buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
}

void WriteSink::HandOver() {
    std::unique_ptr<Buffer> buffer = std::move(filling_);
    if (!thread_.joinable() && !noThread_ && !StartThread())
        noThread_ = true;
    if (noThread_) {
        if (failure_.load() == 0)
            Pace(WriteOut(buffer->bytes.get(), buffer->used, buffer->at));
        buffer->used = 0;
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(buffer));
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        full_.push_back(std::move(buffer));
    }
    wake_.notify_one();
}

// The thread holds back every signal (they go to the threads that handle
// them), but for the faults of its own, which must end the process as
// they would anywhere.
bool WriteSink::StartThread() {
    try {
        const SignalsHeld held;
        thread_ = std::thread([this] {
            TakeOwnFaults();
            Run();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Writes the buffers as they come; after a failure, or when the sink goes
// away, they come back unwritten. A buffer comes back before the writeback
// it may start, so that the caller waits for the write alone.
void WriteSink::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !full_.empty(); });
        if (full_.empty())
            return;
        std::unique_ptr<Buffer> buffer = std::move(full_.front());
        full_.pop_front();
        busy_ = true;
        const bool write = !stop_ && failure_.load() == 0;
        lock.unlock();
        const size_t written = write ? WriteOut(buffer->bytes.get(), buffer->used, buffer->at) : 0;
        buffer->used = 0;
        lock.lock();
        free_.push_back(std::move(buffer));
        done_.notify_all();
        lock.unlock();
        Pace(written);
        lock.lock();
        busy_ = false;
        done_.notify_all();
    }
}

}  // namespace host
