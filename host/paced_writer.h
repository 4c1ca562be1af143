// paced_writer.h - a RowWriter that calls back after every so many bytes
// of rows, so that the output file's writeback can start while the image
// is still being read (OutputFile::StartWriteback).
#ifndef QVHOST_PACED_WRITER_H
#define QVHOST_PACED_WRITER_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "image.h"

namespace host {

// Hands every row and the finish on to `inner` unchanged; after each
// `interval` bytes of rows have gone through (rows of `rowBytes`), calls
// `paced`.
class PacedWriter : public RowWriter {
public:
    PacedWriter(std::unique_ptr<RowWriter> inner, size_t rowBytes, size_t interval,
                std::function<void()> paced)
        : inner_(std::move(inner)),
          rowBytes_(rowBytes),
          interval_(interval),
          paced_(std::move(paced)) {}
    bool WriteRow(const uint8_t* row, std::string* error) override;
    bool Finish(std::string* error) override { return inner_->Finish(error); }

private:
    std::unique_ptr<RowWriter> inner_;
    size_t rowBytes_;
    size_t interval_;
    std::function<void()> paced_;
    size_t sinceLast_ = 0;
};

// The bytes of rows between two writebacks of an output: large enough that
// the calls cost nothing, small enough that the disk starts early.
constexpr size_t kWritebackInterval = size_t{2} << 20;

}  // namespace host

#endif
