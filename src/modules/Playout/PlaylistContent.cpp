#include "modules/Playout/PlaylistContent.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

// ---------------------------------------------------------------- untitled

bool TUntitledPlaylistContentProvider::Equals(const IPlaylistContentProviderPtr& iOther) {
  return std::dynamic_pointer_cast<IUntitledPlaylistContentProvider>(iOther) != nullptr;
}

void TUntitledPlaylistContentProvider::SaveContent(const IPlaylistPtr&, const IPlaylistPtr&, IPlaylistVersionInfoPtr&) {
  throw Exception("Cannot save to Untitled");
}

void TUntitledPlaylistContentProvider::GetCurrentContent(IPlaylistPtr& oContent,
                                                         IPlaylistVersionInfoPtr& oVersionInfo) {
  oContent = Instance().GetFactory().CreatePlaylist();
  oVersionInfo = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
}

// ---------------------------------------------------------------- file

bool TFilePlaylistContentProvider::Equals(const IPlaylistContentProviderPtr& iOther) {
  auto other = std::dynamic_pointer_cast<IFilePlaylistContentProvider>(iOther);
  return other && other->GetFilename() == fFilename;
}

void TFilePlaylistContentProvider::SaveContent(const IPlaylistPtr& iContent, const IPlaylistPtr&,
                                               IPlaylistVersionInfoPtr&) {
  // A file opened by a reader that cannot write it back is not overwritten in another format.
  if (!fExporter) throw Exception("Cannot save to " + fFilename);
  fExporter->SavePlaylist(iContent, fFilename, nullptr);
}

void TFilePlaylistContentProvider::GetCurrentContent(IPlaylistPtr& oContent, IPlaylistVersionInfoPtr& oVersionInfo) {
  IPlaylistPtr content = Instance().GetFactory().CreatePlaylist();
  content->LoadFromFile(fFilename);
  oContent = content;
  oVersionInfo = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
}

// ---------------------------------------------------------------- content info

TPlaylistContentInfo::TPlaylistContentInfo(IInstanceData& iInstance)
    : TUpdateObject(iInstance),
      fProvider(CreateInstanceObject<TUntitledPlaylistContentProvider>(iInstance)),
      fBaseContent(iInstance.GetFactory().CreatePlaylist()),
      fBaseVersionInfo(CreateInstanceObject<TPlaylistVersionInfo>(iInstance)) {
  fBaseContent->SetSharedLock(MutexPtr());
  fBaseVersionInfo->SetSharedLock(MutexPtr());
}

}  // namespace skarvel
