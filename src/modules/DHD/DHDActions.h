/*
 * Each concrete action keeps its settings in declared fields and, when executed, looks up the
 * remote and makes one call on it. The two channel actions share a base that turns fader or
 * channel into the console's number and holds the on/off value. The other two derive from the
 * plain base, since they need no channel. DescribeClass gives the key and default of each field,
 * so the key names are part of the stored form.
 */
#pragma once
// Actions that switch things on a console through a classic DHD remote: the
// PFL of a channel, all PFL off, a channel's fader on or off, and a logic.
#include "Instance/remotes/BaseRemote.h"
#include "modules/DHD/DHDInterfaces.h"

namespace skarvel {

class TBaseDHDAction : public TBaseRemoteAction, public virtual IDHDAction {
  SKARVEL_CLASS(TBaseDHDAction, TBaseRemoteAction)

public:
  static void DescribeClass(TClassDescription& d) { d.Category("DHD"); }
  using TBaseRemoteAction::TBaseRemoteAction;

protected:
  // The RemoteID-th classic DHD remote; "No such item" when there is none.
  IDHDRemotePtr GetDHDRemote() { return FindRemote<IDHDRemote>(); }
};

// A fader of 1 or more wins over the channel, which counts only when the fader is 0 or less.
class TBaseDHDChannelValueAction : public TBaseDHDAction, public virtual IDHDChannelValueAction {
  SKARVEL_CLASS(TBaseDHDChannelValueAction, TBaseDHDAction)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseDHDChannelValueAction> f(d);
    // With both defaults at 0 a new action addresses number 4096 until one of them is set.
    f.Integer("Fader", &TBaseDHDChannelValueAction::fFader, 0);
    f.Integer("FaderChannel", &TBaseDHDChannelValueAction::fFaderChannel, 0);
    f.OnOff("Value", &TBaseDHDChannelValueAction::fValue, false);
  }
  using TBaseDHDAction::TBaseDHDAction;
  // What the value switches depends on the derived action: the PFL or the fader.
  bool GetValue() override { return ReadField(fValue); }
  void SetValue(bool iValue) override { WriteField(fValue, iValue); }
  int GetFader() { return ReadField(fFader); }
  void SetFader(int iValue) { WriteField(fFader, iValue); }
  int GetFaderChannel() { return ReadField(fFaderChannel); }
  void SetFaderChannel(int iValue) { WriteField(fFaderChannel, iValue); }

  // The number the console takes: the fixed fader - 1, else 4096 + the channel;
  // ERangeError outside a word.
  uint16_t ChannelArgument();

protected:
  // Actions stored before the fader had its own key kept it under "Channel".
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  // The old key is read after the inherited load and so overrides what that load found; text that
  // is no integer is ignored.
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;

  // Counted from 1; the console's number is one less.
  int32_t fFader = 0;
  // Added to 4096 as it stands, without the 1 that is taken off a fader.
  int32_t fFaderChannel = 0;
  bool fValue = false;
};

class TDHDSetPFLAction : public TBaseDHDChannelValueAction, public virtual IDHDSetPFLAction {
  SKARVEL_CLASS(TDHDSetPFLAction, TBaseDHDChannelValueAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DHDSetPFL").OtherClassID("RM4200DSetPFL").Description("Set PFL");
    TFieldDeclarer<TDHDSetPFLAction> f(d);
    f.Boolean("AutoMute", &TDHDSetPFLAction::fAutoMute, false);
  }
  using TBaseDHDChannelValueAction::TBaseDHDChannelValueAction;
  bool GetAutoMute() override { return ReadField(fAutoMute); }
  void SetAutoMute(bool iValue) override { WriteField(fAutoMute, iValue); }
  // ChannelArgument raises before SetPFL is entered, so a number outside a word sends nothing.
  void DoExecute(int, int) override { GetDHDRemote()->SetPFL(ChannelArgument(), GetValue(), GetAutoMute()); }

private:
  bool fAutoMute = false;
};

class TDHDSetFaderOnAction : public TBaseDHDChannelValueAction, public virtual IDHDSetFaderOnAction {
  SKARVEL_CLASS(TDHDSetFaderOnAction, TBaseDHDChannelValueAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DHDSetFaderOn").OtherClassID("RM4200DSetFaderOn").Description("Set Fader On/Off");
  }
  using TBaseDHDChannelValueAction::TBaseDHDChannelValueAction;
  void DoExecute(int, int) override { GetDHDRemote()->SetFaderOn(ChannelArgument(), GetValue()); }
};

class TDHDSetAllPFLOffAction : public TBaseDHDAction, public virtual IDHDSetAllPFLOffAction {
  SKARVEL_CLASS(TDHDSetAllPFLOffAction, TBaseDHDAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DHDSetAllPFLOff").OtherClassID("RM4200DSetAllPFLOff").Description("Set all PFL off");
  }
  using TBaseDHDAction::TBaseDHDAction;
  void DoExecute(int, int) override { GetDHDRemote()->SetAllPFLOff(); }
};

class TDHDSetLogicAction : public TBaseDHDAction, public virtual IDHDSetLogicAction {
  SKARVEL_CLASS(TDHDSetLogicAction, TBaseDHDAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DHDSetLogic").OtherClassID("RM4200DSetLogic").Description("Set Logic");
    TFieldDeclarer<TDHDSetLogicAction> f(d);
    // The field accepts any int32; the limit of 0 to 65535 is applied in DoExecute, so a wrong
    // address shows up on execution and not on loading.
    f.Integer("Address", &TDHDSetLogicAction::fAddress, 0);
    f.OnOff("Value", &TDHDSetLogicAction::fValue, false);
  }
  using TBaseDHDAction::TBaseDHDAction;
  int GetAddress() override { return ReadField(fAddress); }
  void SetAddress(int iValue) override { WriteField(fAddress, iValue); }
  bool GetValue() override { return ReadField(fValue); }
  void SetValue(bool iValue) override { WriteField(fValue, iValue); }
  void DoExecute(int, int) override;

private:
  int32_t fAddress = 0;
  bool fValue = false;
};

}  // namespace skarvel
