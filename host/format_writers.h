// format_writers.h - the writer of each format, for writers.cpp (the
// shape and settings are checked there).
#ifndef QVHOST_FORMAT_WRITERS_H
#define QVHOST_FORMAT_WRITERS_H

#include <cstdint>
#include <memory>
#include <string>

#include "metadata.h"
#include "write_sink.h"
#include "writers.h"

namespace host {

std::unique_ptr<RowWriter> StartTiff(const ImageShape& shape, const WriteSettings& settings, int fd,
                                     const std::string& name, std::string* error);
std::unique_ptr<RowWriter> StartPng(const ImageShape& shape, const WriteSettings& settings, int fd,
                                    const std::string& name, std::string* error);
std::unique_ptr<RowWriter> StartJpeg(const ImageShape& shape, const WriteSettings& settings, int fd,
                                     const std::string& name, std::string* error);

// The sink of a writer with `settings` (their writeback as its pacing),
// its buffers for rows of `rowBytes` (0: rows of no known size).
WriteSink::Options SinkOptions(const WriteSettings& settings, size_t rowBytes = 0);

// "cannot write NAME: WHY".
std::string WriteFailure(const std::string& name, const std::string& why);

}  // namespace host

#endif
