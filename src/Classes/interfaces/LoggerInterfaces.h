#pragma once
// The now-playing logger as players, sources, scripts and the REST server see
// it: a logging ticket per play, events for start, stop and title changes,
// and the outputs (log interfaces) that receive them with the playing counts.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/core/Clock.h"
#include "Classes/lists/ConfigObjectList.h"
#include "Classes/core/Enums.h"

namespace skarvel {

class IPlaylistItem;

enum TLoggingScopeOption : uint8_t { lsoOnStart, lsoOnStop, lsoCurrentTitle, lsoNotPlaying };
SKARVEL_DESCRIBE_ENUM(TLoggingScopeOption, "lso", (lsoOnStart, "Execute when starting an item"),
                      (lsoOnStop, "Execute when stopping an item"),
                      (lsoCurrentTitle, "Execute when stream title changes"),
                      (lsoNotPlaying, "Execute when no item is playing anymore"))
using TLoggingScopeOptions = TSet<TLoggingScopeOption>;

enum TLogInterfaceOption : uint8_t { lioDisableOffAir };
SKARVEL_DESCRIBE_ENUM(TLogInterfaceOption, "lio", (lioDisableOffAir, "Disable when off air"))
using TLogInterfaceOptions = TSet<TLogInterfaceOption>;

struct TLoggingEvent {
  TDateTime CurrentTimestamp = 0;  // when the event was made, corrected clock
  TLoggingScopeOption Scope = lsoOnStart;
  std::shared_ptr<IPlaylistItem> Item;
  uint8_t Region = 0;
  bool OnAir = false;
  std::string UniqueID;  // one per play, braced GUID text
  TDateTime StartTime = 0;
  double ActualDuration = 0;  // seconds, stop events only
  std::string CurrentTitle;   // title events only
  bool NoForward = false;     // not to be logged
  int64_t NotPlayingSeq = 0;
};

// Items playing per item type (32) and region (256), as far as start and stop events tell.
using TLoggingStats = std::array<std::array<int32_t, 256>, 32>;

struct TLoggingEventAndStats {
  TLoggingEvent Event;
  TLoggingStats Stats{};
};

// One now-playing output (the base and the records it hands its subclasses
// are Instance/services/LogInterface.h).
class ILogInterface : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{0E2ED7E8-A2B2-4DA5-AB89-FA11CBF43184}"_guid;
  virtual TLoggingScopeOptions GetScope() = 0;
  virtual void SetScope(TLoggingScopeOptions iValue) = 0;
  // Ordinals of the item types (TPlaylistItemType, 0..31), which this layer does not see.
  virtual TOrdinalSet GetIncludeItemTypes() = 0;
  virtual void SetIncludeItemTypes(TOrdinalSet iValue) = 0;
  // Regions 0..255.
  virtual TOrdinalSet GetRegions() = 0;
  virtual void SetRegions(TOrdinalSet iValue) = 0;
  virtual TLogInterfaceOptions GetOptions() = 0;
  virtual void SetOptions(TLogInterfaceOptions iValue) = 0;
  // Queues the event for the output's own thread and returns at once.
  virtual void Log(const TLoggingEventAndStats& iEvent) = 0;
};
using ILogInterfacePtr = std::shared_ptr<ILogInterface>;

class ILogInterfaceList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{E6AEB200-EAA1-44CE-AADE-36952DD1E384}"_guid;
  virtual ILogInterfacePtr GetItem(int iIndex) = 0;
};
using ILogInterfaceListPtr = std::shared_ptr<ILogInterfaceList>;

// Held by whoever plays an item, from start to end of the play; releasing the
// last reference ends the play (stop event).
class ILoggingTicket : public virtual IInterface {
public:
  static constexpr TGUID IID = "{77636B06-E848-4B87-8359-E38BAC9EECE9}"_guid;
  virtual std::shared_ptr<IPlaylistItem> GetItem() = 0;
  virtual std::string GetUniqueID() = 0;
  virtual void SetCurrentTitle(const std::string& iTitle) = 0;
};
using ILoggingTicketPtr = std::shared_ptr<ILoggingTicket>;

class ILoggingTicketList : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{C25D7927-35C7-4E2E-B4C3-75153F4811EE}"_guid;
  // Replaces (and so releases) a ticket stored under the same ID.
  virtual void Add(const ILoggingTicketPtr& iTicket) = 0;
  virtual void RemoveByUniqueID(const std::string& iID) = 0;
};
using ILoggingTicketListPtr = std::shared_ptr<ILoggingTicketList>;

class ILogger : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{319C7CA4-3F0F-48A9-906C-5C96E48B32A0}"_guid;
  virtual ILogInterfaceListPtr GetLogInterfaces() = 0;
  // With the instance's on-air state.
  virtual ILoggingTicketPtr StartLog(const std::shared_ptr<IPlaylistItem>& iItem, uint8_t iRegion,
                                     bool iForceNoForward) = 0;
  virtual ILoggingTicketPtr StartLogEx(const std::shared_ptr<IPlaylistItem>& iItem, uint8_t iRegion, bool iOnAir,
                                       bool iForceNoForward) = 0;
  // Logs, announces and queues an event for the outputs.
  virtual void Inject(const TLoggingEvent& iEvent) = 0;
  // Queues an event for the outputs only.
  virtual void ForwardEvent(const TLoggingEvent& iEvent) = 0;
};
using ILoggerPtr = std::shared_ptr<ILogger>;

}  // namespace skarvel
