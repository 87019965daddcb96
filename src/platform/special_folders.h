// Special folders of the desktop, found through Qt's standard locations.
#pragma once

#include <string>

/// The folders the program asks the desktop for.
enum class TSpecialFolder {
  Documents,     ///< the user's documents
  LocalAppData,  ///< per-user application data
};

/// The folder's path without a trailing "/", or "" when it cannot be found. Documents is
/// ~/Documents where the desktop defines no other; the application data folder is
/// $XDG_DATA_HOME (normally ~/.local/share).
std::string SpecialFolderPath(TSpecialFolder folder);
