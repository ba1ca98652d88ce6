#include "GUI/Playlist/PlaylistDropTarget.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <filesystem>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "GUI/QtServices.h"

namespace skarvel {

namespace {

// The one format every playlist travels under ("Skarvel Playlist").
std::string PlaylistFormatName() { return std::string(PRODUCT_NAME) + " Playlist"; }

QString PlaylistMimeType() { return QString::fromStdString(ClipboardMimeType(PlaylistFormatName())); }

// The drag's source, known only to the process that started it.
const QString DRAG_SOURCE_MIME_TYPE = QStringLiteral("application/x-skarvel-drag-source");

}  // namespace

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


QMimeData* TPlaylistDropTarget::CreateMimeData(IPlaylist& iList) {
  auto* data = new QMimeData;
  data->setData(PlaylistMimeType(), QByteArray::fromStdString(iList.GetXML(false)));
  QString text;
  QList<QUrl> urls;
  for (int i = 0; i < iList.GetCount(); ++i) {
    IPlaylistItemPtr item = iList.GetItem(i);
    const std::string artist = item->GetArtist();
    text += QString::fromStdString((artist.empty() ? "" : artist + " - ") + item->GetTitle()) + "\n";
    if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item))
      if (!file->GetFilename().empty()) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file->GetFilename())));
  }
  data->setText(text);
  if (!urls.isEmpty()) data->setUrls(urls);
  return data;
}

bool TPlaylistDropTarget::HasPlaylist(const QMimeData& iData) { return iData.hasFormat(PlaylistMimeType()); }

IPlaylistPtr TPlaylistDropTarget::Playlist(IInstanceData& iInstance, const QMimeData& iData) {
  if (!HasPlaylist(iData)) return nullptr;
  const std::string xml = iData.data(PlaylistMimeType()).toStdString();
  try {
    IPlaylistPtr list = iInstance.GetFactory().CreateTemporaryPlaylist();
    list->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
    return list;
  } catch (const std::exception& e) {
    if (auto log = iInstance.GetSystemLog()) log->Log(lcWarning, std::string("Dropped items not taken: ") + e.what());
    return nullptr;
  }
}

void TPlaylistDropTarget::MarkSource(QMimeData& iData, const QObject* iSource) {
  iData.setData(DRAG_SOURCE_MIME_TYPE, QByteArray::number(reinterpret_cast<quintptr>(iSource)));
}

bool TPlaylistDropTarget::IsFrom(const QMimeData& iData, const QObject* iSource) {
  return iData.hasFormat(DRAG_SOURCE_MIME_TYPE) &&
         iData.data(DRAG_SOURCE_MIME_TYPE) == QByteArray::number(reinterpret_cast<quintptr>(iSource));
}

}  // namespace skarvel
