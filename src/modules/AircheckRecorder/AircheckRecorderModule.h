#pragma once
// The air-check recorder's module: its four actions, which drive every
// recorder whose remote ID matches through the text command language, and
// the eight record routing nodes "Aircheck_Input1..8" of its inputs.
#include "Instance/core/Modules.h"
#include "Playlist/Actions.h"

namespace skarvel {

class IAircheckRecorderAction : public virtual IAction {
public:
  static constexpr TGUID IID = "{9CC97C39-EDFB-4EB8-8CCF-69C63000DDF6}"_guid;
  ~IAircheckRecorderAction() override;
};

// Sends "<RemoteID> <word>" to the instance's remote controller; no recorder
// is looked for: each one whose remote ID matches reacts.
class TBaseAircheckRecorderAction : public TBaseAction, public virtual IAircheckRecorderAction {
  SKARVEL_CLASS(TBaseAircheckRecorderAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseAction::TBaseAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
  std::string GetRemoteID() { return ReadField(fRemoteID); }
  void SetRemoteID(const std::string& iValue) { WriteField(fRemoteID, iValue); }
  // The text the action sends.
  std::string GetCommandText() { return GetRemoteID() + " " + CommandWord(); }

protected:
  virtual std::string CommandWord() = 0;

private:
  std::string fRemoteID = "AIRCHECK";
};

#define SKARVEL_AIRCHECK_ACTION(NAME, ID, DESCRIPTION, WORD)                                  \
  class NAME : public TBaseAircheckRecorderAction {                                            \
    SKARVEL_CLASS(NAME, TBaseAircheckRecorderAction)                                           \
                                                                                               \
  public:                                                                                      \
    static void DescribeClass(TClassDescription& d) { d.ClassID(ID).Description(DESCRIPTION); } \
    using TBaseAircheckRecorderAction::TBaseAircheckRecorderAction;                            \
                                                                                               \
  protected:                                                                                   \
    std::string CommandWord() override { return WORD; }                                        \
  };

SKARVEL_AIRCHECK_ACTION(TAircheckRecorderOpenAction, "AircheckRecorderOpen", "Open output file", "OPEN")
SKARVEL_AIRCHECK_ACTION(TAircheckRecorderResumeAction, "AircheckRecorderResume", "Start/resume recording", "ON")
SKARVEL_AIRCHECK_ACTION(TAircheckRecorderPauseAction, "AircheckRecorderPause", "Pause recording", "OFF")
SKARVEL_AIRCHECK_ACTION(TAircheckRecorderCloseAction, "AircheckRecorderClose", "Close output file", "CLOSE")
#undef SKARVEL_AIRCHECK_ACTION

class TAircheckRecorderModule : public TModule {
  SKARVEL_CLASS(TAircheckRecorderModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("AircheckRecorder").Description("Aircheck Recorder"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
  void Initialize() override;
};

}  // namespace skarvel
