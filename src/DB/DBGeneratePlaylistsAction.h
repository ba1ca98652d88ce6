#pragma once
// The action that fills a database's hour playlists some hours ahead: for
// each hour it looks up the templates assigned there, runs the generator and
// saves the playlist, logging what it did and how good the result is.
#include <functional>
#include <string>

#include "DB/DBPlaylistGenerator.h"
#include "Instance/actions/DatabaseActions.h"

namespace skarvel {

// Runs an hour template's post-processing script on the finished playlist as
// the scripting module runs any script file; raises when there is no scripting module.
std::function<void(const std::string&, const IPlaylistPtr&)> DBPostprocessingScriptHook(IInstanceData& iInstance);

class TDBGeneratePlaylistsAction : public TBaseDatabaseAction {
  SKARVEL_CLASS(TDBGeneratePlaylistsAction, TBaseDatabaseAction)

 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDatabaseAction::TBaseDatabaseAction;

  int GetHours() { return ReadField(fHours); }
  void SetHours(int iValue) { WriteField(fHours, iValue); }
  bool GetIncludeCurrent() { return ReadField(fIncludeCurrent); }
  void SetIncludeCurrent(bool iValue) { WriteField(fIncludeCurrent, iValue); }
  bool GetOverwrite() { return ReadField(fOverwrite); }
  void SetOverwrite(bool iValue) { WriteField(fOverwrite, iValue); }
  bool GetOverwriteErrors() { return ReadField(fOverwriteErrors); }
  void SetOverwriteErrors(bool iValue) { WriteField(fOverwriteErrors, iValue); }
  bool GetDebugLog() { return ReadField(fDebugLog); }
  void SetDebugLog(bool iValue) { WriteField(fDebugLog, iValue); }

  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

 protected:
  // What the generator gets besides the database (templates kept elsewhere, hooks);
  // by default the post-processing hook of DBPostprocessingScriptHook.
  virtual TDBGeneratorOptions GeneratorOptions();

 private:
  void Log(TLogCategory iCategory, const std::string& iText);

  int32_t fHours = 1;
  bool fIncludeCurrent = false;
  bool fOverwrite = false;
  bool fOverwriteErrors = false;
  bool fDebugLog = false;
};

}  // namespace skarvel
