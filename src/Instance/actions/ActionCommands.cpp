/*
 * Lets users attach action lists to command texts. A TActionCommand holds one text with its
 * actions and stores the actions as XML inside a string field. The controller holds the list of
 * such commands and registers with the command router, which asks it whether it knows a text; a
 * known command reaches RunMatching, which starts the actions of the matching entries.
 */
#include "Instance/actions/ActionCommands.h"

#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/Actions.h"

namespace skarvel {

void TActionCommand::DescribeClass(TClassDescription& d) {
  d.ClassID("TActionCommand").XMLNodeName("TActionCommand");
  TFieldDeclarer<TActionCommand> f(d);
  f.String("Command", &TActionCommand::fCommand);
  // This field only carries the action list through loading and saving; in between it is empty and
  // fActions holds the actions.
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
  // Cleared before the text is looked at, so loading data without actions does not leave the
  // earlier ones in place.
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
    // Has to happen before the base class saves, since that writes the described fields. The text
    // is dropped again afterwards.
    fActionsText = fActions->GetXMLDoc()->GetXML(false);
  }
  TConfigObject::DoSaveXMLData(iElement, iFilter);
  {
    TUpdateScope update(*this);
    fActionsText.clear();
  }
  // Every key is written, defaults included.
  ISXMLNodePtr existing;
  // Adds the key only if the base class has not written it, so it does not appear twice.
  if (!iElement->TrySelectNode("Command", existing)) iElement->AddChild("Command", GetCommand());
  if (!iElement->TrySelectNode("Enabled", existing)) iElement->AddChild("Enabled", GetEnabled() ? "on" : "off");
}

TAtionCommandController::TAtionCommandController(IInstanceData& iInstance, const ICommandRouterPtr& iRouter)
    : TUpdateObject(iInstance),
      fCommands(CreateInstanceObject<TActionCommandList>(iInstance, true)),
      fRouter(iRouter) {}

void TAtionCommandController::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  // Without a router the controller still holds its list but serves no commands.
  if (!fRouter) return;
  TCommandSet set;
  set.Name = "action commands";
  set.OwnerType = typeid(TAtionCommandController);
  // Asked for every command without the controller's lock: the list's own read lock is enough.
  std::weak_ptr<TActionCommandList> commands = fCommands;
  // The weak pointer keeps the router's callbacks from extending the list's life; once the list is
  // gone no command is known. Neither the Enabled flag nor the active state counts here, so a
  // disabled command is still known and simply runs nothing.
  set.Knows = [commands](const std::string& iCommand) {
    auto list = commands.lock();
    if (!list) return false;
    TReadScope read(*list);
    for (int i = 0; i < list->GetCount(); ++i)
      if (list->GetItem(i)->GetCommand() == iCommand) return true;
    return false;
  };
  set.KnownCommands = [commands] {
    std::vector<std::string> result;
    if (auto list = commands.lock()) {
      TReadScope read(*list);
      // Two entries with the same text are reported twice.
      for (int i = 0; i < list->GetCount(); ++i) result.push_back(list->GetItem(i)->GetCommand());
    }
    return result;
  };
  set.KnownHandler = TCommandSetBuilder<TAtionCommandController>::Handler(
      [](TAtionCommandController& iController, const TCommandCall& iCall) { iController.RunMatching(iCall.Command); });
  fRegistration = fRouter->RegisterCommands(std::move(set));
  // Needs the message handle, which is why the registration waits until the message queue exists.
  fServed = AttachCommandOwner(*fRegistration, *this, GetMessageHandle());
}

void TAtionCommandController::BeforeDestruction() {
  // Undone in reverse order and before the base class, so no command is delivered to a controller
  // that is being taken down.
  fServed.reset();
  fRegistration.reset();
  TUpdateObject::BeforeDestruction();
}

void TAtionCommandController::RunMatching(const std::string& iCommand) {
  // An inactive list runs nothing, even if its entries are enabled.
  if (!fCommands->GetActive()) return;
  for (int i = 0; i < fCommands->GetCount(); ++i) {
    auto command = fCommands->GetItem(i);
    // Every enabled command with exactly this text runs, in list order.
    if (command->GetEnabled() && command->GetCommand() == iCommand) command->GetActions()->ExecuteAsync(0, 0);
  }
}

}  // namespace skarvel
