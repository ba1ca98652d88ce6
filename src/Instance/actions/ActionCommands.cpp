#include "Instance/actions/ActionCommands.h"

#include "Classes/messages/MessageQueue.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/Actions.h"

namespace skarvel {

void TActionCommand::DescribeClass(TClassDescription& d) {
  d.ClassID("TActionCommand").XMLNodeName("TActionCommand");
  TFieldDeclarer<TActionCommand> f(d);
  f.String("Command", &TActionCommand::fCommand);
  f.String("Actions", &TActionCommand::fActionsText);
}

TActionCommand::TActionCommand(IInstanceData& iInstance)
    : TConfigObject(iInstance), fActions(CreateActionList(iInstance)) {}

void TActionCommand::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  TConfigObject::DoLoadFromXML(iXML);
  std::string text;
  {
    TReadScope read(*this);
    text = std::move(fActionsText);
    fActionsText.clear();
  }
  fActions->Clear();
  if (text.empty()) return;
  try {
    fActions->LoadFromXML(CreateXMLDocFromXML(text)->GetDocumentElement());
  } catch (const std::exception&) {
    // Text that is no action list leaves the command without actions.
    fActions->Clear();
  }
}

void TActionCommand::DoSaveXMLData(const std::shared_ptr<ISXMLNode>& iElement, uint32_t iFilter) {
  {
    TUpdateScope update(*this);
    fActionsText = fActions->GetXMLDoc()->GetXML(false);
  }
  TConfigObject::DoSaveXMLData(iElement, iFilter);
  {
    TUpdateScope update(*this);
    fActionsText.clear();
  }
  // Every key is written, defaults included.
  ISXMLNodePtr existing;
  if (!iElement->TrySelectNode("Command", existing)) iElement->AddChild("Command", GetCommand());
  if (!iElement->TrySelectNode("Enabled", existing)) iElement->AddChild("Enabled", GetEnabled() ? "on" : "off");
}

TAtionCommandController::TAtionCommandController(IInstanceData& iInstance, const IObservablePtr& iRemoteController)
    : TUpdateObject(iInstance),
      fCommands(CreateInstanceObject<TActionCommandList>(iInstance, true)),
      fRemoteController(iRemoteController) {}

void TAtionCommandController::AfterMessageQueueCreated() {
  if (fRemoteController) fRemoteController->AddObserver(GetMessageHandle());
}

void TAtionCommandController::BeforeDestruction() {
  if (fRemoteController) fRemoteController->RemoveObserver(GetMessageHandle());
  TUpdateObject::BeforeDestruction();
}

void TAtionCommandController::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_EXECUTE || !fCommands->GetActive()) return;
  const std::string text = iMessage.DataAt(0).AsString();
  for (int i = 0; i < fCommands->GetCount(); ++i) {
    auto command = fCommands->GetItem(i);
    // Every enabled command with exactly this text runs, in list order.
    if (command->GetEnabled() && command->GetCommand() == text) command->GetActions()->ExecuteAsync(0, 0);
  }
}

}  // namespace skarvel
