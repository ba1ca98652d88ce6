/*
 * Takes logging events, filters them and hands the accepted ones to the output's DoLog. Log only
 * posts the event to the object's own message handle; DoProcessMessage picks it up after the delay
 * and passes it to HandleLogEvent, which applies the filters. That handler also tracks starts and
 * stops through fWasActive and fNotPlayingSeq, and may post a second, later message that
 * HandleNotPlaying turns into a not-playing event. The remaining methods expand and encode text
 * for outputs and load and store the settings.
 */
#include "Instance/services/LogInterface.h"

#include <limits>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/Messages.h"
#include "Classes/text/Tools.h"
#include "Playlist/PlaceholderTemplates.h"

namespace skarvel {

namespace {

// The region field is a TSetOfByte while the text conversions used for the configuration take a
// TByteSet, so DoGetConfig and DoSetConfig go through this pair.
TByteSet LogInterfaceToByteSet(const TSetOfByte& iSet) {
  TByteSet result;
  for (int region : iSet) result.set(static_cast<size_t>(region));
  return result;
}

TSetOfByte LogInterfaceFromByteSet(const TByteSet& iSet) {
  TSetOfByte result;
  for (size_t i = 0; i < iSet.size(); ++i)
    if (iSet.test(i)) result.Include(static_cast<int>(i));
  return result;
}

using TLogEventWrapper = TDataWrapper<TLoggingEventAndStats>;

}  // namespace

// "Regions" is not declared here; DoGetConfig and DoSetConfig handle it by hand.
void TBaseLogInterface::DescribeClass(TClassDescription& d) {
  d.TypeDescription("Logging interface").XMLNodeName("LogInterface").MessageQueue(mqtLogging);
  TFieldDeclarer<TBaseLogInterface> f(d);
  f.EnumSetList("Scope", &TBaseLogInterface::fScope, "OnStart");
  f.EnumSetList("IncludeItemTypes", &TBaseLogInterface::fIncludeItemTypes, "All");
  f.EnumSetList("Options", &TBaseLogInterface::fOptions, "All");
  f.Integer("Delay", &TBaseLogInterface::fDelay, 0);
  f.OnOff("DelayMilliseconds", &TBaseLogInterface::fDelayMilliseconds, false);
  f.Integer("NotPlayingDelay", &TBaseLogInterface::fNotPlayingDelay, 10);
  f.Enum("TextEncoding", &TBaseLogInterface::fTextEncoding, lteDefault);
}

uint32_t TBaseLogInterface::DelayMilliseconds(int32_t iSeconds) {
  if (iSeconds <= 0) return 0;
  // Widened to 64 bits before multiplying, so the check itself cannot wrap: 4294967 s gives
  // 4294967000 and passes, 4294968 s exceeds 4294967295 and raises.
  if (static_cast<uint64_t>(iSeconds) * 1000 > std::numeric_limits<uint32_t>::max())
    throw EIntOverflow("Integer overflow");
  return static_cast<uint32_t>(iSeconds) * 1000;
}

void TBaseLogInterface::Log(const TLoggingEventAndStats& iEvent) {
  TUpdateScope update(*this);
  PostMessageDelayedExt(GetMessageHandle(), DelayMilliseconds(fDelay), MSG_LOG_EVENT,
                        std::make_shared<TLogEventWrapper>(iEvent));
  update.End();
}

void TBaseLogInterface::DoProcessMessage(const TMessageRec& iMessage) {
  TConfigObject::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_LOG_EVENT && iMessage.MessageType != MSG_NOTPLAYING) return;
  // Both message types carry the same wrapper; a missing or different payload gives null and is
  // ignored.
  auto wrapper = std::dynamic_pointer_cast<TLogEventWrapper>(iMessage.ExtData);
  if (!wrapper) return;
  try {
    if (iMessage.MessageType == MSG_LOG_EVENT)
      HandleLogEvent(wrapper->Data());
    else
      HandleNotPlaying(wrapper->Data());
  } catch (const std::exception&) {
    // An output never retries and reports nothing here: the event is lost for
    // this output alone. Outputs that report failures do so in DoLog.
  }
}

// The counts are indexed by item type, then region. They travelled with the event, so they
// describe the moment it was logged, not the moment it is handled.
bool TBaseLogInterface::AnyIncludedPlaying(const TLoggingStats& iStats) {
  for (TPlaylistItemType type : fIncludeItemTypes) {
    const auto t = static_cast<size_t>(type);
    if (t >= iStats.size()) continue;
    for (int region : fRegions)
      if (iStats[t][static_cast<size_t>(region)] > 0) return true;
  }
  return false;
}

void TBaseLogInterface::HandleLogEvent(const TLoggingEventAndStats& iEvent) {
  const TLoggingEvent& event = iEvent.Event;
  if (!fEnabled || !fActive) return;
  // Events without an item (made by scripts) have no type to filter by.
  if (event.Item) {
    // The range is checked before the cast, so a type outside 0..31 is dropped without asking the
    // set.
    const int type = static_cast<int>(event.Item->GetItemType());
    if (type < 0 || type > 31 || !fIncludeItemTypes.Contains(static_cast<TPlaylistItemType>(type))) return;
  }
  if (!fRegions.Contains(event.Region)) return;
  if (!event.OnAir && fOptions.Contains(lioDisableOffAir)) return;

  if (fScope.Contains(event.Scope)) {
    TInternalLoggingEvent internal{event, CreateNextItemsPlaylist(Instance(), event.Item, fIncludeItemTypes)};
    DoLog(internal);
  }
  // Runs even when fScope lacks the event's scope, so an output that wants only lsoNotPlaying
  // still follows starts and stops.
  if (event.Scope == lsoOnStart) {
    fWasActive = true;
    // Makes a notice armed by an earlier stop stale: armed with 5, it finds 6 after the next start
    // and is dropped.
    ++fNotPlayingSeq;
  } else if (event.Scope == lsoOnStop && fWasActive && !AnyIncludedPlaying(iEvent.Stats)) {
    // Further stops arm nothing until another start sets the flag again.
    fWasActive = false;
    if (fScope.Contains(lsoNotPlaying)) {
      TLoggingEventAndStats armed = iEvent;
      armed.Event.NotPlayingSeq = fNotPlayingSeq;
      // This wait begins when the stop is handled, so it adds to fDelay: 5 s and 10 s give about
      // 15 s after Log.
      PostMessageDelayedExt(GetMessageHandle(), DelayMilliseconds(fNotPlayingDelay), MSG_NOTPLAYING,
                            std::make_shared<TLogEventWrapper>(std::move(armed)));
    }
  }
}

void TBaseLogInterface::HandleNotPlaying(const TLoggingEventAndStats& iEvent) {
  if (iEvent.Event.NotPlayingSeq != fNotPlayingSeq) return;
  TInternalLoggingEvent internal;
  // The time reported is that of the stop which armed the notice, not the end of the wait.
  internal.Event.CurrentTimestamp = iEvent.Event.CurrentTimestamp;
  internal.Event.Scope = lsoNotPlaying;
  internal.Event.Item = Instance().GetFactory().CreateDummyPlaylistItem();
  internal.Event.Region = 0;
  internal.Event.OnAir = iEvent.Event.OnAir;
  internal.Event.StartTime = iEvent.Event.CurrentTimestamp;
  internal.Event.NotPlayingSeq = iEvent.Event.NotPlayingSeq;
  internal.Items = Instance().GetFactory().CreatePlaylist();
  DoLog(internal);
}

std::string TBaseLogInterface::ExpandEventVariables(const std::string& iText, const TInternalLoggingEvent& iEvent) {
  const TExpandVariablesContext context = TExpandVariablesContext::FromLoggingEvent(iEvent.Event);
  return ExpandNextItemsVariables(Instance(), context, iEvent.Items, iText);
}

std::string TBaseLogInterface::EncodeText(const std::string& iText) {
  switch (GetTextEncoding()) {
    case lteUTF8:
      return iText;
    case lteEBULatin:
      return StrToEBULatin(iText);
    // lteDefault ends up here too, so Windows-1252 is the default encoding.
    default:
      return UTF8ToWindows1252(iText);
  }
}

IConfigValuesPtr TBaseLogInterface::DoGetConfig() {
  IConfigValuesPtr values = TConfigObject::DoGetConfig();
  const TSetOfByte regions = ReadField(fRegions);
  // Region 0 alone is left out, matching the "0" DoSetConfig assumes when the value is missing.
  if (!(regions == TSetOfByte{0})) values->WriteString("Regions", ByteSetToString(LogInterfaceToByteSet(regions)));
  return values;
}

void TBaseLogInterface::DoSetConfig(const IConfigValuesPtr& iValues) {
  TConfigObject::DoSetConfig(iValues);
  WriteField(fRegions, LogInterfaceFromByteSet(StringToByteSet(iValues->ReadString("Regions", "0"))));
}

std::string TBaseFileLogInterface::DoGetCaption() {
  return GetObjectClassDescription() + " (" + ReadField(fFilename) + ")";
}

}  // namespace skarvel
