/*
 * Maps a special folder to a Qt standard location and returns Qt's writable path for it, trimmed
 * of trailing slashes; any other folder gives "".
 */
#include "platform/special_folders.h"

#include <QStandardPaths>

std::string SpecialFolderPath(TSpecialFolder folder) {
  QStandardPaths::StandardLocation location;
  switch (folder) {
    case TSpecialFolder::Documents:
      location = QStandardPaths::DocumentsLocation;
      break;
    case TSpecialFolder::LocalAppData:
      location = QStandardPaths::GenericDataLocation;
      break;
    default:
      return {};
  }
  std::string path = QStandardPaths::writableLocation(location).toStdString();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
