/*
 * Builds the settings dialogs for a MIDI remote and for a single rule that ties a message to a
 * command, and registers them with the module. The remote's form works on copies: DoLoad fills
 * fClonedCommands from the remote, the list page and the monitor change that list, and DoSave
 * writes it back. Monitor messages arrive through the message queue in DoProcessMessage, and a
 * double-click turns one into a new rule. The input device is held either by the running remote or
 * by the form itself, which then has to release it. Table rows and fMonitorMessages have to stay
 * in step, because a row number is used as the index into the messages.
 */
#include "modules/MIDI/GUI/MidiConfigForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Framework/Translate.h"
#include "Instance/services/CommandInterfaces.h"
#include "modules/MIDI/GUI/RodecasterConfigForm.h"

namespace skarvel {

namespace {

QString MidiText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }
QString MidiQ(const std::string& iText) { return QString::fromStdString(iText); }

// A copy of a rule, made without the factory.
std::shared_ptr<TMidiCommand> MidiCopyRule(IInstanceData& iInstance, const IMidiCommandPtr& iRule) {
  auto copy = CreateInstanceObject<TMidiCommand>(iInstance);
  // A property missing from this list would be lost twice, once when the form loads the rules and
  // again when it saves them.
  copy->SetEnabled(iRule->GetEnabled());
  copy->SetStatus(iRule->GetStatus());
  copy->SetData1(iRule->GetData1());
  copy->SetData2(iRule->GetData2());
  copy->SetData2Condition(iRule->GetData2Condition());
  copy->SetCommand(iRule->GetCommand());
  return copy;
}

// Replaces the content of iTo with fresh rule objects, so later edits in one list do not show in
// the other. The two must be different lists, since iTo is emptied before iFrom is read.
void MidiCopyRules(IInstanceData& iInstance, const IMidiCommandListPtr& iFrom, const IMidiCommandListPtr& iTo) {
  iTo->Clear();
  for (int i = 0; i < iFrom->GetCount(); ++i) iTo->Add(MidiCopyRule(iInstance, iFrom->GetItem(i)));
}

// Entry i shows the value i, so the index of the box is the byte itself.
QComboBox* MidiByteBox(QWidget* iParent, int iCount) {
  auto* box = new QComboBox(iParent);
  box->setMaxVisibleItems(32);
  for (int i = 0; i < iCount; ++i) box->addItem(MidiQ(MidiByteText(i)));
  return box;
}

// The column numbers follow the captions in SetCommands. An item that is not a rule gives empty
// text, and the Data2 value stays blank under dcAny, where it plays no part.
std::string MidiRuleText(const IInterfacePtr& iItem, int iColumn) {
  auto rule = std::dynamic_pointer_cast<IMidiCommand>(iItem);
  if (!rule) return {};
  switch (iColumn) {
    case 0: return MidiByteText(rule->GetStatus());
    case 1: return MidiByteText(rule->GetData1());
    case 2: return std::string(TEnum<TDataCondition>::ToCaption(rule->GetData2Condition()));
    case 3: return rule->GetData2Condition() == dcAny ? std::string() : MidiByteText(rule->GetData2());
    default: return rule->GetCommand();
  }
}

}  // namespace

// Decimal first, then at least two hex digits: 144 gives "144 (90)" and 5 gives "5 (05)". The mask
// keeps the hex part to one byte, so -1 gives "-1 (FF)".
std::string MidiByteText(int iValue) {
  char text[32];
  std::snprintf(text, sizeof text, "%d (%.2X)", iValue, static_cast<unsigned>(iValue) & 0xFFu);
  return text;
}

// Both branches return exactly three texts, one per monitor column, and ShowMessageRow relies on
// that when it indexes them.
std::vector<std::string> MidiMessageTexts(const TMidiMessage& iMessage) {
  if (iMessage.SysEx) return {"SYSEX", "", AnsiStrToHex(iMessage.SysExData)};
  return {MidiByteText(iMessage.Status), MidiByteText(iMessage.Data1), MidiByteText(iMessage.Data2)};
}

// ---------------------------------------------------------------- one rule

TMidiCommandConfigForm::TMidiCommandConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(MidiText("MIDI Command"));
  auto* layout = new QVBoxLayout(MainPanel());
  auto* message = new QGroupBox(MidiText("Message"), MainPanel());
  auto* messageForm = new QFormLayout(message);
  // Offers 0 to 239 (EF), which leaves out the system messages from F0 upwards. They carry no
  // channel. Data bytes have seven bits, hence 128 entries in the other two boxes.
  fStatus = MidiByteBox(message, 240);
  fData1 = MidiByteBox(message, 128);
  fCondition = new QComboBox(message);
  // ConditionChanged compares the box index with dcAny, so the enum values have to run from 0
  // without gaps for index and condition to agree.
  for (int c = dcEquals; c <= dcAny; ++c)
    fCondition->addItem(MidiQ(std::string(TEnum<TDataCondition>::ToCaption(static_cast<TDataCondition>(c)))));
  fData2 = MidiByteBox(message, 128);
  messageForm->addRow(MidiText("Status/Channel:"), fStatus);
  messageForm->addRow(MidiText("Data1:"), fData1);
  messageForm->addRow(MidiText("Data2 Condition:"), fCondition);
  messageForm->addRow(MidiText("Data2 Value:"), fData2);
  auto* command = new QGroupBox(MidiText("Command"), MainPanel());
  fCommand = new QComboBox(command);
  // The router's templates are only suggestions; other text can be typed, and without a router the
  // box simply starts empty.
  fCommand->setEditable(true);
  fCommand->setMinimumWidth(320);
  if (auto router = iInstance.GetService<ICommandRouter>())
    for (const std::string& text : router->GetTemplates()) fCommand->addItem(MidiQ(text));
  (new QVBoxLayout(command))->addWidget(fCommand);
  layout->addWidget(message);
  layout->addWidget(command);
  layout->addStretch(1);
  resize(480, 320);
  Link(fCommand, "Command");
  Link(fStatus, "Status");
  Link(fData1, "Data1");
  Link(fCondition, "Data2Condition");
  Link(fData2, "Data2");
  connect(fCondition, &QComboBox::currentIndexChanged, this, [this] { ConditionChanged(); });
}

// The explicit call is needed because Qt reports no index change when the loaded condition is the
// one already selected, for example index 0 on a fresh box. The Data2 box would then keep its old
// enabled state.
void TMidiCommandConfigForm::AfterLoad() {
  inherited::AfterLoad();
  ConditionChanged();
}

void TMidiCommandConfigForm::ConditionChanged() { fData2->setEnabled(fCondition->currentIndex() != dcAny); }

// ---------------------------------------------------------------- the rule list

TEditMidiCommandsForm::TEditMidiCommandsForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseListConfigPageForm(iOwner, iInstance, false) {}

void TEditMidiCommandsForm::SetCommands(const IMidiCommandListPtr& iCommands) {
  std::vector<TListColumn> columns;
  const char* captions[] = {"St/Ch", "D1", "?", "D2", "Command"};
  // The column number is captured by value, as the lambda is called long after the loop variable
  // is gone.
  for (int c = 0; c < 5; ++c)
    columns.push_back({Translate(captions[c]), [c](const IInterfacePtr& iItem) { return MidiRuleText(iItem, c); }});
  SetList(std::dynamic_pointer_cast<IObservableList>(iCommands), std::move(columns));
  QHeaderView* header = TreeView()->header();
  const int widths[] = {96, 64, 32, 64};
  // Only the first four columns get a fixed width; the command column takes the remaining space.
  for (int c = 0; c < 4; ++c) header->resizeSection(c, widths[c]);
  header->setStretchLastSection(true);
}

// ---------------------------------------------------------------- the remote

TMidiRemoteConfigForm::TMidiRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fClonedCommands(CreateInstanceObject<TMidiCommandList>(iInstance, true)) {
  setWindowTitle(MidiText("MIDI Configuration"));
  auto modules = iInstance.GetModules();
  if (!modules) throw Exception("Module not found");
  fModule = std::dynamic_pointer_cast<IMidiModule>(modules->Find(IMidiModule::IID, true));

  auto* general = new QWidget(Pages());
  auto* generalLayout = new QVBoxLayout(general);
  auto* device = new QGroupBox(MidiText("Device"), general);
  fDevice = new QComboBox(device);
  (new QVBoxLayout(device))->addWidget(fDevice);
  auto* monitor = new QGroupBox(MidiText("Monitor"), general);
  auto* monitorLayout = new QVBoxLayout(monitor);
  fMonitorEnable = new QCheckBox(MidiText("Enable Monitor"), monitor);
  fMonitor = new QTableWidget(0, 3, monitor);
  fMonitor->setHorizontalHeaderLabels({MidiText("Status/Channel"), MidiText("Data1"), MidiText("Data2")});
  fMonitor->horizontalHeader()->setStretchLastSection(true);
  fMonitor->setColumnWidth(0, 140);
  fMonitor->setColumnWidth(1, 96);
  fMonitor->verticalHeader()->hide();
  fMonitor->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fMonitor->setSelectionBehavior(QAbstractItemView::SelectRows);
  auto* hint = new QLabel(MidiText("Double-click a message to add it to the command list."), monitor);
  hint->setWordWrap(true);
  monitorLayout->addWidget(fMonitorEnable);
  monitorLayout->addWidget(fMonitor, 1);
  monitorLayout->addWidget(hint);
  generalLayout->addWidget(device);
  generalLayout->addWidget(monitor, 1);
  Pages()->addTab(general, MidiText("General"));

  auto* commands = new QWidget(Pages());
  auto* commandsLayout = new QVBoxLayout(commands);
  fCommandsEditForm = new TEditMidiCommandsForm(commands, iInstance);
  // The page is bound to this one list object for good. DoLoad refills the list rather than
  // replacing it, so the page keeps showing the right rules.
  fCommandsEditForm->SetCommands(fClonedCommands);
  commandsLayout->addWidget(fCommandsEditForm);
  Pages()->addTab(commands, MidiText("Commands"));

  auto devices = fModule->GetInputDevices();
  // Devices are added in the module's order, so the box index serves as the device number for
  // SetDevice and AcquireInputDevice.
  for (int i = 0; i < devices->GetCount(); ++i) fDevice->addItem(MidiQ(devices->GetItem(i)));

  // Connected after the box is filled, as adding the first entry changes the index and would
  // already call DeviceChanged.
  connect(fDevice, &QComboBox::currentIndexChanged, this, [this] { DeviceChanged(); });
  // Uses clicked, which setChecked does not emit. The form can therefore set the tick itself, in
  // DoLoad or after a failed acquire, without running MonitorClicked.
  connect(fMonitorEnable, &QCheckBox::clicked, this, [this](bool iOn) { MonitorClicked(iOn); });
  connect(fMonitor, &QTableWidget::cellDoubleClicked, this, [this](int iRow, int) { AddRuleFromMessage(iRow); });
  if (MessageQueue()) MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(fModule));
}

TMidiRemoteConfigForm::~TMidiRemoteConfigForm() {
  if (MessageQueue()) MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fModule));
  // A device the monitor holds goes back; the running remote's stays open.
  try {
    // An exception leaving a destructor would end the program, so a failed release is dropped
    // here.
    ReleaseMonitorDevice();
  } catch (const std::exception&) {
  }
}

void TMidiRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IMidiRemote>(Object());
  if (!remote) return;
  // Keeps DeviceChanged from running while fActiveAndEnabled still has its value from before this
  // load; the monitor box is set explicitly below.
  const bool blocked = fDevice->blockSignals(true);
  // A stored number outside the current devices is pulled into range: with three devices, 5
  // becomes 2 and -1 becomes 0. With no devices nothing is selected, which also avoids a clamp
  // whose upper bound lies below its lower one.
  fDevice->setCurrentIndex(fDevice->count() > 0 ? std::clamp(remote->GetDevice(), 0, fDevice->count() - 1) : -1);
  fDevice->blockSignals(blocked);
  MidiCopyRules(Instance(), remote->GetCommands(), fClonedCommands);
  fActiveAndEnabled = remote->GetActive() && remote->GetEnabled();
  if (fActiveAndEnabled) {
    // The running remote already holds the device: the monitor only listens.
    fDevice->setEnabled(false);
    // DoProcessMessage drops messages while this is unticked, so the tick is what turns listening
    // on here.
    fMonitorEnable->setChecked(true);
    fMonitorEnable->setEnabled(false);
  } else {
    fMonitorEnable->setEnabled(fDevice->currentIndex() >= 0);
  }
}

void TMidiRemoteConfigForm::DoSave() {
  inherited::DoSave();
  auto remote = std::dynamic_pointer_cast<IMidiRemote>(Object());
  if (!remote) return;
  remote->SetDevice(fDevice->currentIndex());
  // Copies once more instead of handing over the form's rules, so the remote never shares rule
  // objects with the list page.
  MidiCopyRules(Instance(), fClonedCommands, remote->GetCommands());
}

void TMidiRemoteConfigForm::DeviceChanged() {
  if (!fActiveAndEnabled) fMonitorEnable->setEnabled(fDevice->currentIndex() >= 0);
}

void TMidiRemoteConfigForm::MonitorClicked(bool iOn) {
  if (fActiveAndEnabled) return;
  if (!iOn) {
    ReleaseMonitorDevice();
    fDevice->setEnabled(true);
    return;
  }
  // Messages and rows are cleared together to keep their numbering equal.
  fMonitorMessages.clear();
  fMonitor->setRowCount(0);
  try {
    fModule->AcquireInputDevice(fDevice->currentIndex());
    // Set only once the acquire has succeeded. If it throws, the flag stays false and nothing is
    // released later.
    fDeviceAcquired = true;
    fAcquiredDevice = fDevice->currentIndex();
    // Locked while the monitor holds the device, so the selection cannot drift from the acquired
    // one; unticking the monitor unlocks it.
    fDevice->setEnabled(false);
  } catch (const std::exception& e) {
    fMonitorEnable->setChecked(false);
    ShowFormMessage(e.what());
  }
}

// Does nothing unless the form itself acquired a device, so both the untick and the destructor may
// call it. The flag is cleared before the release, so a release that throws is not tried a second
// time.
void TMidiRemoteConfigForm::ReleaseMonitorDevice() {
  if (!fDeviceAcquired) return;
  fDeviceAcquired = false;
  fModule->ReleaseInputDevice(fAcquiredDevice);
  fAcquiredDevice = -1;
}

void TMidiRemoteConfigForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  // The first value is the device number. A short message has status and two data bytes after it,
  // four values in all; a SysEx message has its content as the second value.
  if (!fMonitorEnable->isChecked() || iMessage.DataCount() < 2) return;
  const int device = static_cast<int>(iMessage.DataAt(0).AsInteger());
  // Messages from other devices are skipped. If the form holds no device, the one selected in the
  // box counts.
  if (device != (fDeviceAcquired ? fAcquiredDevice : fDevice->currentIndex())) return;
  TMidiMessage message;
  if (iMessage.MessageType == MSG_MIDI_MESSAGE && iMessage.DataCount() >= 4) {
    message.Status = static_cast<uint8_t>(iMessage.DataAt(1).AsInteger());
    message.Data1 = static_cast<uint8_t>(iMessage.DataAt(2).AsInteger());
    message.Data2 = static_cast<uint8_t>(iMessage.DataAt(3).AsInteger());
  } else if (iMessage.MessageType == MSG_MIDI_SYSEX) {
    message.SysEx = true;
    message.SysExData = iMessage.DataAt(1).AsString();
  } else {
    return;
  }
  AddMessage(std::move(message));
}

void TMidiRemoteConfigForm::AddMessage(TMidiMessage iMessage) {
  // The oldest go: a fader sends dozens of messages a second.
  while (fMonitorMessages.size() >= MaxMonitorMessages) {
    // Dropping the oldest message and the top row together keeps row n showing
    // fMonitorMessages[n].
    fMonitorMessages.pop_front();
    fMonitor->removeRow(0);
  }
  fMonitorMessages.push_back(std::move(iMessage));
  const int row = fMonitor->rowCount();
  fMonitor->insertRow(row);
  ShowMessageRow(row);
  fMonitor->scrollToBottom();
}

void TMidiRemoteConfigForm::ShowMessageRow(int iRow) {
  const TMidiMessage& message = fMonitorMessages[static_cast<size_t>(iRow)];
  const std::vector<std::string> texts = MidiMessageTexts(message);
  for (int c = 0; c < 3; ++c) {
    auto* item = new QTableWidgetItem(MidiQ(texts[static_cast<size_t>(c)]));
    if (c == 0 && message.WasAdded) item->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    // The table owns the item and deletes the one it replaces, so a row can be drawn again, as
    // happens when its rule has been added.
    fMonitor->setItem(iRow, c, item);
  }
}

// fRuleEditor, when set, takes the place of the dialog. A false result makes the caller discard
// the new rule.
bool TMidiRemoteConfigForm::EditRule(const IMidiCommandPtr& iRule) {
  if (fRuleEditor) return fRuleEditor(iRule);
  return ShowObjectConfigDialog(Instance(), iRule);
}

void TMidiRemoteConfigForm::AddRuleFromMessage(int iRow) {
  if (iRow < 0 || iRow >= static_cast<int>(fMonitorMessages.size())) return;
  TMidiMessage& message = fMonitorMessages[static_cast<size_t>(iRow)];
  // A SysEx entry has only SysExData filled in, so there is no status or data byte to build a rule
  // from.
  if (message.SysEx) {
    ShowFormMessage(Translate("SYSEX messages cannot be used for commands."));
    return;
  }
  auto rule = CreateInstanceObject<TMidiCommand>(Instance());
  rule->SetStatus(message.Status);
  rule->SetData1(message.Data1);
  rule->SetData2(message.Data2);
  // The rule starts as an exact match: a message 144, 60, 100 gives a rule for Data2 equal to 100,
  // which the editor can loosen.
  rule->SetData2Condition(dcEquals);
  if (!EditRule(rule)) return;
  // Goes into the copied list, so the remote gets the rule only with DoSave.
  fClonedCommands->Add(rule);
  message.WasAdded = true;
  ShowMessageRow(iRow);
}

void TMidiGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TMidiRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TMidiCommandConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseRodecasterRemoteConfigForm>, 0);
}

}  // namespace skarvel
