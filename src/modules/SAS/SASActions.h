/*
 * Pairs a tree of interfaces with a tree of classes that implement it. Dialogs read and write
 * settings through the interfaces, while the same values are declared as named fields in
 * DescribeClass. On execution an action reads its settings through the getters, looks up its SAS
 * remote and makes one call on it. Setters accept any integer; the range checks for level, fade
 * time and GPI number come at execution, so an unsuitable value shows up as an ERangeError at that
 * point.
 */
#pragma once
// Actions that drive a SAS console through a configured SAS remote: a
// fader's level and input gain, its PFL, its fader-start light, and GPIs.
#include "Instance/remotes/BaseRemote.h"
#include "modules/SAS/SASRemote.h"

namespace skarvel {

// Inheritance is virtual throughout this tree, so an action that reaches an interface by two
// routes holds it once. That is how a getter implemented in a base class also serves the more
// special interface added by a subclass.
class ISASAction : public virtual IRemoteAction {
public:
  // Identifies the interface, so each one needs a value of its own; a copied interface must not
  // keep the old one.
  static constexpr TGUID IID = "{5C225645-D3C2-4422-864C-DAA76AA13AA7}"_guid;
};
SKARVEL_REGISTER_INTERFACE(ISASAction);

// For actions aimed at one mixer source, addressed by name and not by number.
class ISASSourceAction : public virtual ISASAction {
public:
  static constexpr TGUID IID = "{FA56E612-4453-4B89-8EA4-DB54CC32DAE0}"_guid;
  virtual std::string GetSourceName() = 0;
  virtual void SetSourceName(const std::string& iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(ISASSourceAction);

// The interface takes a full int, although just a signed byte can be sent; the implementation
// checks that when the action runs.
class ISASSourceLevelAction : public virtual ISASSourceAction {
public:
  static constexpr TGUID IID = "{99BA79EA-ACC0-4B8F-8289-935B451B178B}"_guid;
  virtual int GetLevel() = 0;
  virtual void SetLevel(int iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(ISASSourceLevelAction);

// The fade time is in milliseconds.
class ISASSetFaderLevelAction : public virtual ISASSourceLevelAction {
public:
  static constexpr TGUID IID = "{3E1C192C-35CF-4ECD-987E-60CDA3F5B1BB}"_guid;
  virtual int GetFadeTime() = 0;
  virtual void SetFadeTime(int iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(ISASSetFaderLevelAction);

// Adds no members: level and source name say it all, and the type alone tells it apart from the
// fader level action. The PFL and fader start interfaces below follow the same pattern.
class ISASSetFaderInputGainAction : public virtual ISASSourceLevelAction {
public:
  static constexpr TGUID IID = "{6F0928BD-3CC8-4C51-AA68-9736D4AB8B76}"_guid;
};
class ISASSetPFLOnAction : public virtual ISASSourceAction {
public:
  static constexpr TGUID IID = "{F251BBB8-DFCB-4BFF-B8A1-FF56D31302BD}"_guid;
};
class ISASSetPFLOffAction : public virtual ISASSourceAction {
public:
  static constexpr TGUID IID = "{515BA2A4-5EAB-43E1-8BC2-69F1E74C778A}"_guid;
};
class ISASSetFaderStartOnAction : public virtual ISASSourceAction {
public:
  static constexpr TGUID IID = "{975E7EA8-95B5-4747-8AD1-7D3B1E548D5B}"_guid;
};
class ISASSetFaderStartOffAction : public virtual ISASSourceAction {
public:
  static constexpr TGUID IID = "{96259C73-EFA5-4A5F-9330-4103A858D9BE}"_guid;
};

// Holds the number only. Whether the GPI goes on or off is fixed by the implementing class and is
// no setting.
class ISASSetGPIAction : public virtual ISASAction {
public:
  static constexpr TGUID IID = "{4BDF7DC2-FE1B-4E49-8F7A-F283E4C5C301}"_guid;
  virtual int GetNumber() = 0;
  virtual void SetNumber(int iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(ISASSetGPIAction);
class ISASSetGPIOnAction : public virtual ISASSetGPIAction {
public:
  static constexpr TGUID IID = "{8A1F1200-B24F-4D2A-B944-37444C26228C}"_guid;
};
class ISASSetGPIOffAction : public virtual ISASSetGPIAction {
public:
  static constexpr TGUID IID = "{782935AE-1156-40A3-A299-762217473B91}"_guid;
};

// Common root of the action classes. It stores no remote: GetSASRemote looks it up on each call,
// so every execution works with the remote found at that moment.
class TBaseSASAction : public TBaseRemoteAction, public virtual ISASAction {
  SKARVEL_CLASS(TBaseSASAction, TBaseRemoteAction)

public:
  static void DescribeClass(TClassDescription& d) { d.Category("SAS"); }
  using TBaseRemoteAction::TBaseRemoteAction;

protected:
  // The RemoteID-th SAS remote; "No such item" when there is none.
  ISASRemotePtr GetSASRemote() { return FindRemote<ISASRemote>(); }
};

class TBaseSASSourceAction : public TBaseSASAction, public virtual ISASSourceAction {
  SKARVEL_CLASS(TBaseSASSourceAction, TBaseSASAction)

public:
  // Each class declares just the fields it adds. The dialogs link some of them by these names, so
  // renaming one means changing the matching Link call as well.
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseSASSourceAction> f(d);
    f.String("SourceName", &TBaseSASSourceAction::fSourceName);
  }
  using TBaseSASAction::TBaseSASAction;
  // Executing code reads the name through this getter and not from the field, so ReadField is
  // always involved; the setter likewise goes through WriteField.
  std::string GetSourceName() override { return ReadField(fSourceName); }
  void SetSourceName(const std::string& iValue) override { WriteField(fSourceName, iValue); }

protected:
  std::string fSourceName;
};

class TBaseSASSourceLevelAction : public TBaseSASSourceAction, public virtual ISASSourceLevelAction {
  SKARVEL_CLASS(TBaseSASSourceLevelAction, TBaseSASSourceAction)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseSASSourceLevelAction> f(d);
    // The 0 equals the initialiser of fLevel; change both together.
    f.Integer("Level", &TBaseSASSourceLevelAction::fLevel, 0);
  }
  using TBaseSASSourceAction::TBaseSASSourceAction;
  int GetLevel() override { return ReadField(fLevel); }
  void SetLevel(int iValue) override { WriteField(fLevel, iValue); }

protected:
  // The level as a signed byte; ERangeError outside -128..127.
  int8_t CheckedLevel();
  // Kept wider than the byte that is sent, so a value out of range is preserved and can be
  // reported by CheckedLevel.
  int32_t fLevel = 0;
};

// Moves a source's fader to the level over the fade time. With the initial fade time of 0, zero
// units are sent.
class TSASSetFaderLevelAction : public TBaseSASSourceLevelAction, public virtual ISASSetFaderLevelAction {
  SKARVEL_CLASS(TSASSetFaderLevelAction, TBaseSASSourceLevelAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SASSetFaderLevel").Description("Set fader level");
    TFieldDeclarer<TSASSetFaderLevelAction> f(d);
    f.Integer("FadeTime", &TSASSetFaderLevelAction::fFadeTime, 0);
  }
  using TBaseSASSourceLevelAction::TBaseSASSourceLevelAction;
  int GetFadeTime() override { return ReadField(fFadeTime); }
  void SetFadeTime(int iValue) override { WriteField(fFadeTime, iValue); }
  // The implementation uses neither argument; source, level and fade time come from the action's
  // own settings.
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

private:
  int32_t fFadeTime = 0;
};

// Shares level storage and range check with the fader level action but has no fade time.
class TSASSetFaderInputGainAction : public TBaseSASSourceLevelAction, public virtual ISASSetFaderInputGainAction {
  SKARVEL_CLASS(TSASSetFaderInputGainAction, TBaseSASSourceLevelAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SASSetFaderInputGain").Description("Set fader input gain");
  }
  using TBaseSASSourceLevelAction::TBaseSASSourceLevelAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

class TSASSetPFLOnAction : public TBaseSASSourceAction, public virtual ISASSetPFLOnAction {
  SKARVEL_CLASS(TSASSetPFLOnAction, TBaseSASSourceAction)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SASSetPFLOn").Description("Turn on PFL"); }
  using TBaseSASSourceAction::TBaseSASSourceAction;
  // PFL is the remote's first prelisten; the Off action makes the matching call for the same
  // source.
  void DoExecute(int, int) override { GetSASRemote()->SetPrelisten1On(GetSourceName()); }
};

class TSASSetPFLOffAction : public TBaseSASSourceAction, public virtual ISASSetPFLOffAction {
  SKARVEL_CLASS(TSASSetPFLOffAction, TBaseSASSourceAction)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SASSetPFLOff").Description("Turn off PFL"); }
  using TBaseSASSourceAction::TBaseSASSourceAction;
  void DoExecute(int, int) override { GetSASRemote()->SetPrelisten1Off(GetSourceName()); }
};

class TSASSetFaderStartOnAction : public TBaseSASSourceAction, public virtual ISASSetFaderStartOnAction {
  SKARVEL_CLASS(TSASSetFaderStartOnAction, TBaseSASSourceAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SASSetFaderStartOn").Description("Turn on fader start button light");
  }
  using TBaseSASSourceAction::TBaseSASSourceAction;
  // 1 turns the light on; the Off action sends 0 through the same call.
  void DoExecute(int, int) override { GetSASRemote()->SetFaderStart(GetSourceName(), 1); }
};

class TSASSetFaderStartOffAction : public TBaseSASSourceAction, public virtual ISASSetFaderStartOffAction {
  SKARVEL_CLASS(TSASSetFaderStartOffAction, TBaseSASSourceAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SASSetFaderStartOff").Description("Turn off fader start button light");
  }
  using TBaseSASSourceAction::TBaseSASSourceAction;
  void DoExecute(int, int) override { GetSASRemote()->SetFaderStart(GetSourceName(), 0); }
};

// Keeps the number and the sending in one place, so the two subclasses differ in a single
// argument.
class TBaseSASSetGPIAction : public TBaseSASAction, public virtual ISASSetGPIAction {
  SKARVEL_CLASS(TBaseSASSetGPIAction, TBaseSASAction)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseSASSetGPIAction> f(d);
    // The 1 equals the initialiser of fNumber and is the lowest number the dialog offers; keep the
    // two values equal.
    f.Integer("Number", &TBaseSASSetGPIAction::fNumber, 1);
  }
  using TBaseSASAction::TBaseSASAction;
  int GetNumber() override { return ReadField(fNumber); }
  void SetNumber(int iValue) override { WriteField(fNumber, iValue); }

protected:
  // Sends iValue, 1 for on or 0 for off, to the configured GPI. Throws ERangeError when the number
  // lies outside 0..255, which is wider than the dialog's range at its lower end.
  void SetGPI(uint8_t iValue);
  int32_t fNumber = 1;
};

class TSASSetGPIOnAction : public TBaseSASSetGPIAction, public virtual ISASSetGPIOnAction {
  SKARVEL_CLASS(TSASSetGPIOnAction, TBaseSASSetGPIAction)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SASSetGPIOn").Description("Turn on GPI"); }
  using TBaseSASSetGPIAction::TBaseSASSetGPIAction;
  // Sets the state and leaves it: nothing here resets the GPI later, so a pulse takes an Off
  // action as well.
  void DoExecute(int, int) override { SetGPI(1); }
};

class TSASSetGPIOffAction : public TBaseSASSetGPIAction, public virtual ISASSetGPIOffAction {
  SKARVEL_CLASS(TSASSetGPIOffAction, TBaseSASSetGPIAction)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SASSetGPIOff").Description("Turn off GPI"); }
  using TBaseSASSetGPIAction::TBaseSASSetGPIAction;
  void DoExecute(int, int) override { SetGPI(0); }
};

}  // namespace skarvel
