#pragma once
// TLogger: records what is played. Tickets make start, title and stop events;
// each event is logged, announced and queued; the "Logger WorkerQueue"
// thread keeps the playing counts and hands every event to the outputs.
#include <atomic>
#include <map>
#include <memory>

#include "Classes/core/AsyncQueue.h"
#include "Classes/interfaces/LoggerInterfaces.h"

namespace skarvel {

class TLogInterfaceList : public TConfigObjectList, public virtual ILogInterfaceList {
  SKARVEL_CLASS(TLogInterfaceList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("LogInterfaces").ListGUIDs(ILogInterfaceList::IID, ILogInterface::IID);
  }
  using TConfigObjectList::TConfigObjectList;
  ILogInterfacePtr GetItem(int iIndex) override { return GetTypedItem<ILogInterface>(iIndex); }

protected:
  std::string SectionPrefix() const override { return "LogInterface"; }
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override {
    RequireItemInterface<ILogInterface>(iItem);
    TConfigObjectList::ValidateItem(iItem, iMetadata, iIndex);
  }
};

class TLogger : public TUpdateObject, public virtual ILogger {
  SKARVEL_CLASS(TLogger, TUpdateObject)

public:
  static constexpr const char* WorkerThreadName = "Logger WorkerQueue";
  explicit TLogger(IInstanceData& iInstance);
  ~TLogger() override;

  ILogInterfaceListPtr GetLogInterfaces() override { return fLogInterfaces; }
  ILoggingTicketPtr StartLog(const std::shared_ptr<IPlaylistItem>& iItem, uint8_t iRegion,
                             bool iForceNoForward) override;
  ILoggingTicketPtr StartLogEx(const std::shared_ptr<IPlaylistItem>& iItem, uint8_t iRegion, bool iOnAir,
                               bool iForceNoForward) override;
  void Inject(const TLoggingEvent& iEvent) override;
  void ForwardEvent(const TLoggingEvent& iEvent) override;
  void BeforeDestruction() override;

  // The counts as the worker has them now (a copy).
  TLoggingStats GetCurrentStats();

private:
  void DeliverEvent(const TLoggingEvent& iEvent);
  // With the logger and its outputs locked; true when an output failed.
  bool DeliverLocked(const TLoggingEvent& iEvent);

  std::shared_ptr<TLogInterfaceList> fLogInterfaces;
  std::unique_ptr<TAsyncQueue<TLoggingEvent>> fWorkerQueue;
  std::unique_ptr<TLoggingStats> fCurrentStats;
  std::atomic<bool> fDestroying{false};
};

class TLoggingTicketList : public TUpdateObject, public virtual ILoggingTicketList {
  SKARVEL_CLASS(TLoggingTicketList, TUpdateObject)

public:
  using TUpdateObject::TUpdateObject;
  void Add(const ILoggingTicketPtr& iTicket) override;
  void RemoveByUniqueID(const std::string& iID) override;
  size_t Count();

private:
  std::map<std::string, ILoggingTicketPtr> fTickets;
};

}  // namespace skarvel
