#pragma once
// Remotes that speak the Livewire Control Protocol over TCP: one line per
// message, "command object properties". The base reads and parses lines,
// announces them (MSG_LWCP_RECEIVE, MSG_LWCP_COMMAND) and hands each to its
// subclass; it formats and sends command lines (MSG_LWCP_SEND). The VX
// remote logs in to a broadcast telephone system, selects a studio, places,
// drops, takes and holds calls on its lines and announces every line event
// (MSG_VX_LINEEVENT).
#include <mutex>
#include <string>
#include <vector>

#include "Instance/remotes/NetworkRemotes.h"
#include "Instance/remotes/SettingsSnapshot.h"
#include "modules/LWCP/LWCPParser.h"

namespace skarvel {

class IBaseLWCPRemote : public virtual ITCPRemote {
public:
  static constexpr TGUID IID = "{6E8D6DBA-5A1F-44CA-B4B7-B4E3F3D5A438}"_guid;
};
SKARVEL_REGISTER_INTERFACE(IBaseLWCPRemote);
using IBaseLWCPRemotePtr = std::shared_ptr<IBaseLWCPRemote>;

class IVXLWCPRemote : public virtual IBaseLWCPRemote {
public:
  static constexpr TGUID IID = "{A4DB5F3C-37C3-44C3-8659-77AE86C957B8}"_guid;
  // A whole number selects the studio by its id, any other text by its name.
  virtual void SelectStudio(const std::string& iValue) = 0;
  virtual void CallNumber(int iLine, const std::string& iNumber) = 0;
  virtual void DropCall(int iLine) = 0;
  virtual void TakeCall(int iLine) = 0;
  virtual void HoldCall(int iLine, bool iReady) = 0;
};
SKARVEL_REGISTER_INTERFACE(IVXLWCPRemote);
using IVXLWCPRemotePtr = std::shared_ptr<IVXLWCPRemote>;

// A received line's parts: "^(\S+)\s+(\S+)\s+(.*)$"; false without a blank after the object.
bool SplitLWCPLine(const std::string& iLine, std::string& oCommand, std::string& oObject, std::string& oProperties);

class TBaseLWCPRemote : public TBaseAsyncSimpleTCPClientRemote, public virtual IBaseLWCPRemote {
  SKARVEL_CLASS(TBaseLWCPRemote, TBaseAsyncSimpleTCPClientRemote)

public:
  using TBaseAsyncSimpleTCPClientRemote::TBaseAsyncSimpleTCPClientRemote;
  // "command object properties" or, without properties, "command object";
  // announced, then written. Raises without a connection.
  void SendCommand(const std::string& iCommand, const std::string& iObject, const std::string& iProperties);
  // Lines leave whole: the login, the read thread and scripts write from their own threads.
  void SendString(const std::string& iBytes) override;
  // One line as the read thread handles it.
  void LineReceived(const std::string& iLine);

protected:
  void DoDataAvailable() override;
  // Every line that parsed, on the read thread.
  virtual void DoCommandReceived(const std::string& iCommand, const std::string& iObject,
                                 const std::vector<TLWCPProperty>& iProperties, const IPersistentObjectPtr& iValues) {
    (void)iCommand, (void)iObject, (void)iProperties, (void)iValues;
  }

private:
  std::mutex fSendMutex;
};

class TVXLWCPRemote : public TBaseLWCPRemote, public virtual IVXLWCPRemote {
  SKARVEL_CLASS(TVXLWCPRemote, TBaseLWCPRemote)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseLWCPRemote::TBaseLWCPRemote;

  void SelectStudio(const std::string& iValue) override;
  void CallNumber(int iLine, const std::string& iNumber) override;
  void DropCall(int iLine) override;
  void TakeCall(int iLine) override;
  void HoldCall(int iLine, bool iReady) override;

protected:
  // The threads' copy of the settings is taken here, however they were set.
  void DoTurnOn() override;
  void DoConnected() override;
  void DoCommandReceived(const std::string& iCommand, const std::string& iObject,
                         const std::vector<TLWCPProperty>& iProperties, const IPersistentObjectPtr& iValues) override;

private:
  struct TVXSettings {
    std::string User, Password, Studio;
  };
  // "studio.line" for line 0, "studio.line#<n>" for the others.
  static std::string LineObject(int iLine);

  std::string fUser;
  std::string fPassword;
  std::string fStudio;
  // The connect and read threads read the settings without the remote's lock.
  TSettingsSnapshot<TVXSettings> fSettings;
};

}  // namespace skarvel
