#include "GUI/Playlist/PlaylistDropTarget.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <filesystem>

#include "Classes/lists/StringsAdapter.h"

namespace skarvel {

std::vector<std::string> TPlaylistDropTarget::FileNames(const QMimeData& iData) {
  std::vector<std::string> names;
  if (!iData.hasUrls()) return names;
  for (const QUrl& url : iData.urls()) {
    if (!url.isLocalFile()) continue;
    const std::string name = url.toLocalFile().toStdString();
    std::error_code error;
    const auto status = std::filesystem::status(name, error);
    if (error || !(std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status))) continue;
    names.push_back(name);
  }
  return names;
}

bool TPlaylistDropTarget::Answer(QDropEvent& iEvent, bool iEnabled) {
  if (iEnabled && Accepts(*iEvent.mimeData())) {
    iEvent.acceptProposedAction();
    return true;
  }
  iEvent.ignore();
  return false;
}

int TPlaylistDropTarget::Drop(IPlaylist& iPlaylist, int iIndex, const QMimeData& iData) {
  const std::vector<std::string> names = FileNames(iData);
  if (names.empty()) return 0;
  IStringsPtr files = TStringsAdapter::Create();
  for (const auto& name : names) files->Add(name);
  const int index = std::clamp(iIndex, 0, iPlaylist.GetCount());
  return iPlaylist.InsertFiles(index, files, TFileImportTasks{});
}

}  // namespace skarvel
