// Special folders of the desktop, found through Qt's standard locations.
#pragma once

#include <string>

/// The folders the program asks the desktop for. The values are the shell's folder numbers.
enum class TSpecialFolder : int {
  Documents = 5,      ///< the user's documents
  LocalAppData = 28,  ///< per-user application data
};

/// The folder's path without a trailing "/", or "" when it cannot be found. Documents is
/// ~/Documents where the desktop defines no other; the application data folder is
/// $XDG_DATA_HOME (normally ~/.local/share).
std::string SpecialFolderPath(TSpecialFolder folder);
