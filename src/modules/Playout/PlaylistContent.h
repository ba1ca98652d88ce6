#pragma once
// Where a playback control's content came from and what it looked like when
// it was last loaded or saved: content providers (untitled, or a file with
// the exporter that writes it back), the version information of a playlist,
// and the content info of one playback control, which posts
// MSG_CONTENTINFO_CHANGE when its provider or status changes.
#include <string>

#include "Classes/objects/SerializableObject.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/PlaylistVersionInfo.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

class TBasePlaylistContentProvider : public TUpdateObject, public virtual IPlaylistContentProvider {
  SKARVEL_CLASS(TBasePlaylistContentProvider, TUpdateObject)

 public:
  using TUpdateObject::TUpdateObject;
  std::string GetLongCaption() override { return GetShortCaption(); }
};

class TUntitledPlaylistContentProvider : public TBasePlaylistContentProvider,
                                         public virtual IUntitledPlaylistContentProvider {
  SKARVEL_CLASS(TUntitledPlaylistContentProvider, TBasePlaylistContentProvider)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("UntitledPlaylistContentProvider"); }
  using TBasePlaylistContentProvider::TBasePlaylistContentProvider;

  std::string GetShortCaption() override { return "(Untitled)"; }
  // Every untitled provider stands for the same nowhere.
  bool Equals(const IPlaylistContentProviderPtr& iOther) override;
  bool CanSaveContent() override { return false; }
  // Raises "Cannot save to Untitled".
  void SaveContent(const IPlaylistPtr& iContent, const IPlaylistPtr& iBaseContent,
                   IPlaylistVersionInfoPtr& ioVersionInfo) override;
  // A new empty playlist and version.
  void GetCurrentContent(IPlaylistPtr& oContent, IPlaylistVersionInfoPtr& oVersionInfo) override;
};

class TFilePlaylistContentProvider : public TBasePlaylistContentProvider, public virtual IFilePlaylistContentProvider {
  SKARVEL_CLASS(TFilePlaylistContentProvider, TBasePlaylistContentProvider)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("FilePlaylistContentProvider"); }
  // iExporter may be nullptr (a file loaded by no importer that also writes).
  TFilePlaylistContentProvider(IInstanceData& iInstance, std::string iFilename, IPlaylistExporterPtr iExporter)
      : TBasePlaylistContentProvider(iInstance), fFilename(std::move(iFilename)), fExporter(std::move(iExporter)) {}

  std::string GetShortCaption() override { return fFilename; }
  // The same file name, letter case included.
  bool Equals(const IPlaylistContentProviderPtr& iOther) override;
  bool CanSaveContent() override { return !fFilename.empty() && fExporter; }
  // Writes iContent with the exporter; without one raises "Cannot save to <file>".
  void SaveContent(const IPlaylistPtr& iContent, const IPlaylistPtr& iBaseContent,
                   IPlaylistVersionInfoPtr& ioVersionInfo) override;
  // The file as it is now, in a new playlist, with an empty version.
  void GetCurrentContent(IPlaylistPtr& oContent, IPlaylistVersionInfoPtr& oVersionInfo) override;
  std::string GetFilename() override { return fFilename; }
  IPlaylistExporterPtr GetExporter() override { return fExporter; }

 private:
  const std::string fFilename;
  const IPlaylistExporterPtr fExporter;
};

// An hour playlist of a configured database, found by its unique ID when it is
// read or saved: a database reached through a connection reads and saves the
// default station's playlist with its version; another one only reads it.
class TDatabasePlaylistContentProvider : public TBasePlaylistContentProvider,
                                         public virtual IDatabasePlaylistContentProvider {
  SKARVEL_CLASS(TDatabasePlaylistContentProvider, TBasePlaylistContentProvider)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DatabasePlaylistContentProvider"); }
  TDatabasePlaylistContentProvider(IInstanceData& iInstance, std::string iDatabase, TDateTime iSlot, int iSubPlaylist)
      : TBasePlaylistContentProvider(iInstance), fDatabase(std::move(iDatabase)), fSlot(iSlot), fSubPlaylist(iSubPlaylist) {}

  // "<database> YYYY-MM-DD hh:mm", the sub-playlist after a slash when it is not the main one.
  std::string GetShortCaption() override;
  // The same database, sub-playlist and slot (to the second).
  bool Equals(const IPlaylistContentProviderPtr& iOther) override;
  // The database is configured and reached through a connection.
  bool CanSaveContent() override;
  // Overwrites the database's playlist with iContent; raises "Cannot save to
  // <caption>" where the database cannot store it. The version is kept.
  void SaveContent(const IPlaylistPtr& iContent, const IPlaylistPtr& iBaseContent,
                   IPlaylistVersionInfoPtr& ioVersionInfo) override;
  // The database's playlist as it is now, with the version the database
  // gives it (empty where it keeps none); raises when the database is not
  // configured.
  void GetCurrentContent(IPlaylistPtr& oContent, IPlaylistVersionInfoPtr& oVersionInfo) override;
  std::string GetDatabase() override { return fDatabase; }
  TDateTime GetSlot() override { return fSlot; }
  int GetSubPlaylist() override { return fSubPlaylist; }

 private:
  std::shared_ptr<IDatabase> FindDatabase();

  const std::string fDatabase;
  const TDateTime fSlot;
  const int fSubPlaylist;
};

class TPlaylistContentInfo : public TUpdateObject, public virtual IPlaylistContentInfo {
  SKARVEL_CLASS(TPlaylistContentInfo, TUpdateObject)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("PlaylistContentInfo").ChangeMessage(MSG_CONTENTINFO_CHANGE);
  }
  // Untitled, with an empty base content and version sharing this object's
  // lock of now; a later shared lock is not passed on to them.
  explicit TPlaylistContentInfo(IInstanceData& iInstance);

  IPlaylistContentProviderPtr GetProvider() override { return ReadField(fProvider); }
  void SetProvider(const IPlaylistContentProviderPtr& iValue) override { WriteField(fProvider, iValue); }
  IPlaylistPtr GetBaseContent() override { return fBaseContent; }
  IPlaylistVersionInfoPtr GetBaseVersionInfo() override { return fBaseVersionInfo; }
  TPlaylistContentStatusFlags GetStatusFlags() override { return ReadField(fStatusFlags); }
  void SetStatusFlags(TPlaylistContentStatusFlags iValue) override { WriteField(fStatusFlags, iValue); }

 private:
  IPlaylistContentProviderPtr fProvider;
  const IPlaylistPtr fBaseContent;
  const IPlaylistVersionInfoPtr fBaseVersionInfo;
  TPlaylistContentStatusFlags fStatusFlags;
};

}  // namespace skarvel
