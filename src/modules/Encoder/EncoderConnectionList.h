#pragma once
// The encoder's ordered list of connections. It keeps the five bus sinks and
// hands them to every connection (also to one added later, before it can
// connect) and passes a stream title to all connections at once. It shares
// the encoder's lock and does not own its connections.
#include "Classes/messages/Messages.h"
#include "modules/Encoder/api/EncoderInterfaces.h"

namespace skarvel {

class TEncoderConnectionList : public TConfigObjectList, public virtual IEncoderConnectionList {
  SKARVEL_CLASS(TEncoderConnectionList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TEncoderConnectionList")
        .XMLNodeName("EncoderConnections")
        .ListGUIDs(IEncoderConnectionList::IID, IEncoderConnection::IID)
        .ChangeMessage(MSG_ENCODERCONNECTIONLIST_CHANGE)
        .ItemChangeMessages(MSG_ENCODERCONNECTION_CHANGE, MSG_ENCODERCONNECTIONLIST_ITEMCHANGE);
  }
  explicit TEncoderConnectionList(IInstanceData& iInstance, bool iOwnsObjects = false)
      : TConfigObjectList(iInstance, iOwnsObjects) {}

  IEncoderConnectionPtr GetItem(int iIndex) override { return GetTypedItem<IEncoderConnection>(iIndex); }
  TEncoderBusAudioSinks GetBusAudioSinks() override { return ReadField(fBusAudioSinks); }
  void SetBusAudioSinks(const TEncoderBusAudioSinks& iValue) override;
  void SetStreamTitle(const std::string& iTitle, bool iImmediately) override;
  IBaseListPtr CreateEmpty() override;

protected:
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;

private:
  TEncoderBusAudioSinks fBusAudioSinks;
};

}  // namespace skarvel
