/*
 * Combines the list of remotes with the entry point for their commands, nearly all of which goes
 * to one router. Command texts come in through ExecuteCommand or as MSG_REMOTE_COMMAND; what the
 * router hands to its callback goes out to the observers as MSG_EXECUTE. The callback uses this
 * object, so the router is stopped before the list is taken down.
 */
#include "Instance/services/RemoteController.h"

#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

// ---------------------------------------------------------------- TRemoteList

IRemotePtr TRemoteList::GetItem(int iIndex) {
  return GetTypedItem<IRemote>(iIndex);
}

void TRemoteList::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  // Checked on entry, so that GetItem can rely on each accepted item being an IRemote.
  RequireItemInterface<IRemote>(iItem);
  TConfigObjectList::ValidateItem(iItem, iMetadata, iIndex);
}

// ---------------------------------------------------------------- TRemoteController

TRemoteController::TRemoteController(IInstanceData& iInstance, bool iOwnsObjects)
    : TRemoteList(iInstance, iOwnsObjects),
      fRouter(std::make_unique<TCommandRouter>(iInstance, GetObjectID(), [this](const std::string& iCommand) {
        NotifyObserversData(MSG_EXECUTE, MakeVariantArray({iCommand}));
      })) {}

// Repeated here for a controller destroyed without BeforeDestruction; Stop therefore has to bear
// being called more than once.
TRemoteController::~TRemoteController() { fRouter->Stop(); }

void TRemoteController::BeforeDestruction() {
  // Ends a pause at once; what is still queued is dropped.
  fRouter->Stop();
  TRemoteList::BeforeDestruction();
}

void TRemoteController::StopCommands() { fRouter->Stop(); }

IBaseListPtr TRemoteController::CreateEmpty() {
  // Makes a plain TRemoteList, not a controller, so the new list has no router and executes no
  // commands. It takes over this list's ownership setting.
  auto list = CreateInstanceObject<TRemoteList>(Instance(), OwnsObjects());
  list->SetPassive(true);
  return list;
}

TCommandResult TRemoteController::ExecuteCommand(const std::string& iCommand) { return fRouter->Execute(iCommand, false); }

TCommandResult TRemoteController::ExecuteCommand(const std::string& iText, const TCommandGate& iGate) {
  return fRouter->Execute(iText, false, &iGate);
}

std::vector<TCommandPart> TRemoteController::ReadText(const std::string& iText) { return fRouter->ReadText(iText); }

ICommandSetRegistrationPtr TRemoteController::RegisterCommands(TCommandSet iSet) {
  return fRouter->Register(std::move(iSet));
}

std::vector<std::string> TRemoteController::GetTemplates() { return fRouter->GetTemplates(); }

std::vector<TCommandHelp> TRemoteController::GetHelp() { return fRouter->GetHelp(); }

TCommandMatch TRemoteController::Resolve(const std::string& iCommand) { return fRouter->Resolve(iCommand); }

void TRemoteController::SetCommandTrace(TCommandRouter::TTrace iTrace) { fRouter->SetTrace(std::move(iTrace)); }

void TRemoteController::DoProcessMessage(const TMessageRec& iMessage) {
  // Other message types end here and are not passed to the base class. The command text is
  // expected at the first data place.
  if (iMessage.MessageType != MSG_REMOTE_COMMAND) return;
  // A remote that takes its texts from the network sends the gate that judges them along.
  if (auto gate = std::dynamic_pointer_cast<TDataWrapper<TCommandGate>>(iMessage.ExtData); gate && gate->Data())
    fRouter->Execute(iMessage.DataAt(0).AsString(), true, &gate->Data());
  else
    fRouter->Execute(iMessage.DataAt(0).AsString(), true);
}

}  // namespace skarvel
