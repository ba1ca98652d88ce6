#pragma once
// The encoder's actions: connect and disconnect, switch an input on or off,
// enable and disable the local output. Each finds the encoder through the
// module list when it runs.
#include "Playlist/Actions.h"
#include "modules/Encoder/api/EncoderInterfaces.h"

namespace skarvel {

class IEncoderSwitchInputAction : public virtual IAction {
public:
  static constexpr TGUID IID = "{5C2E1B8D-7A43-4F96-B0D2-8E4F1A6C3D57}"_guid;
  ~IEncoderSwitchInputAction() override;
  virtual TEncoderInput GetInput() = 0;
  virtual void SetInput(TEncoderInput iValue) = 0;
  virtual bool GetNewState() = 0;
  virtual void SetNewState(bool iValue) = 0;
};

class TBaseEncoderAction : public TBaseAction {
  SKARVEL_CLASS(TBaseEncoderAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d) { d.Category("Encoder"); }
  using TBaseAction::TBaseAction;

protected:
  // "BassStreaming module not found." without the module; an error too when
  // the module runs without an encoder (a run mode without audio).
  IBassStreamingEncoderPtr Encoder();
};

class TEncoderConnectAction : public TBaseEncoderAction {
  SKARVEL_CLASS(TEncoderConnectAction, TBaseEncoderAction)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EncoderConnect").Description("Connect encoder"); }
  using TBaseEncoderAction::TBaseEncoderAction;
  void DoExecute(int, int) override { Encoder()->Connect(true); }
};

class TEncoderDisconnectAction : public TBaseEncoderAction {
  SKARVEL_CLASS(TEncoderDisconnectAction, TBaseEncoderAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EncoderDisconnect").Description("Disconnect encoder");
  }
  using TBaseEncoderAction::TBaseEncoderAction;
  void DoExecute(int, int) override { Encoder()->Disconnect(); }
};

class TEncoderSwitchInputAction : public TBaseEncoderAction, public virtual IEncoderSwitchInputAction {
  SKARVEL_CLASS(TEncoderSwitchInputAction, TBaseEncoderAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseEncoderAction::TBaseEncoderAction;
  void DoExecute(int, int) override { Encoder()->SetInputEnabled(GetInput(), GetNewState()); }
  // Action lists read the old per-input classes as this one.
  void HandleTranslatedClassName(const std::string& iClassName) override;

  TEncoderInput GetInput() override { return ReadField(fInput); }
  void SetInput(TEncoderInput iValue) override { WriteField(fInput, iValue); }
  bool GetNewState() override { return ReadField(fNewState); }
  void SetNewState(bool iValue) override { WriteField(fNewState, iValue); }

private:
  TEncoderInput fInput = eiMic;
  bool fNewState = true;
};

// The class ID lacks the "r" of its siblings: stored lists carry it so.
class TEncoderLocalOutputEnableAction : public TBaseEncoderAction {
  SKARVEL_CLASS(TEncoderLocalOutputEnableAction, TBaseEncoderAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EncodeLocalOutputEnable").Description("Enable local output");
  }
  using TBaseEncoderAction::TBaseEncoderAction;
  void DoExecute(int, int) override { Encoder()->SetLocalOutputEnabled(true); }
};

class TEncoderLocalOutputDisableAction : public TBaseEncoderAction {
  SKARVEL_CLASS(TEncoderLocalOutputDisableAction, TBaseEncoderAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EncoderLocalOutputDisable").Description("Disable local output");
  }
  using TBaseEncoderAction::TBaseEncoderAction;
  void DoExecute(int, int) override { Encoder()->SetLocalOutputEnabled(false); }
};

}  // namespace skarvel
