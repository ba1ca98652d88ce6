#include "modules/MIDI/MidiRemote.h"

#include "Classes/core/Exceptions.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

// ---------------------------------------------------------------- rules

bool TMidiCommand::Matches(uint8_t iStatus, uint8_t iData1, uint8_t iData2) {
  TReadScope read(*this);
  return iStatus == fStatus && iData1 == fData1 && DataConditionMatches(fData2Condition, iData2, fData2);
}

void TMidiCommand::ExecuteIfMatches(uint8_t iStatus, uint8_t iData1, uint8_t iData2) {
  TReadScope read(*this);
  if (!fEnabled || !Matches(iStatus, iData1, iData2)) return;
  std::string command = ReplaceAll(fCommand, "$DATA2", std::to_string(iData2));
  RequireCommandRouter(Instance())->ExecuteCommand(command);
}

IBaseListPtr TMidiCommandList::CreateEmpty() { return CreateInstanceObject<TMidiCommandList>(Instance(), true); }

// ---------------------------------------------------------------- remote

TMidiRemote::TMidiRemote(IInstanceData& iInstance) : TBaseRemote(iInstance) {
  fCommands = CreateInstanceObject<TMidiCommandList>(iInstance, true);
  fCommands->SetSharedLock(MutexPtr());
  auto modules = iInstance.GetModules();
  if (!modules) throw Exception("Module not found");
  fModule = std::dynamic_pointer_cast<IMidiModule>(modules->Find(IMidiModule::IID, true));
}

void TMidiRemote::AfterMessageQueueCreated() {
  TBaseRemote::AfterMessageQueueCreated();
  if (auto observable = std::dynamic_pointer_cast<IObservable>(fModule)) observable->AddObserver(GetMessageHandle());
}

void TMidiRemote::BeforeDestruction() {
  if (auto observable = std::dynamic_pointer_cast<IObservable>(fModule)) observable->RemoveObserver(GetMessageHandle());
  TBaseRemote::BeforeDestruction();
}

IConfigValuesPtr TMidiRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseRemote::DoGetConfig();
  values->WriteSubSection("Command", fCommands->GetConfig());
  return values;
}

namespace {

// Older settings held one rule as six hexadecimal digits SSDDVV, with bit 7
// of DD and VV choosing the condition.
void MidiRemoteReadOlderRules(IInstanceData& iInstance, const IConfigValuesPtr& iValues, TMidiCommandList& ioList) {
  for (int n = 0;; ++n) {
    const std::string message = iValues->ReadString("Message" + std::to_string(n), "");
    if (message.empty()) break;
    size_t used = 0;
    long long value = 0;
    try {
      value = std::stoll(message, &used, 16);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != message.size() || value < 0 || value > 0x7FFFFFFF)
      throw EConvertError("'" + message + "' is not a valid integer value");
    const int status = static_cast<int>((value >> 16) & 0xFF), dd = static_cast<int>((value >> 8) & 0xFF),
              vv = static_cast<int>(value & 0xFF);
    const bool anyData1 = dd & 0x80, anyData2 = vv & 0x80;
    auto rule = CreateInstanceObject<TMidiCommand>(iInstance);
    rule->SetStatus(status);
    rule->SetData1(dd & 0x7F);
    rule->SetData2(vv & 0x7F);
    rule->SetData2Condition(anyData1 && anyData2 ? dcAny : anyData1 ? dcGreater : anyData2 ? dcLess : dcEquals);
    rule->SetCommand(iValues->ReadString("Action" + std::to_string(n), ""));
    ioList.Add(rule);
  }
}

}  // namespace

void TMidiRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseRemote::DoSetConfig(iValues);
  fCommands->Clear();
  fCommands->SetConfig(iValues->ReadSubSection("Command"));
  MidiRemoteReadOlderRules(Instance(), iValues, *fCommands);
}

void TMidiRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  const int device = fDevice;
  fModule->AcquireInputDevice(device);
  fAcquiredDevice = device;
  fAcquired = true;
}

void TMidiRemote::DoTurnOff() {
  if (fAcquired) {
    fAcquired = false;
    fModule->ReleaseInputDevice(fAcquiredDevice);
  }
  TBaseRemote::DoTurnOff();
}

void TMidiRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseRemote::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_MIDI_MESSAGE || !iMessage.Data || iMessage.Data->size() < 4) return;
  TReadScope read(*this);
  if (!fEnabled || !fActive || !fAcquired || (*iMessage.Data)[0].AsInteger() != fAcquiredDevice) return;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>((*iMessage.Data)[i].AsInteger()); };
  for (int i = 0; i < fCommands->GetCount(); ++i) fCommands->GetItem(i)->ExecuteIfMatches(byte(1), byte(2), byte(3));
}

}  // namespace skarvel
