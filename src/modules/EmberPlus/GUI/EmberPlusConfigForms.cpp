/*
 * Builds the settings dialogs for Ember+ rules, consumer remotes and the provider. A consumer
 * dialog edits copies of the remote's rules and writes them back on saving. Its monitor and
 * parameter tree follow the remote's own consumer if that is running; otherwise the user can start
 * a connection owned by the dialog, which fetches the tree level by level. That connection's
 * callbacks are queued to the form's thread, where its consumer and the widgets are used.
 * Double-clicking a parameter or a monitor row opens a new rule for editing.
 */
#include "modules/EmberPlus/GUI/EmberPlusConfigForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "lib/SimpleTCPClient/SimpleTCPClient.h"

namespace skarvel {

namespace {

// A copy of a rule, made without the factory.
std::shared_ptr<TEmberPlusCommand> EmberCopyRule(IInstanceData& iInstance, const IEmberPlusCommandPtr& iRule) {
  // Used in both directions, by DoLoad and DoSave, so the dialog and the remote never share a rule
  // object. A new rule field has to be copied here too, or it is lost on loading and on saving.
  auto copy = CreateInstanceObject<TEmberPlusCommand>(iInstance);
  copy->SetEnabled(iRule->GetEnabled());
  copy->SetParameter(iRule->GetParameter());
  copy->SetValueCondition(iRule->GetValueCondition());
  copy->SetValue(iRule->GetValue());
  copy->SetCommand(iRule->GetCommand());
  return copy;
}

QString EmberText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }
QString EmberQ(const std::string& iText) { return QString::fromStdString(iText); }

// The layout installs itself on the page through its constructor; callers reach it again with
// page->layout() and count on it being a QVBoxLayout when they add a stretch.
QWidget* EmberPage(QTabWidget* iPages, const std::string& iCaption) {
  auto* page = new QWidget(iPages);
  new QVBoxLayout(page);
  iPages->addTab(page, EmberText(iCaption));
  return page;
}

// Texts compared with the digits inside them as numbers ("ch2" before "ch10").
bool EmberNaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      // Take the whole run of digits on both sides, so that "2" meets "10" and not just "1".
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      // Without leading zeros the longer run is the larger number, so nothing is converted and
      // long runs cannot overflow: "2" against "10" is decided by 1 < 2 digits. A run of zeros
      // only becomes empty, because find_first_not_of then returns npos and min limits it to the
      // size.
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      // Equal numbers: go on behind both runs, which may differ in length, as in "07" and "7".
      i = ei, j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i, ++j;
  }
  // One text is used up: the one with less left comes first, so "ch" sorts before "ch2". With
  // nothing left on either side the result is false, as a strict ordering needs for equal texts.
  return a.size() - i < b.size() - j;
}

QIcon EmberIcon(const char* iName) { return TSVGCache::Instance().GetSVG("icons8", iName, false)->Icon(16); }

// The text of one column of a rule in the rule list.
std::string EmberRuleText(const IInterfacePtr& iItem, int iColumn) {
  auto rule = std::dynamic_pointer_cast<IEmberPlusCommand>(iItem);
  // An item that is not a rule gives an empty cell.
  if (!rule) return {};
  switch (iColumn) {
    case 0: return rule->GetParameter();
    case 1: return TEnum<TDataCondition>::ToCaption(rule->GetValueCondition());
    case 2: return rule->GetValue();
    default: return rule->GetCommand();
  }
}

// Data kept on column 0 of a tree item: the element's full identifier path, whether it is a
// parameter, and whether its children have already been asked for. A role that was never set reads
// as false.
constexpr int EmberPathRole = Qt::UserRole;
constexpr int EmberParameterRole = Qt::UserRole + 1;
constexpr int EmberAskedRole = Qt::UserRole + 2;

}  // namespace

// ---------------------------------------------------------------- rule

TEmberPlusCommandConfigForm::TEmberPlusCommandConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                         IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(EmberText("Ember+ Command"));
  auto* layout = new QVBoxLayout(MainPanel());
  auto* pages = new QTabWidget(MainPanel());
  layout->addWidget(pages);
  QWidget* general = EmberPage(pages, "General");
  auto* change = new QGroupBox(EmberText("Ember+ Parameter Change"), general);
  auto* changeForm = new QFormLayout(change);
  fParameter = new QLineEdit(change);
  fCondition = new QComboBox(change);
  // The conditions are listed in enum order from dcEquals to dcAny, the same range that scripts
  // may set.
  for (int c = dcEquals; c <= dcAny; ++c)
    fCondition->addItem(EmberQ(TEnum<TDataCondition>::ToCaption(static_cast<TDataCondition>(c))));
  fValue = new QLineEdit(change);
  changeForm->addRow(EmberText("Parameter:"), fParameter);
  changeForm->addRow(EmberText("Value Condition:"), fCondition);
  changeForm->addRow(EmberText("Value:"), fValue);
  auto* command = new QGroupBox(EmberText("Command"), general);
  fCommand = new QComboBox(command);
  fCommand->setEditable(true);
  // The templates are only suggestions, as the box is editable; without a command router the list
  // stays empty and a command can still be typed.
  if (auto router = iInstance.GetService<ICommandRouter>())
    for (const std::string& text : router->GetTemplates()) fCommand->addItem(EmberQ(text));
  (new QVBoxLayout(command))->addWidget(fCommand);
  general->layout()->addWidget(change);
  general->layout()->addWidget(command);
  static_cast<QVBoxLayout*>(general->layout())->addStretch(1);
  // The controls are tied to the rule's fields by name, so these texts have to match the names
  // under which the fields are declared.
  Link(fParameter, "Parameter");
  Link(fCondition, "ValueCondition");
  Link(fValue, "Value");
  Link(fCommand, "Command");
}

// ---------------------------------------------------------------- rule list

TEditEmberPlusCommandsForm::TEditEmberPlusCommandsForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseListConfigPageForm(iOwner, iInstance, false) {}

void TEditEmberPlusCommandsForm::SetCommands(const IEmberPlusCommandListPtr& iCommands) {
  std::vector<TListColumn> columns;
  const char* captions[] = {"Parameter", "?", "Value", "Command"};
  // Each column's function holds its own copy of c, which EmberRuleText uses to pick the field.
  for (int c = 0; c < 4; ++c)
    columns.push_back({c == 1 ? std::string("?") : Translate(captions[c]),
                       [c](const IInterfacePtr& iItem) { return EmberRuleText(iItem, c); }});
  SetList(std::dynamic_pointer_cast<IObservableList>(iCommands), std::move(columns));
  QHeaderView* header = TreeView()->header();
  header->show();
  // A parameter is a long path: it, the condition and the value are shown whole, the command takes the rest.
  for (int c = 0; c < 3; ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  header->setStretchLastSection(true);
}

// ---------------------------------------------------------------- consumers

TBaseEmberPlusConsumerRemoteConfigForm::TBaseEmberPlusConsumerRemoteConfigForm(QWidget* iOwner,
                                                                               IInstanceData& iInstance,
                                                                               IInterfacePtr iObject, void* iData)
    : TBaseTCPRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fClonedCommands(CreateInstanceObject<TEmberPlusCommandList>(iInstance, true)) {
  setWindowTitle(EmberText("Configure Ember+ Remote Control"));
  // The page is looked up by its translated caption, with the last page as fallback. The
  // comparison works only while both sides are translated in the same way.
  QWidget* connection = Pages()->widget(Pages()->count() - 1);
  for (int i = 0; i < Pages()->count(); ++i)
    if (Pages()->tabText(i) == EmberText("Connection")) connection = Pages()->widget(i);
  auto* extra = new QWidget(connection);
  auto* extraForm = new QFormLayout(extra);
  fKeepalive = new TNumberEdit(extra);
  extraForm->addRow(EmberText("Keepalive Interval:"), fKeepalive);
  auto* monitor = new QGroupBox(EmberText("Monitor"), connection);
  auto* monitorLayout = new QVBoxLayout(monitor);
  fEnableMonitor = new QCheckBox(EmberText("Enable Monitor"), monitor);
  fMonitorList = new QTableWidget(0, 2, monitor);
  fMonitorList->setHorizontalHeaderLabels({EmberText("Parameter"), EmberText("Value")});
  fMonitorList->horizontalHeader()->setStretchLastSection(true);
  fMonitorList->verticalHeader()->hide();
  fMonitorList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fMonitorList->setSelectionBehavior(QAbstractItemView::SelectRows);
  fMonitorList->setColumnWidth(0, 260);
  monitorLayout->addWidget(fEnableMonitor);
  monitorLayout->addWidget(fMonitorList, 1);
  // takeAt hands the layout item to the caller, hence the delete.
  if (auto* layout = qobject_cast<QVBoxLayout*>(connection->layout())) {
    // In place of the page's closing stretch: the monitor takes the room.
    if (layout->count() > 0 && layout->itemAt(layout->count() - 1)->spacerItem()) delete layout->takeAt(layout->count() - 1);
    layout->addWidget(extra);
    layout->addWidget(monitor, 1);
  }
  Link(fKeepalive, "KeepaliveInterval");

  QWidget* commands = EmberPage(Pages(), "Commands");
  fCommandsEditForm = new TEditEmberPlusCommandsForm(commands, iInstance);
  // The list edits the dialog's copies, so cancelling the dialog leaves the remote's rules as they
  // were.
  fCommandsEditForm->SetCommands(fClonedCommands);
  commands->layout()->addWidget(fCommandsEditForm);

  QWidget* treePage = EmberPage(Pages(), "Parameter Tree");
  fTree = new QTreeWidget(treePage);
  fTree->setHeaderLabels({EmberText("Parameter"), EmberText("Value")});
  fTree->setColumnWidth(0, 260);
  treePage->layout()->addWidget(fTree);
  connect(fTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* iItem, int) { AddRuleFromTree(iItem); });
  connect(fTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* iItem) { TreeItemExpanded(iItem); });
  connect(fMonitorList, &QTableWidget::cellDoubleClicked, this, [this](int iRow, int) { AddRuleFromMonitor(iRow); });
  // Unlike toggled, clicked is not emitted by setChecked. DoLoad and OwnMonitorFailed can
  // therefore set the box without starting or stopping a connection.
  connect(fEnableMonitor, &QCheckBox::clicked, this, [this](bool iOn) { MonitorClicked(iOn); });
}

TBaseEmberPlusConsumerRemoteConfigForm::~TBaseEmberPlusConsumerRemoteConfigForm() {
  // Counterpart of BeginObserve in DoLoad, which sets fSharedConsumer on the same path.
  if (fSharedConsumer && MessageQueue()) MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(Object()));
  // An exception that left a destructor would end the program, so errors while closing the
  // connection are dropped here.
  try {
    StopOwnMonitor();
  } catch (const std::exception&) {
  }
}

bool TBaseEmberPlusConsumerRemoteConfigForm::EditRule(const IEmberPlusCommandPtr& iRule) {
  // If fRuleEditor is set, it takes the place of the dialog and its answer is used directly.
  // Otherwise the rule's registered form is run modally; no adapter, no form or a cancelled dialog
  // all count as false, and the callers then add nothing.
  if (fRuleEditor) return fRuleEditor(iRule);
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), iRule);
  if (!adapter) return false;
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(this, Instance(), iRule, nullptr));
  return form && form->exec() == QDialog::Accepted;
}

void TBaseEmberPlusConsumerRemoteConfigForm::AddRule(const std::string& iParameter, const std::string& iValue) {
  // Adds the rule without opening the editor. Every monitor row with the same parameter and value
  // gets the check mark, since the same change may be listed several times.
  auto rule = CreateInstanceObject<TEmberPlusCommand>(Instance());
  rule->SetParameter(iParameter);
  rule->SetValue(iValue);
  fClonedCommands->Add(rule);
  for (size_t i = 0; i < fMonitorMessages.size(); ++i)
    if (fMonitorMessages[i].Parameter == iParameter && fMonitorMessages[i].Value == iValue) {
      fMonitorMessages[i].WasAdded = true;
      ShowMonitorRow(static_cast<int>(i));
    }
}

void TBaseEmberPlusConsumerRemoteConfigForm::AddRuleFromTree(QTreeWidgetItem* iItem) {
  if (!iItem || !iItem->data(0, EmberParameterRole).toBool()) return;  // nodes make no rule
  auto rule = CreateInstanceObject<TEmberPlusCommand>(Instance());
  rule->SetParameter(iItem->data(0, EmberPathRole).toString().toStdString());
  // The value shown at the moment of the double-click becomes the rule's value; the user can still
  // change it in the editor before the rule is added.
  rule->SetValue(iItem->text(1).toStdString());
  if (EditRule(rule)) fClonedCommands->Add(rule);
}

void TBaseEmberPlusConsumerRemoteConfigForm::AddRuleFromMonitor(int iRow) {
  // The row comes from the table and serves as index into fMonitorMessages; the two are kept the
  // same length and in the same order.
  if (iRow < 0 || iRow >= static_cast<int>(fMonitorMessages.size())) return;
  auto rule = CreateInstanceObject<TEmberPlusCommand>(Instance());
  rule->SetParameter(fMonitorMessages[static_cast<size_t>(iRow)].Parameter);
  rule->SetValue(fMonitorMessages[static_cast<size_t>(iRow)].Value);
  // The editor runs modally while changes go on arriving: the entry may
  // have moved up or left the monitor when it closes.
  const uint64_t entry = fMonitorDropped + static_cast<uint64_t>(iRow);
  if (!EditRule(rule)) return;
  fClonedCommands->Add(rule);
  // Entries are numbered across removals. Row 5 after 20 removals is entry 25; if 3 more go while
  // the editor is open, it is now in row 25 - 23 = 2. After 6 more, 25 < 26 shows that it is gone,
  // and the test also keeps the unsigned subtraction from wrapping.
  if (entry < fMonitorDropped) return;
  const size_t row = static_cast<size_t>(entry - fMonitorDropped);
  if (row >= fMonitorMessages.size()) return;
  fMonitorMessages[row].WasAdded = true;
  ShowMonitorRow(static_cast<int>(row));
}

void TBaseEmberPlusConsumerRemoteConfigForm::ShowMonitorRow(int iRow) {
  // The row must already exist in both the message queue and the table. setItem replaces and
  // deletes the previous cell, so the method also serves to refresh a row after WasAdded has
  // changed.
  const TEmberPlusMessage& message = fMonitorMessages[static_cast<size_t>(iRow)];
  auto* parameter = new QTableWidgetItem(EmberQ(message.Parameter));
  if (message.WasAdded) parameter->setIcon(EmberIcon("checkmark"));
  fMonitorList->setItem(iRow, 0, parameter);
  fMonitorList->setItem(iRow, 1, new QTableWidgetItem(EmberQ(message.Value)));
}

void TBaseEmberPlusConsumerRemoteConfigForm::AddMonitorEntry(const std::string& iParameter, const std::string& iValue) {
  // Trimming comes before adding, so the monitor holds at most 101 entries: with 101 present, one
  // goes and the new one is appended. Message and table row are removed together to keep their
  // indexes equal, and the count of removals lets AddRuleFromMonitor find its row again.
  while (fMonitorMessages.size() > 100) {
    fMonitorMessages.pop_front();
    ++fMonitorDropped;
    fMonitorList->removeRow(0);
  }
  fMonitorMessages.push_back({iParameter, iValue, false});
  const int row = fMonitorList->rowCount();
  fMonitorList->insertRow(row);
  ShowMonitorRow(row);
  fMonitorList->scrollToBottom();
}

// ---------------------------------------------------------------- the tree view

QTreeWidgetItem* TBaseEmberPlusConsumerRemoteConfigForm::AddTreeItem(QTreeWidgetItem* iParent,
                                                                     TGlowTreeElement& iElement) {
  // Created without a parent, because a parent passed here would append the item at the end; the
  // sorted position is found further down.
  auto* item = new QTreeWidgetItem();
  item->setText(0, EmberQ(iElement.fIdentifier));
  item->setData(0, EmberPathRole, EmberQ(iElement.fIdentifierPath));
  if (auto* parameter = dynamic_cast<TGlowTreeParameter*>(&iElement)) {
    item->setText(1, EmberQ(parameter->fValue.ToString()));
    item->setData(0, EmberParameterRole, true);
    item->setIcon(0, EmberIcon("settings"));
  } else {
    item->setIcon(0, EmberIcon("folder"));
    // The expand arrow is shown even while the node has no children. Without it the user could not
    // open the node, and opening is what asks for its contents.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  // Among its siblings in natural order of the identifiers.
  const int count = iParent ? iParent->childCount() : fTree->topLevelItemCount();
  // Stops at the first sibling that sorts after the new element: with "ch2" and "ch10" present,
  // "ch3" is inserted at index 1. Elements with equal identifiers keep their order of arrival.
  int at = 0;
  while (at < count) {
    QTreeWidgetItem* sibling = iParent ? iParent->child(at) : fTree->topLevelItem(at);
    if (EmberNaturalLess(iElement.fIdentifier, sibling->text(0).toStdString())) break;
    ++at;
  }
  if (iParent)
    iParent->insertChild(at, item);
  else
    fTree->insertTopLevelItem(at, item);
  // Two ways to find the item again: by element, for placing children under their parent, and by
  // path, for value changes that arrive as text.
  fTreeElementMap[&iElement] = item;
  fTreeItemsByPath[iElement.fIdentifierPath] = item;
  return item;
}

void TBaseEmberPlusConsumerRemoteConfigForm::ClearTreeView() {
  // Both maps hold pointers to items that clear() deletes, so they have to be emptied along with
  // the tree.
  fTreeElementMap.clear();
  fTreeItemsByPath.clear();
  fTree->clear();
}

void TBaseEmberPlusConsumerRemoteConfigForm::SetParameterText(const std::string& iIdentifierPath,
                                                              const std::string& iValue) {
  auto found = fTreeItemsByPath.find(iIdentifierPath);
  // A path without an item is ignored; its parameter may not have been shown yet.
  if (found != fTreeItemsByPath.end()) found->second->setText(1, EmberQ(iValue));
}

void TBaseEmberPlusConsumerRemoteConfigForm::RebuildTree() {
  // Cleared before the remote is checked, so that a remote without a consumer leaves an empty tree
  // and not an outdated one.
  ClearTreeView();
  auto remote = std::dynamic_pointer_cast<TBaseEmberPlusConsumerRemote>(Object());
  const auto consumer = remote ? remote->GetConsumer() : nullptr;
  if (!consumer) return;
  // A std::function, because the lambda calls itself for the levels below.
  const std::function<void(QTreeWidgetItem*, const TGlowTreeNode&)> fill = [&](QTreeWidgetItem* iParent,
                                                                               const TGlowTreeNode& iNode) {
    for (TGlowTreeElement* child : iNode.GetChildren()) {
      QTreeWidgetItem* item = AddTreeItem(iParent, *child);
      // The remote fetched the whole tree: nothing is left to ask for.
      item->setData(0, EmberAskedRole, true);
      if (auto* node = dynamic_cast<TGlowTreeNode*>(child)) fill(item, *node);
    }
  };
  // The lock is held for the whole walk, as it follows pointers into the consumer's tree. It has
  // to be released on an exception too, or the consumer would stay locked out of its own tree.
  TGlowTree& tree = consumer->LockTree();
  try {
    fill(nullptr, tree.Root());
  } catch (...) {
    consumer->UnlockTree();
    throw;
  }
  consumer->UnlockTree();
  fTree->expandToDepth(1);
}

void TBaseEmberPlusConsumerRemoteConfigForm::TreeItemExpanded(QTreeWidgetItem* iItem) {
  // Only the dialog's own connection fetches on demand; with the remote's consumer the whole tree
  // is already there. The mark is set before the request, so closing and reopening a node does not
  // ask again.
  if (fSharedConsumer || !fConfigConsumer || !iItem || iItem->data(0, EmberAskedRole).toBool()) return;
  iItem->setData(0, EmberAskedRole, true);
  TGlowTree& tree = fConfigConsumer->LockTree();
  TGlowTreeElement* element = nullptr;
  const bool found = tree.TryFindElementByIdentifierPath(iItem->data(0, EmberPathRole).toString().toStdString(), element);
  // The path is copied while the tree is locked, so the request can be made after the lock is
  // released.
  const TGlowPath path = found ? element->fPath : TGlowPath{};
  fConfigConsumer->UnlockTree();
  if (found && dynamic_cast<TGlowTreeNode*>(element)) fConfigConsumer->EnumeratePath(path);
}

// ---------------------------------------------------------------- the dialog's own connection

void TBaseEmberPlusConsumerRemoteConfigForm::PostToForm(std::function<void()> iCall) {
  // Called on the connection's threads. The number taken here ties the call to the current
  // connection: if that is generation 1, stopping makes it 2 and starting again 3, so a call
  // queued under 1 or during the stop no longer matches.
  const int generation = fMonitorGeneration;
  QMetaObject::invokeMethod(
      this,
      [this, generation, call = std::move(iCall)] {
        // Runs on the form's thread. As stopping and starting happen there too, the consumer
        // cannot disappear between this test and the call.
        if (generation == fMonitorGeneration && fConfigConsumer) call();
      },
      Qt::QueuedConnection);
}

void TBaseEmberPlusConsumerRemoteConfigForm::MonitorClicked(bool iOn) {
  if (fSharedConsumer) return;
  if (iOn)
    StartOwnMonitor();
  else
    StopOwnMonitor();
}

void TBaseEmberPlusConsumerRemoteConfigForm::StartOwnMonitor() {
  // At most one connection of its own: an earlier one is closed before the settings are read.
  StopOwnMonitor();
  bool number = false;
  const int port = PortEdit()->text().trimmed().toInt(&number);
  // toInt clears number for text that is not an integer, including an empty field. The failure
  // path also unchecks the box that the user has just clicked.
  if (!number || port < 0 || port > 65535) {
    OwnMonitorFailed(TranslateFmt("Invalid port: %s", {PortEdit()->text().toStdString()}));
    return;
  }
  ++fMonitorGeneration;
  fConfigConsumer = std::make_unique<TEmberPlusConsumer>();
  TEmberPlusConsumer* consumer = fConfigConsumer.get();
  // Level by level, as the user opens the tree.
  consumer->fDefaultEnumerateNode = false;
  consumer->fDefaultEnumerateMatrix = false;
  consumer->fOnSendBytes = [this](const std::string& iBytes) {
    // StopOwnMonitor destroys the client before the consumer, so the client is tested before each
    // write.
    if (fMonitorClient) fMonitorClient->Write(iBytes);
  };
  consumer->fOnElementReceived = [this](TGlowTreeElement* iElement, GlowFieldFlags, bool iIsNew) {
    OwnElementReceived(iElement, iIsNew);
  };
  consumer->fOnParameterReceived = [this](TGlowTreeParameter* iParameter, GlowFieldFlags iFields, bool iIsNew) {
    // The monitor lists changes only. A parameter seen for the first time enters the tree through
    // OwnElementReceived, and updates without the value flag concern other properties.
    if (iIsNew || !(iFields & GlowFieldFlag_Value)) return;
    const std::string value = iParameter->fValue.ToString();
    AddMonitorEntry(iParameter->fIdentifierPath, value);
    SetParameterText(iParameter->fIdentifierPath, value);
  };
  consumer->fOnDataReceivedException = [this](const std::string& iHandler, const std::exception& iError) {
    // An error raised in a handler is logged and the connection goes on; without a system log it
    // is dropped.
    if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, "Ember+ monitor: " + iHandler + ": " + iError.what());
  };

  // The connection's threads hand everything to the form's thread; the
  // consumer is fed there and its events run there.
  fMonitorClient = std::make_unique<TSimpleBufferedAsyncTCPClient>();
  fMonitorClient->SetThreadNamePostfix("EmberPlusMonitor");
  fMonitorClient->SetHost(HostEdit()->text().trimmed().toStdString());
  fMonitorClient->SetPort(port);
  // The bytes are captured by copy, since the queued call runs after this callback has returned.
  fMonitorClient->OnData = [this](const std::string& iBytes) {
    PostToForm([this, iBytes] { OwnDataReceived(iBytes); });
  };
  fMonitorClient->OnNewConnection = [this] { PostToForm([this] { OwnConnected(); }); };
  fMonitorClient->OnLog = [this](TTCPLogLevel iLevel, const std::string& iText) {
    // Only messages of level llError end the monitor; the others are ignored.
    if (iLevel == llError) PostToForm([this, iText] { OwnMonitorFailed(iText); });
  };
  // Locked so that the dialog goes on showing the address actually in use; StopOwnMonitor unlocks
  // both fields.
  HostEdit()->setReadOnly(true);
  PortEdit()->setReadOnly(true);
  // Last, because the connection's threads may call the handlers from here on.
  fMonitorClient->SetActive(true);
}

void TBaseEmberPlusConsumerRemoteConfigForm::StopOwnMonitor() {
  // Nothing of its own is running: the tree and the read-only state of the fields are left alone,
  // which matters when the dialog shows the remote's consumer.
  if (!fMonitorClient && !fConfigConsumer) return;
  // Raised before the client is closed, so calls that are already queued no longer match.
  ++fMonitorGeneration;
  if (fMonitorClient) {
    // The client goes first, so that no more data is delivered for a consumer that is about to be
    // destroyed.
    fMonitorClient->SetActive(false);
    fMonitorClient.reset();
  }
  fConfigConsumer.reset();
  ClearTreeView();
  HostEdit()->setReadOnly(false);
  PortEdit()->setReadOnly(false);
}

void TBaseEmberPlusConsumerRemoteConfigForm::OwnMonitorFailed(const std::string& iReason) {
  // Everything is closed before the message is shown, so a connection that keeps reporting errors
  // does not bring up one message after another.
  StopOwnMonitor();
  fEnableMonitor->setChecked(false);
  ShowFormMessage(iReason);
}

void TBaseEmberPlusConsumerRemoteConfigForm::OwnConnected() {
  // Each new connection starts from an empty tree. The view is cleared first, because its map is
  // keyed by addresses of elements in the consumer's tree. After that only the top level is
  // requested.
  ClearTreeView();
  fConfigConsumer->ClearTree();
  fConfigConsumer->EnumerateRoot();
}

void TBaseEmberPlusConsumerRemoteConfigForm::OwnDataReceived(const std::string& iBytes) {
  if (!iBytes.empty()) fConfigConsumer->DataReceived(iBytes);
}

void TBaseEmberPlusConsumerRemoteConfigForm::OwnElementReceived(TGlowTreeElement* iElement, bool iIsNew) {
  // Known elements only need a new value text; nodes have none, so nothing is done for them.
  if (!iIsNew) {
    if (auto* parameter = dynamic_cast<TGlowTreeParameter*>(iElement))
      SetParameterText(parameter->fIdentifierPath, parameter->fValue.ToString());
    return;
  }
  // Skips elements that already have an item, and the root, which has no parent and is not shown.
  if (fTreeElementMap.count(iElement) || !iElement->fParent) return;
  QTreeWidgetItem* parent = nullptr;
  if (iElement->fParent->fParent) {  // below a node other than the root
    auto found = fTreeElementMap.find(iElement->fParent);
    // Without an item for its parent the element has no place in the view.
    if (found == fTreeElementMap.end()) return;  // its parent is not shown
    parent = found->second;
  }
  AddTreeItem(parent, *iElement);
  if (parent) {
    // Its contents came because it was asked for.
    parent->setData(0, EmberAskedRole, true);
    // The asked mark has to be set before this: expanding emits itemExpanded, and TreeItemExpanded
    // would otherwise request the same node again.
    parent->setExpanded(true);
  }
}

// ---------------------------------------------------------------- loading and saving

void TBaseEmberPlusConsumerRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = Remote();
  if (!remote) return;
  // Emptied first, so that loading again does not double the rules.
  fClonedCommands->Clear();
  IEmberPlusCommandListPtr commands = remote->GetCommands();
  for (int i = 0; i < commands->GetCount(); ++i) fClonedCommands->Add(EmberCopyRule(Instance(), commands->GetItem(i)));
  auto base = std::dynamic_pointer_cast<TBaseEmberPlusConsumerRemote>(Object());
  // The remote has a consumer only while it is running; this decides between showing its data and
  // offering a connection of the dialog's own.
  fActiveAndEnabled = base && base->GetConsumer() != nullptr;
  if (fActiveAndEnabled) {
    // The running remote's connection is shown: its settings stay as they are.
    StopOwnMonitor();
    fSharedConsumer = true;
    HostEdit()->setReadOnly(true);
    PortEdit()->setReadOnly(true);
    fEnableMonitor->setChecked(true);
    // With the box disabled the user cannot open a second connection beside the remote's;
    // MonitorClicked refuses it as well.
    fEnableMonitor->setEnabled(false);
    RebuildTree();
    // From now on DoProcessMessage receives the remote's tree and value changes. The observation
    // is ended in the destructor.
    if (MessageQueue()) MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(Object()));
  }
}

void TBaseEmberPlusConsumerRemoteConfigForm::DoSave() {
  inherited::DoSave();
  if (auto remote = Remote()) {
    IEmberPlusCommandListPtr commands = remote->GetCommands();
    // The remote's list is replaced as a whole, so removed rules and a changed order carry over.
    // It gets fresh copies, and later edits in the dialog do not touch it.
    commands->Clear();
    for (int i = 0; i < fClonedCommands->GetCount(); ++i)
      commands->Add(EmberCopyRule(Instance(), fClonedCommands->GetItem(i)));
  }
}

void TBaseEmberPlusConsumerRemoteConfigForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  // With its own connection the dialog is fed by the consumer's events, so the messages are used
  // in shared mode only.
  if (!fSharedConsumer) return;
  if (iMessage.MessageType == MSG_EMBERPLUS_TREECHANGED) RebuildTree();
  // Data 0 is the parameter's path and data 1 its value as text; a message with fewer entries is
  // ignored.
  if (iMessage.MessageType == MSG_EMBERPLUS_PARAMETERCHANGED && iMessage.DataCount() >= 2) {
    AddMonitorEntry(iMessage.DataAt(0).AsString(), iMessage.DataAt(1).AsString());
    SetParameterText(iMessage.DataAt(0).AsString(), iMessage.DataAt(1).AsString());
  }
}

TLawoEmberPlusConsumerRemoteConfigForm::TLawoEmberPlusConsumerRemoteConfigForm(QWidget* iOwner,
                                                                               IInstanceData& iInstance,
                                                                               IInterfacePtr iObject, void* iData)
    : TBaseEmberPlusConsumerRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* connection = Pages()->widget(0);
  auto* product = new QWidget(connection);
  auto* productForm = new QFormLayout(product);
  fProduct = new QComboBox(product);
  fProduct->setEditable(true);
  fProduct->addItems({"Ruby", "SapphireCompact", "Crystal"});
  productForm->addRow(EmberText("Product ID:"), fProduct);
  if (auto* layout = qobject_cast<QVBoxLayout*>(connection->layout())) layout->insertWidget(1, product);

  ShowPlayersPage();
  auto* playerLayout = new QVBoxLayout(PlayerPanel());
  auto* assignment = new QGroupBox(EmberText("Assignment"), PlayerPanel());
  auto* assignmentForm = new QFormLayout(assignment);
  fSourceName = new QLineEdit(assignment);
  // Showing a longer stored name cuts the text in the field to eight characters. The fLoading test
  // below keeps that shortened text from being written back until the user edits it.
  fSourceName->setMaxLength(8);
  assignmentForm->addRow(EmberText("Source name:"), fSourceName);
  assignmentForm->addRow(new QLabel(EmberText("Leave empty to disable."), assignment));
  auto* options = new QGroupBox(EmberText("Options"), PlayerPanel());
  auto* optionsLayout = new QVBoxLayout(options);
  fPFL = new QCheckBox(EmberQ(TEnum<TLawoEmberPlusConsumerPlayerOption>::ToCaption(poPFL)), options);
  fUsePause = new QCheckBox(EmberQ(TEnum<TLawoEmberPlusConsumerPlayerOption>::ToCaption(poUsePause)), options);
  optionsLayout->addWidget(fPFL);
  optionsLayout->addWidget(fUsePause);
  playerLayout->addWidget(assignment);
  playerLayout->addWidget(options);
  playerLayout->addStretch(1);
  connect(fSourceName, &QLineEdit::textChanged, this, [this] {
    if (auto* player = SelectedPlayerConfig(); player && !fLoading) player->SourceName = fSourceName->text().toStdString();
  });
  // Each option has its own bit, numbered by its enum value: option 1 has the mask 1u << 1 = 2, so
  // switching it on turns 5 into 7 and switching it off gives 5 again. The other bits stay as they
  // are.
  const auto option = [this](QCheckBox* iBox, TLawoEmberPlusConsumerPlayerOption iOption) {
    connect(iBox, &QCheckBox::toggled, this, [this, iOption](bool iOn) {
      if (auto* player = SelectedPlayerConfig(); player && !fLoading) {
        if (iOn)
          player->Options |= 1u << iOption;
        else
          player->Options &= ~(1u << iOption);
      }
    });
  };
  option(fPFL, poPFL);
  option(fUsePause, poUsePause);
}

TLawoEmberPlusConsumerPlayerConfig* TLawoEmberPlusConsumerRemoteConfigForm::SelectedPlayerConfig() {
  // Indexes 0 to 32 for the playlist and 0 to 8 for the player are accepted. Otherwise the result
  // is null, and the callers then neither show nor change anything.
  if (SelectedPlaylist() < 0 || SelectedPlayer() < 0 || SelectedPlaylist() > 32 || SelectedPlayer() > 8) return nullptr;
  return &fConfigData.PlayerConfig[static_cast<size_t>(SelectedPlaylist())][static_cast<size_t>(SelectedPlayer())];
}

void TLawoEmberPlusConsumerRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  // The settings are edited in fConfigData, for all players at once, and reach the remote only in
  // DoSave.
  if (auto remote = std::dynamic_pointer_cast<ILawoEmberPlusConsumerRemote>(Object())) fConfigData = remote->GetConfigData();
  fProduct->setEditText(EmberQ(fConfigData.ProductID));
  // Fills the fields for the player that is selected already, as no tab change announces it.
  DoPlayerTabChange();
}

void TLawoEmberPlusConsumerRemoteConfigForm::DoPlayerTabChange() {
  const TLawoEmberPlusConsumerPlayerConfig* player = SelectedPlayerConfig();
  if (!player) return;
  // Setting the controls emits the same signals as typing does; the flag tells their handlers not
  // to store anything.
  fLoading = true;
  fSourceName->setText(EmberQ(player->SourceName));
  fPFL->setChecked(player->Has(poPFL));
  fUsePause->setChecked(player->Has(poUsePause));
  fLoading = false;
}

void TLawoEmberPlusConsumerRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // Only the product has to be collected here; the player fields wrote their changes into
  // fConfigData as they were made.
  fConfigData.ProductID = fProduct->currentText().toStdString();
  if (auto remote = std::dynamic_pointer_cast<ILawoEmberPlusConsumerRemote>(Object())) remote->SetConfigData(fConfigData);
}

// ---------------------------------------------------------------- provider

TEmberPlusProviderRemoteConfigForm::TEmberPlusProviderRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                       IInterfacePtr iObject, void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(EmberText("Configure Ember+ Provider"));
  QWidget* connection = EmberPage(Pages(), "Connection");
  auto* server = new QGroupBox(EmberText("Server"), connection);
  auto* serverForm = new QFormLayout(server);
  fBind = new QLineEdit(server);
  fPort = new TNumberEdit(server);
  serverForm->addRow(EmberText("Bind addresses:"), fBind);
  serverForm->addRow(EmberText("Port:"), fPort);
  auto* settings = new QGroupBox(EmberText("Settings"), connection);
  fReadOnly = new QCheckBox(EmberText("Read-only access"), settings);
  (new QVBoxLayout(settings))->addWidget(fReadOnly);
  connection->layout()->addWidget(server);
  connection->layout()->addWidget(settings);
  static_cast<QVBoxLayout*>(connection->layout())->addStretch(1);
  // The names have to match the remote's declared fields, such as "ReadOnly" in its DescribeClass.
  Link(fBind, "BindIP");
  Link(fPort, "Port");
  Link(fReadOnly, "ReadOnly");
}

void TEmberPlusGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  // EditRule depends on this entry: it finds the rule's form through the adapter and returns false
  // if there is none.
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TEmberPlusCommandConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TEmberPlusConsumerRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TLawoEmberPlusConsumerRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TEmberPlusProviderRemoteConfigForm>, 0);
}

}  // namespace skarvel
