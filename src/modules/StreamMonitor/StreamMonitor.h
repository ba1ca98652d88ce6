#pragma once
// The stream monitor: keeps a list of network streams connected in the
// background, each from a monitor thread of its own, and plays those of the
// best priority that are reachable on the routing node "StreamMonitor".
// When that output goes from silent to playing and back it runs the action
// lists "When on air" and "When off air"; every change of a stream's state
// goes to the system log.
#include <memory>

#include "Classes/core/SimpleThread.h"
#include "Classes/lists/ConfigObjectList.h"
#include "Instance/core/Modules.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

enum TMonitoredStreamState : uint8_t { mssDisabled, mssOffline, mssAvailable, mssOnAir };
SKARVEL_DESCRIBE_ENUM(TMonitoredStreamState, "mss", (mssDisabled, "disabled"), (mssOffline, "offline"),
                      (mssAvailable, "available"), (mssOnAir, "on air"))

enum TStreamMonitorActionList : uint8_t { smalOnAir, smalOffAir };
SKARVEL_DESCRIBE_ENUM(TStreamMonitorActionList, "smal", (smalOnAir, "When on air"), (smalOffAir, "When off air"))

// The routing node the streams play on.
inline constexpr const char* STREAMMONITOR_ROUTING_NODE = "StreamMonitor";
// The change bit a stream marks when its state changes.
inline constexpr uint32_t STREAMCHANGE_STATE = 1;

class IMonitoredStream : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{FACE9352-AB2A-4CF5-84CD-0F3547111828}"_guid;
  ~IMonitoredStream() override;
  virtual std::string GetURL() = 0;
  virtual void SetURL(const std::string& iValue) = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& iValue) = 0;
  // Smaller is better.
  virtual int GetPriority() = 0;
  virtual void SetPriority(int iValue) = 0;
  // Seconds between two checks of the connection.
  virtual int GetCheckInterval() = 0;
  virtual void SetCheckInterval(int iValue) = 0;
  virtual TMonitoredStreamState GetState() = 0;
  // Available -> on air, and back; other states do nothing.
  virtual void Start() = 0;
  virtual void Stop() = 0;
};
using IMonitoredStreamPtr = std::shared_ptr<IMonitoredStream>;

class IMonitoredStreamList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{764C1D4B-F63A-47EB-9038-8C20FBD9B7F3}"_guid;
  ~IMonitoredStreamList() override;
  virtual IMonitoredStreamPtr GetItem(int iIndex) = 0;
};
using IMonitoredStreamListPtr = std::shared_ptr<IMonitoredStreamList>;

class IStreamMonitorModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{A62208DD-A0E4-41A8-89DE-8779D92AF126}"_guid;
  ~IStreamMonitorModule() override;
  virtual IMonitoredStreamListPtr GetStreams() = 0;
  virtual IActionListPtr GetActionList(TStreamMonitorActionList iType) = 0;
};
using IStreamMonitorModulePtr = std::shared_ptr<IStreamMonitorModule>;

SKARVEL_REGISTER_INTERFACE(IMonitoredStream);
SKARVEL_REGISTER_INTERFACE(IMonitoredStreamList);
SKARVEL_REGISTER_INTERFACE(IStreamMonitorModule);

class TMonitoredStream : public TConfigObject, public virtual IMonitoredStream {
  SKARVEL_CLASS(TMonitoredStream, TConfigObject)

public:
  static constexpr const char* MonitorThreadName = "StreamMonitor MonitorThread";
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Stream").Description("Stream").TypeDescription("Stream monitor stream");
    d.XMLNodeName("MonitoredStream").MessageQueue(mqtDefault);
    TFieldDeclarer<TMonitoredStream> f(d);
    f.String("URL", &TMonitoredStream::fURL);
    f.String("Description", &TMonitoredStream::fDescription);
    f.Integer("Priority", &TMonitoredStream::fPriority, 1);
    f.Integer("CheckInterval", &TMonitoredStream::fCheckInterval, 5);
  }
  using TConfigObject::TConfigObject;
  ~TMonitoredStream() override;

  std::string GetURL() override { return ReadField(fURL); }
  void SetURL(const std::string& iValue) override { WriteField(fURL, iValue); }
  std::string GetDescription() override { return ReadField(fDescription); }
  void SetDescription(const std::string& iValue) override { WriteField(fDescription, iValue); }
  int GetPriority() override { return ReadField(fPriority); }
  void SetPriority(int iValue) override { WriteField(fPriority, iValue); }
  int GetCheckInterval() override { return ReadField(fCheckInterval); }
  void SetCheckInterval(int iValue) override { WriteField(fCheckInterval, iValue); }
  TMonitoredStreamState GetState() override { return ReadField(fState); }
  void Start() override;
  void Stop() override;

  // "Description (URL)", or the URL alone.
  static std::string DisplayName(const std::string& iDescription, const std::string& iURL);

protected:
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void SetState(TMonitoredStreamState iState);
  void MonitorStream();
  // The update lock for the monitor thread; false once it is told to end.
  bool LockForMonitor(TSimpleThread& iThread);
  void ConnectStream(TSimpleThread& iThread, const IPlaylistItemPtr& iItem);
  // Under the lock; the control to release outside it.
  ISourceControlPtr TakeSourceControl();

  std::string fURL;
  std::string fDescription;
  int32_t fPriority = 1;
  int32_t fCheckInterval = 5;
  TMonitoredStreamState fState = mssDisabled;
  std::unique_ptr<TSimpleThread> fThread;
  ISourceControlPtr fSourceControl;
};

class TMonitoredStreamList : public TConfigObjectList, public virtual IMonitoredStreamList {
  SKARVEL_CLASS(TMonitoredStreamList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("MonitoredStreams").ListGUIDs(IMonitoredStreamList::IID, IMonitoredStream::IID);
  }
  using TConfigObjectList::TConfigObjectList;
  IMonitoredStreamPtr GetItem(int iIndex) override { return GetTypedItem<IMonitoredStream>(iIndex); }

protected:
  std::string SectionPrefix() const override { return "Stream"; }
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override {
    RequireItemInterface<IMonitoredStream>(iItem);
    TConfigObjectList::ValidateItem(iItem, iMetadata, iIndex);
  }
  void MessageReceived(const TMessageRec& iMessage, int iRemaining, bool iBatchEnd) override;
};

class TStreamMonitorModule : public TModule, public virtual IStreamMonitorModule {
  SKARVEL_CLASS(TStreamMonitorModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("StreamMonitor").Description("Stream Monitor").MessageQueue(mqtDefault);
  }
  static void DescribeModule(TModuleDescription& d);
  explicit TStreamMonitorModule(IInstanceData& iInstance);

  IMonitoredStreamListPtr GetStreams() override { return fStreams; }
  IActionListPtr GetActionList(TStreamMonitorActionList iType) override;
  void Initialize() override;
  void Finalize() override;

  // Whether some stream was last seen available or on air.
  bool GetOnAir() { return ReadField(fOnAir); }

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void UpdateOnAir();
  void LogStateChange(const TMessageRec& iMessage);

  std::shared_ptr<TMonitoredStreamList> fStreams;
  IActionListPtr fActionLists[2];
  bool fOnAir = false;
};

}  // namespace skarvel
