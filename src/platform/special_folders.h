// Special folders of the desktop, found through Qt's standard locations.
#pragma once

#include <string>

inline constexpr int CSIDL_PERSONAL = 5;        ///< the user's documents
inline constexpr int CSIDL_LOCAL_APPDATA = 28;  ///< per-user application data

/// The folder's path without a trailing "/", or "" when it cannot be found (or the number is
/// not one of the two above). Documents is ~/Documents where the desktop defines no other; the
/// application data folder is $XDG_DATA_HOME (normally ~/.local/share).
std::string SpecialFolderPath(int csidl);
