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

#include "GUI/Translate.h"

namespace skarvel {

namespace {

// A copy of a rule, made without the factory.
std::shared_ptr<TEmberPlusCommand> EmberCopyRule(IInstanceData& iInstance, const IEmberPlusCommandPtr& iRule) {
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
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei, j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i, ++j;
  }
  return a.size() - i < b.size() - j;
}

void EmberFillTree(QTreeWidgetItem* iParent, QTreeWidget* iTree, const TGlowTreeNode& iNode) {
  std::vector<TGlowTreeElement*> children = iNode.GetChildren();
  std::sort(children.begin(), children.end(),
            [](TGlowTreeElement* a, TGlowTreeElement* b) { return EmberNaturalLess(a->fIdentifier, b->fIdentifier); });
  for (TGlowTreeElement* child : children) {
    auto* item = iParent ? new QTreeWidgetItem(iParent) : new QTreeWidgetItem(iTree);
    item->setText(0, EmberQ(child->fIdentifier));
    item->setData(0, Qt::UserRole, EmberQ(child->fIdentifierPath));
    if (auto* parameter = dynamic_cast<TGlowTreeParameter*>(child)) {
      item->setText(1, EmberQ(parameter->fValue.ToString()));
      item->setData(1, Qt::UserRole, true);
    }
    if (auto* node = dynamic_cast<TGlowTreeNode*>(child)) EmberFillTree(item, iTree, *node);
  }
}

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
  for (int c = dcEquals; c <= dcAny; ++c)
    fCondition->addItem(EmberQ(TEnum<TDataCondition>::ToCaption(static_cast<TDataCondition>(c))));
  fValue = new QLineEdit(change);
  changeForm->addRow(EmberText("Parameter:"), fParameter);
  changeForm->addRow(EmberText("Value Condition:"), fCondition);
  changeForm->addRow(EmberText("Value:"), fValue);
  auto* command = new QGroupBox(EmberText("Command"), general);
  fCommand = new QComboBox(command);
  fCommand->setEditable(true);
  if (auto router = iInstance.GetService<ICommandRouter>())
    for (const std::string& text : router->GetTemplates()) fCommand->addItem(EmberQ(text));
  (new QVBoxLayout(command))->addWidget(fCommand);
  general->layout()->addWidget(change);
  general->layout()->addWidget(command);
  static_cast<QVBoxLayout*>(general->layout())->addStretch(1);
  Link(fParameter, "Parameter");
  Link(fCondition, "ValueCondition");
  Link(fValue, "Value");
  Link(fCommand, "Command");
}

// ---------------------------------------------------------------- consumers

TBaseEmberPlusConsumerRemoteConfigForm::TBaseEmberPlusConsumerRemoteConfigForm(QWidget* iOwner,
                                                                               IInstanceData& iInstance,
                                                                               IInterfacePtr iObject, void* iData)
    : TBaseTCPRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fClonedCommands(CreateInstanceObject<TEmberPlusCommandList>(iInstance, true)) {
  setWindowTitle(EmberText("Configure Ember+ Remote Control"));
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
  fMonitorList->setColumnWidth(0, 260);
  monitorLayout->addWidget(fEnableMonitor);
  monitorLayout->addWidget(fMonitorList, 1);
  if (auto* layout = qobject_cast<QVBoxLayout*>(connection->layout())) {
    // In place of the page's closing stretch: the monitor takes the room.
    if (layout->count() > 0 && layout->itemAt(layout->count() - 1)->spacerItem()) delete layout->takeAt(layout->count() - 1);
    layout->addWidget(extra);
    layout->addWidget(monitor, 1);
  }
  Link(fKeepalive, "KeepaliveInterval");

  QWidget* commands = EmberPage(Pages(), "Commands");
  fCommands = new QTableWidget(0, 4, commands);
  fCommands->setHorizontalHeaderLabels({EmberText("Parameter"), "?", EmberText("Value"), EmberText("Command")});
  fCommands->setColumnWidth(0, 128);
  fCommands->setColumnWidth(1, 32);
  fCommands->setColumnWidth(2, 64);
  fCommands->horizontalHeader()->setStretchLastSection(true);
  fCommands->verticalHeader()->hide();
  fCommands->setEditTriggers(QAbstractItemView::NoEditTriggers);
  commands->layout()->addWidget(fCommands);
  connect(fCommands, &QTableWidget::cellDoubleClicked, this, [this](int iRow, int) {
    if (iRow >= 0 && iRow < fClonedCommands->GetCount()) EditRule(fClonedCommands->GetItem(iRow));
    ShowCommands();
  });

  QWidget* treePage = EmberPage(Pages(), "Parameter Tree");
  fTree = new QTreeWidget(treePage);
  fTree->setHeaderLabels({EmberText("Parameter"), EmberText("Value")});
  fTree->setColumnWidth(0, 260);
  treePage->layout()->addWidget(fTree);
  connect(fTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* iItem, int) {
    if (!iItem || !iItem->data(1, Qt::UserRole).toBool()) return;  // nodes make no rule
    auto rule = CreateInstanceObject<TEmberPlusCommand>(Instance());
    rule->SetParameter(iItem->data(0, Qt::UserRole).toString().toStdString());
    rule->SetValue(iItem->text(1).toStdString());
    if (EditRule(rule)) {
      fClonedCommands->Add(rule);
      ShowCommands();
    }
  });
  connect(fMonitorList, &QTableWidget::cellDoubleClicked, this, [this](int iRow, int) {
    if (iRow < 0 || iRow >= static_cast<int>(fMonitorMessages.size())) return;
    TEmberPlusMessage& message = fMonitorMessages[static_cast<size_t>(iRow)];
    auto rule = CreateInstanceObject<TEmberPlusCommand>(Instance());
    rule->SetParameter(message.Parameter);
    rule->SetValue(message.Value);
    if (EditRule(rule)) {
      fClonedCommands->Add(rule);
      message.WasAdded = true;
      fMonitorList->item(iRow, 0)->setText(EmberQ("\xE2\x9C\x93 " + message.Parameter));
      ShowCommands();
    }
  });
}

bool TBaseEmberPlusConsumerRemoteConfigForm::EditRule(const IEmberPlusCommandPtr& iRule) {
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), iRule);
  if (!adapter) return false;
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(this, Instance(), iRule, nullptr));
  return form && form->exec() == QDialog::Accepted;
}

void TBaseEmberPlusConsumerRemoteConfigForm::AddRule(const std::string& iParameter, const std::string& iValue) {
  auto rule = CreateInstanceObject<TEmberPlusCommand>(Instance());
  rule->SetParameter(iParameter);
  rule->SetValue(iValue);
  fClonedCommands->Add(rule);
  for (TEmberPlusMessage& message : fMonitorMessages)
    if (message.Parameter == iParameter && message.Value == iValue) message.WasAdded = true;
  ShowCommands();
}

void TBaseEmberPlusConsumerRemoteConfigForm::ShowCommands() {
  fCommands->setRowCount(fClonedCommands->GetCount());
  for (int i = 0; i < fClonedCommands->GetCount(); ++i) {
    IEmberPlusCommandPtr rule = fClonedCommands->GetItem(i);
    fCommands->setItem(i, 0, new QTableWidgetItem(EmberQ(rule->GetParameter())));
    fCommands->setItem(i, 1, new QTableWidgetItem(EmberQ(TEnum<TDataCondition>::ToCaption(rule->GetValueCondition()))));
    fCommands->setItem(i, 2, new QTableWidgetItem(EmberQ(rule->GetValue())));
    fCommands->setItem(i, 3, new QTableWidgetItem(EmberQ(rule->GetCommand())));
  }
}

void TBaseEmberPlusConsumerRemoteConfigForm::AddMonitorEntry(const std::string& iParameter, const std::string& iValue) {
  while (fMonitorMessages.size() > 100) {
    fMonitorMessages.pop_front();
    fMonitorList->removeRow(0);
  }
  fMonitorMessages.push_back({iParameter, iValue, false});
  const int row = fMonitorList->rowCount();
  fMonitorList->insertRow(row);
  fMonitorList->setItem(row, 0, new QTableWidgetItem(EmberQ(iParameter)));
  fMonitorList->setItem(row, 1, new QTableWidgetItem(EmberQ(iValue)));
}

void TBaseEmberPlusConsumerRemoteConfigForm::RebuildTree() {
  fTree->clear();
  auto remote = std::dynamic_pointer_cast<TBaseEmberPlusConsumerRemote>(Object());
  const auto consumer = remote ? remote->GetConsumer() : nullptr;
  if (!consumer) return;
  TGlowTree& tree = consumer->LockTree();
  try {
    EmberFillTree(nullptr, fTree, tree.Root());
  } catch (...) {
    consumer->UnlockTree();
    throw;
  }
  consumer->UnlockTree();
  fTree->expandToDepth(1);
}

void TBaseEmberPlusConsumerRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = Remote();
  if (!remote) return;
  fClonedCommands->Clear();
  IEmberPlusCommandListPtr commands = remote->GetCommands();
  for (int i = 0; i < commands->GetCount(); ++i) fClonedCommands->Add(EmberCopyRule(Instance(), commands->GetItem(i)));
  ShowCommands();
  auto base = std::dynamic_pointer_cast<TBaseEmberPlusConsumerRemote>(Object());
  fActiveAndEnabled = base && base->GetConsumer() != nullptr;
  if (fActiveAndEnabled) {
    // The running remote's connection is shown: its settings stay as they are.
    HostEdit()->setReadOnly(true);
    PortEdit()->setReadOnly(true);
    fEnableMonitor->setChecked(true);
    fEnableMonitor->setEnabled(false);
    RebuildTree();
    if (MessageQueue()) MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(Object()));
  }
}

void TBaseEmberPlusConsumerRemoteConfigForm::DoSave() {
  inherited::DoSave();
  if (auto remote = Remote()) {
    IEmberPlusCommandListPtr commands = remote->GetCommands();
    commands->Clear();
    for (int i = 0; i < fClonedCommands->GetCount(); ++i)
      commands->Add(EmberCopyRule(Instance(), fClonedCommands->GetItem(i)));
  }
}

void TBaseEmberPlusConsumerRemoteConfigForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  if (iMessage.MessageType == MSG_EMBERPLUS_TREECHANGED) RebuildTree();
  if (iMessage.MessageType == MSG_EMBERPLUS_PARAMETERCHANGED && iMessage.DataCount() >= 2)
    AddMonitorEntry(iMessage.DataAt(0).AsString(), iMessage.DataAt(1).AsString());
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
  if (SelectedPlaylist() < 0 || SelectedPlayer() < 0 || SelectedPlaylist() > 32 || SelectedPlayer() > 8) return nullptr;
  return &fConfigData.PlayerConfig[static_cast<size_t>(SelectedPlaylist())][static_cast<size_t>(SelectedPlayer())];
}

void TLawoEmberPlusConsumerRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  if (auto remote = std::dynamic_pointer_cast<ILawoEmberPlusConsumerRemote>(Object())) fConfigData = remote->GetConfigData();
  fProduct->setEditText(EmberQ(fConfigData.ProductID));
  DoPlayerTabChange();
}

void TLawoEmberPlusConsumerRemoteConfigForm::DoPlayerTabChange() {
  const TLawoEmberPlusConsumerPlayerConfig* player = SelectedPlayerConfig();
  if (!player) return;
  fLoading = true;
  fSourceName->setText(EmberQ(player->SourceName));
  fPFL->setChecked(player->Has(poPFL));
  fUsePause->setChecked(player->Has(poUsePause));
  fLoading = false;
}

void TLawoEmberPlusConsumerRemoteConfigForm::DoSave() {
  inherited::DoSave();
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
  Link(fBind, "BindIP");
  Link(fPort, "Port");
  Link(fReadOnly, "ReadOnly");
}

void TEmberPlusGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TEmberPlusCommandConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TEmberPlusConsumerRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TLawoEmberPlusConsumerRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TEmberPlusProviderRemoteConfigForm>, 0);
}

}  // namespace skarvel
