#include "platform/special_folders.h"

#include <QStandardPaths>

std::string SpecialFolderPath(int csidl) {
  QStandardPaths::StandardLocation location;
  switch (csidl) {
    case CSIDL_PERSONAL:
      location = QStandardPaths::DocumentsLocation;
      break;
    case CSIDL_LOCAL_APPDATA:
      location = QStandardPaths::GenericDataLocation;
      break;
    default:
      return {};
  }
  std::string path = QStandardPaths::writableLocation(location).toStdString();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
