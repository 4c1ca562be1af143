/*
 * Passes each row on first, so that only rows the inner writer accepted count towards the
 * callback.
 */
#include "paced_writer.h"

namespace host {

bool PacedWriter::WriteRow(const uint8_t* row, std::string* error) {
    if (!inner_->WriteRow(row, error))
        return false;
    sinceLast_ += rowBytes_;
    if (sinceLast_ >= interval_) {
        // Bytes beyond the interval are dropped, not carried over.
        sinceLast_ = 0;
        paced_();
    }
    return true;
}

}  // namespace host
