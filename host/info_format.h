// info_format.h - a file's facts for people and for scripts (qvhost info).
//
// JSON: `qvhost info --json` prints one array with an object per file, in
// the order given (the schema is in README.md). Absent facts are null, so
// every object of a readable file has every key.
#ifndef QVHOST_INFO_FORMAT_H
#define QVHOST_INFO_FORMAT_H

#include <string>

#include "disc_facts.h"

namespace host {

// The facts as indented lines under the file's name (its control
// characters and other bytes outside printable ASCII escaped), ending in a
// newline.
std::string FactsAsText(const std::string& file, const DiscFacts& facts);

// One JSON object (no newline at the end): the facts of `file`, or the
// file and why it could not be read.
std::string FactsAsJson(const std::string& file, const DiscFacts& facts);
std::string FailureAsJson(const std::string& file, const std::string& error);

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace host

#endif
