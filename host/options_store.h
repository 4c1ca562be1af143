// options_store.h - the read options qvhost remembers between uses.
//
// A host keeps the module's ReadOptions from one use to the next and hands
// them in again, so that the options dialog is skipped. qvhost keeps them
// as a small text file in the user's configuration folder:
// $XDG_CONFIG_HOME/qvhost/read-options, or ~/.config/qvhost/read-options.
#ifndef QVHOST_OPTIONS_STORE_H
#define QVHOST_OPTIONS_STORE_H

#include <optional>
#include <string>

#include "zuzezavu/host_block.h"

namespace host {

// The folder of qvhost's configuration ("" when neither XDG_CONFIG_HOME
// nor HOME gives one).
std::string ConfigDirectory();
// The file in `directory` that holds the remembered options.
std::string OptionsFile(const std::string& directory);

// The remembered options, if the file exists and holds valid ones
// (a CHOICE_* colour choice and resolution 1 to 5, or kLargestLevel written
// "max"). Only a regular file of at most 4 KiB is read. `problem` receives why a
// file that exists was not used.
std::optional<ReadOptions> LoadRememberedOptions(const std::string& directory,
                                                 std::string* problem = nullptr);
// Writes the options (creating the folder), replacing the file at once so
// that processes running side by side never see half a file; a file that
// holds them already is left untouched. Returns false with `problem` set
// when it cannot.
bool SaveRememberedOptions(const std::string& directory, const ReadOptions& options,
                           std::string* problem = nullptr);

// The text of the file and its parser.
std::string FormatOptions(const ReadOptions& options);
std::optional<ReadOptions> ParseOptions(const std::string& text);

}  // namespace host

#endif
