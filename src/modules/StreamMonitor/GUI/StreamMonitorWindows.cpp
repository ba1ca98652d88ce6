#include "modules/StreamMonitor/GUI/StreamMonitorWindows.h"

#include <algorithm>

#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/Actions.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

QString MonitorText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

IStreamMonitorModulePtr FindStreamMonitor(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  return modules ? std::dynamic_pointer_cast<IStreamMonitorModule>(modules->Find(IStreamMonitorModule::IID, false))
                 : nullptr;
}

}  // namespace

std::string MonitoredStreamCaption(IMonitoredStream& iStream) {
  const std::string description = iStream.GetDescription();
  return description.empty() ? iStream.GetURL() : description + " (" + iStream.GetURL() + ")";
}

// ---------------------------------------------------------------- stream dialog

TMonitoredStreamConfigForm::TMonitoredStreamConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                       void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* pages = new QTabWidget(MainPanel());
  layout->addWidget(pages);
  auto* general = new QWidget(pages);
  auto* generalLayout = new QVBoxLayout(general);
  auto* urlGroup = new QGroupBox(MonitorText("Stream URL"), general);
  fURL = new QLineEdit(urlGroup);
  (new QVBoxLayout(urlGroup))->addWidget(fURL);
  auto* settings = new QGroupBox(MonitorText("Settings"), general);
  auto* rows = new QFormLayout(settings);
  fDescription = new QLineEdit(settings);
  // A spin box takes only numbers: a letter typed leaves it where it was.
  fPriority = new QSpinBox(settings);
  fPriority->setRange(1, 100);
  fCheckInterval = new QSpinBox(settings);
  fCheckInterval->setRange(1, 60);
  auto* note = new QLabel(MonitorText("If more than one stream is available, only the one with the lowest priority value "
                                      "will go on air. If two or more streams with the same priority are available, all "
                                      "of them will go on air."),
                          settings);
  note->setWordWrap(true);
  rows->addRow(MonitorText("Description:"), fDescription);
  rows->addRow(MonitorText("Priority:"), fPriority);
  rows->addRow(note);
  rows->addRow(MonitorText("Check interval (seconds):"), fCheckInterval);
  generalLayout->addWidget(urlGroup);
  generalLayout->addWidget(settings);
  generalLayout->addStretch(1);
  pages->addTab(general, MonitorText("General"));
  Link(fURL, "URL");
  Link(fDescription, "Description");
  Link(fPriority, "Priority");
  Link(fCheckInterval, "CheckInterval");
}

void TMonitoredStreamConfigForm::AfterLoad() {
  inherited::AfterLoad();
  setWindowTitle(MonitorText("Configure Stream"));
}

// ---------------------------------------------------------------- list view

TMonitoredStreamListTreeView::TMonitoredStreamListTreeView(QWidget* iParent, IInstanceData& iInstance, bool iRuntime)
    : QTreeWidget(iParent), fRuntime(iRuntime) {
  setRootIsDecorated(false);
  QStringList captions{MonitorText("Stream"), MonitorText("Priority")};
  if (iRuntime) captions << MonitorText("State");
  setColumnCount(captions.size());
  setHeaderLabels(captions);
  setColumnWidth(colStream, 150);
  setColumnWidth(colPriority, 64);
  if (iRuntime) setColumnWidth(colState, 120);
  header()->setSortIndicatorShown(false);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(colStream, QHeaderView::Stretch);
  fQueue = std::make_unique<TVCLMessageQueue>(iInstance, QtMessageLoop(), "TMonitoredStreamListTreeView", false);
  fQueue->SetOnMessage([this](const TMessageRec&) { Reload(); });
}

TMonitoredStreamListTreeView::~TMonitoredStreamListTreeView() {
  if (fList) fQueue->EndObserve(fList);
}

void TMonitoredStreamListTreeView::SetList(IMonitoredStreamListPtr iList) {
  if (fList) fQueue->EndObserve(fList);
  fList = std::move(iList);
  if (fList) fQueue->BeginObserve(fList);
  Reload();
}

void TMonitoredStreamListTreeView::Reload() {
  const int current = currentIndex().row();
  clear();
  const int count = fList ? fList->GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    IMonitoredStreamPtr stream = fList->GetItem(i);
    if (!stream) continue;
    auto* row = new QTreeWidgetItem(this);
    row->setText(colStream, QString::fromStdString(MonitoredStreamCaption(*stream)));
    row->setText(colPriority, QString::number(stream->GetPriority()));
    const TMonitoredStreamState state = stream->GetState();
    if (fRuntime) row->setText(colState, QString::fromStdString(TEnum<TMonitoredStreamState>::ToKey(state)));
    QColor background;
    if (state == mssAvailable) background = QColor(46, 204, 113);
    else if (state == mssOnAir) background = QColor(231, 76, 60);
    if (background.isValid())
      for (int c = 0; c < columnCount(); ++c) row->setBackground(c, background);
  }
  if (current >= 0 && current < topLevelItemCount()) setCurrentItem(topLevelItem(current));
  // A column of fixed width still shows whole captions.
  if (header()->sectionResizeMode(colStream) != QHeaderView::Stretch)
    setColumnWidth(colStream, std::max(100, sizeHintForColumn(colStream) + 8));
}

// ---------------------------------------------------------------- page

TStreamMonitorConfigPageForm::TStreamMonitorConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime), fModule(FindStreamMonitor(iInstance)) {
  QLayout* layout = this->layout() ? this->layout() : new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages);
  fStreams = new TBaseListConfigPageForm(fPages, iInstance, iRuntime);
  std::vector<TListColumn> columns{
      {Translate("Stream"),
       [](const IInterfacePtr& iItem) {
         auto stream = std::dynamic_pointer_cast<IMonitoredStream>(iItem);
         return stream ? MonitoredStreamCaption(*stream) : std::string();
       }},
      {Translate("Priority"), [](const IInterfacePtr& iItem) {
         auto stream = std::dynamic_pointer_cast<IMonitoredStream>(iItem);
         return stream ? std::to_string(stream->GetPriority()) : std::string();
       }}};
  if (iRuntime)
    columns.push_back({Translate("State"), [](const IInterfacePtr& iItem) {
                         auto stream = std::dynamic_pointer_cast<IMonitoredStream>(iItem);
                         return stream ? TEnum<TMonitoredStreamState>::ToKey(stream->GetState()) : std::string();
                       }});
  if (fModule) fStreams->SetList(fModule->GetStreams(), columns);
  fPages->addTab(fStreams, MonitorText("Streams"));

  auto* actions = new QWidget(fPages);
  auto* actionsLayout = new QVBoxLayout(actions);
  fActionKinds = new QTabBar(actions);
  fActionKinds->addTab(MonitorText("When on air"));
  fActionKinds->addTab(MonitorText("When off air"));
  fActions = new QListWidget(actions);
  actionsLayout->addWidget(fActionKinds);
  actionsLayout->addWidget(fActions, 1);
  connect(fActionKinds, &QTabBar::currentChanged, this, [this] { ShowActions(); });
  fPages->addTab(actions, MonitorText("Actions"));
  ShowActions();
}

void TStreamMonitorConfigPageForm::ShowActions() {
  fActions->clear();
  if (!fModule) return;
  IActionListPtr list =
      fModule->GetActionList(fActionKinds->currentIndex() == 1 ? smalOffAir : smalOnAir);
  const int count = list ? list->GetCount() : 0;
  for (int i = 0; i < count; ++i)
    if (auto action = std::dynamic_pointer_cast<IAction>(list->GetItem(i)))
      fActions->addItem(QString::fromStdString(action->GetCaption()));
}

void TStreamMonitorConfigPageForm::ApplySettings() {
  // The page edits the module's own list: the changes work at once.
}

void TStreamMonitorConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  if (!config || !fModule) return;
  config->WriteMultiSectionValues("StreamMonitor", "Stream", fModule->GetStreams()->GetConfig());
  // A failed file reaches the control panel's saving, which tells the user.
  for (TStreamMonitorActionList type : {smalOnAir, smalOffAir})
    if (IActionListPtr list = fModule->GetActionList(type))
      SaveStandardActionList(Instance(), "StreamMonitor" + TEnum<TStreamMonitorActionList>::ToKey(type), list);
}

// ---------------------------------------------------------------- status window

TStreamMonitorToolWindowForm::TStreamMonitorToolWindowForm(IInstanceData& iInstance) : TBaseToolWindowForm(iInstance) {
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fView = new TMonitoredStreamListTreeView(MainPanel(), iInstance, true);
  fView->header()->setSectionResizeMode(TMonitoredStreamListTreeView::colStream, QHeaderView::Interactive);
  fView->setColumnWidth(TMonitoredStreamListTreeView::colStream, 100);
  layout->addWidget(fView);
  connect(fView, &QTreeWidget::itemDoubleClicked, this, [this] { RunControlPanel(IStreamMonitorConfigPage::IID); });
  if (IStreamMonitorModulePtr module = FindStreamMonitor(iInstance)) fView->SetList(module->GetStreams());
}

}  // namespace skarvel
