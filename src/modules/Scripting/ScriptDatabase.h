#pragma once
// A database whose content comes from a user script: the script answers item
// lookups, fills hour playlists and saves edited items, so a station can
// connect an outside source without a module of its own. The script is
// loaded, compiled and run at every connect, so edits take effect then.
#include <memory>
#include <mutex>
#include <string>

#include "Classes/core/Enums.h"
#include "DB/Database.h"
#include "DB/DBConnectionTree.h"

namespace skarvel {

class TSkarvelScript;

class IScriptDatabase : public virtual IDatabase {
public:
  static constexpr TGUID IID = "{20CF6B57-2C31-440D-8873-9D5CA94E7D3B}"_guid;
  virtual std::string GetFilename() = 0;
  virtual void SetFilename(const std::string& iValue) = 0;
};
using IScriptDatabasePtr = std::shared_ptr<IScriptDatabase>;
SKARVEL_REGISTER_INTERFACE(IScriptDatabase);

class TScriptDatabase : public TBaseDatabase, public virtual IScriptDatabase {
  SKARVEL_CLASS(TScriptDatabase, TBaseDatabase)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Script").Description("Script");
    TFieldDeclarer<TScriptDatabase> f(d);
    f.String("Filename", &TScriptDatabase::fFilename);
  }
  using TBaseDatabase::TBaseDatabase;
  ~TScriptDatabase() override;

  std::string GetFilename() override { return ReadField(fFilename); }
  void SetFilename(const std::string& iValue) override { WriteFieldEx(fFilename, iValue, 1); }

  std::string GetUniqueID() override { return "script:" + GetFilename(); }
  IPlaylistPtr GetPlaylist(TDateTime iSlot, int iSubPlaylist) override;
  IPlaylistItemPtr CreatePlaylistItem(const std::string& iID) override;
  void SavePlaylistItem(const IPlaylistItemPtr& iItem) override;
  IPlaylistItemPtr ReverseLookup(const std::string& iFilename) override;
  // Appends the items the script finds for the search term to iResult; the
  // search is complete on return.
  void SearchItems(const IPlaylistPtr& iResult, const std::string& iTerm);
  using TBaseDatabase::SearchItems;
  TDatabaseCapabilities GetCapabilities() override;
  // Adds the children the script gives the node iParentData describes under iParent.
  void FillDatabaseTree(const IDatabaseTreePtr& iTree, uint32_t iParent, const TDatabaseNodeData& iParentData) override;

  // Whether a script is loaded (between a successful connect and the disconnect).
  bool IsScriptLoaded();

protected:
  std::string GetDefaultCaption() override { return "Script (" + fFilename + ")"; }
  bool ConnectionAlive() override;
  void DoConnect() override;
  void DoDisconnect() override;
  void DoConnectedTick() override;
  void DoExecuteSQL(const std::string& iSQL) override;
  // The script's search sees the term alone.
  void DoSearchItems(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResult) override {
    SearchItems(iResult, iOptions.Term);
  }

private:
  // The loaded script when it declares iName; without a script or the
  // routine a required one raises, an optional one gives null.
  std::shared_ptr<TSkarvelScript> Routine(const std::string& iName, bool iRequired);
  std::shared_ptr<TSkarvelScript> TakeScript();
  IPlaylistItemPtr Marked(IPlaylistItemPtr iItem);

  std::string fFilename;
  std::mutex fScriptMutex;  // guards the pointer only: calls into the script are serialised by its host
  std::shared_ptr<TSkarvelScript> fScript;
};

}  // namespace skarvel
