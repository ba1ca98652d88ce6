/*
 * Works out the console number for the channel actions and checks a logic address before it
 * reaches the remote. Loading runs the inherited step first, then lets a numeric "Channel" entry,
 * from an object or an XML node, replace the fader.
 */
#include "modules/DHD/DHDActions.h"

#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"

namespace skarvel {

uint16_t TBaseDHDChannelValueAction::ChannelArgument() {
  // Widened to 64 bits so that 4096 + channel cannot overflow before the range check. Fader 3
  // gives 2; fader 0 with channel 7 gives 4103.
  const int64_t fader = GetFader(), channel = GetFaderChannel();
  const int64_t value = fader >= 1 ? fader - 1 : 4096 + channel;
  if (value < 0 || value > 65535) throw ERangeError("Channel " + std::to_string(value) + " is out of range");
  return static_cast<uint16_t>(value);
}

void TBaseDHDChannelValueAction::DoLoad(const IPersistentObjectPtr& iSource) {
  TBaseDHDAction::DoLoad(iSource);
  if (!iSource) return;
  IPersistentStoragePtr channel = iSource->FindValue("Channel");
  // An entry of another type leaves fFader as the inherited load set it.
  if (channel && channel->GetType() == ptNumber) fFader = static_cast<int32_t>(iSource->FindInteger("Channel", fFader));
}

void TBaseDHDChannelValueAction::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  TBaseDHDAction::DoLoadFromXML(iXML);
  if (!iXML) return;
  ISXMLNodePtr channel = iXML->SelectNode("Channel");
  int32_t value = 0;
  if (channel && TryStrToInt32(Trim(channel->GetNodeText()), value)) fFader = value;
}

void TDHDSetLogicAction::DoExecute(int, int) {
  // Held in a local so that the number checked is also the number sent.
  const int address = GetAddress();
  if (address < 0 || address > 65535) throw ERangeError("Address " + std::to_string(address) + " is out of range");
  GetDHDRemote()->SetLogic(static_cast<uint16_t>(address), GetValue());
}

}  // namespace skarvel
