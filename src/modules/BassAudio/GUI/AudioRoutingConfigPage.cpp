/*
 * Lets the user decide which audio device each playback and recording node uses, with one tree per
 * side, device dialogs that can test the highlighted device, and a file format for carrying
 * assignments elsewhere. Edits go to two working routings filled from the instance's own;
 * ApplySettings hands their assignments to the live routings and SaveSettings writes them to the
 * category "devices". A tree shows resolve results it has stored, so a change to a working routing
 * has to be followed by ReloadResolveResults, and UpdateActions then brings the toolbar in line.
 * The dialogs share one remembered test setting, and their derived classes start and stop the test
 * itself.
 */
#include "modules/BassAudio/GUI/AudioRoutingConfigPage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/IniFile.h"
#include "Classes/text/Tools.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Framework/Peakmeter.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "Instance/services/AudioRouting.h"
#include "Playlist/StreamPlaylistItem.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

namespace {

QString RoutingText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Column 0 of a row keeps the index of its record in the tree's fNodes under this role.
constexpr int kRoutingNodeRole = Qt::UserRole + 1;
constexpr const char* kAssignmentFilter = "Configuration files (*.ini)|*.ini";

// One value for the whole process, shared by the playback and the record dialog: a new dialog
// opens with the test box as the last finished one left it, off at first.
std::atomic<bool> gSelectDeviceTest{false};

// Writes an assignment as "name=value" lines under a section header.
void WriteAssignmentSection(std::ostream& oOut, const std::string& iSection, const IStringsPtr& iAssignment) {
  oOut << "[" << iSection << "]\n";
  // A null assignment still gets its section header, followed by no values.
  for (int i = 0; iAssignment && i < iAssignment->GetCount(); ++i)
    oOut << iAssignment->GetName(i) << "=" << iAssignment->GetValueFromIndex(i) << "\n";
  oOut << "\n";
}

// The reading side of WriteAssignmentSection: the pairs of one section go into a new list.
IStringsPtr AssignmentFromIni(const TIniFile& iFile, const std::string& iSection) {
  auto result = TStringsAdapter::Create();
  for (const auto& value : iFile.ReadSectionValues(iSection)) result->AddValueOrEmpty(value.Name, value.Value);
  return result;
}

}  // namespace

// ---------------------------------------------------------------- tree

TAudioRoutingTreeView::TAudioRoutingTreeView(QWidget* iOwner, IAudioRoutingPtr iRouting)
    : QTreeWidget(iOwner), fRouting(std::move(iRouting)) {
  setColumnCount(2);
  setHeaderLabels({RoutingText("Node"), RoutingText("Device")});
  header()->resizeSection(0, 250);
  header()->setStretchLastSection(true);
  setAlternatingRowColors(true);
  setUniformRowHeights(true);
  setRootIsDecorated(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // The marks of a group show only while it is closed.
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* iItem) { ShowItem(iItem); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* iItem) { ShowItem(iItem); });
  // Comes last because it fills rows, resolves them and formats them, which needs the columns in
  // place.
  ReloadTree();
}

// Finds a row's record by its stored index, or null for no item or an index past the end. Each row
// must have its index set: data that was never set reads as 0 and would pass for the first record.
const TAudioRoutingTreeNode* TAudioRoutingTreeView::NodeOf(const QTreeWidgetItem* iItem) const {
  if (!iItem) return nullptr;
  const qulonglong index = iItem->data(0, kRoutingNodeRole).toULongLong();
  return index < fNodes.size() ? fNodes[index].get() : nullptr;
}

// Builds the rows anew from the readable paths of the routing's nodes. Focus and closed groups are
// not kept: the old rows are deleted and everything ends up expanded.
void TAudioRoutingTreeView::ReloadTree() {
  TAudioRoutingNodeArray nodes = fRouting ? fRouting->GetNodes() : TAudioRoutingNodeArray{};
  // Rows are appended when their path segment first turns up, so this order also decides where a
  // group stands among its siblings: at the place of its first node.
  std::stable_sort(nodes.begin(), nodes.end(), [](const TAudioRoutingNode& a, const TAudioRoutingNode& b) {
    return a.Priority != b.Priority ? a.Priority < b.Priority : a.Sequence < b.Sequence;
  });
  setUpdatesEnabled(false);
  // The rows go before the records, as their stored indexes mean nothing once fNodes is empty.
  clear();
  fNodes.clear();
  for (const auto& node : nodes) {
    QTreeWidgetItem* parent = invisibleRootItem();
    std::string rest = node.ReadablePath;
    // Each turn takes one segment and goes one level down. For "Players\Player 1" the first cut is
    // at 7, giving the row "Players" with "Player 1" left over; the second turn finds no
    // separator, takes the remainder as the last segment and leaves the loop. A path without a
    // separator becomes a single top-level row.
    while (true) {
      const size_t cut = rest.find('\\');
      const std::string segment = rest.substr(0, cut);
      rest = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
      QTreeWidgetItem* child = nullptr;
      // Only the children of the current parent are compared, so nodes with a common beginning
      // share its rows while equal captions in different branches stay apart.
      for (int i = 0; i < parent->childCount() && !child; ++i) {
        const TAudioRoutingTreeNode* record = NodeOf(parent->child(i));
        if (record && record->Caption == segment) child = parent->child(i);
      }
      if (!child) {
        auto record = std::make_unique<TAudioRoutingTreeNode>();
        record->Caption = segment;
        child = new QTreeWidgetItem(parent);
        child->setText(0, QString::fromStdString(segment));
        // The index is taken before the record is appended, so it is exactly the place the record
        // gets in the next step.
        child->setData(0, kRoutingNodeRole, static_cast<qulonglong>(fNodes.size()));
        fNodes.push_back(std::move(record));
      }
      parent = child;
      if (cut == std::string::npos) break;
    }
    // The row of the last segment carries the node. It may have been made earlier as a group for
    // longer paths, so a routing node can have children too. If two nodes have the same path, the
    // later one in the sort order takes the row.
    auto* record = fNodes[parent->data(0, kRoutingNodeRole).toULongLong()].get();
    record->IsRoutingNode = true;
    record->Node = node;
  }
  expandAll();
  setUpdatesEnabled(true);
  // The new rows have no device text or marks until they are resolved.
  ReloadResolveResults();
}

// Resolves a row and everything below it, then adds its marks to those of the caller. The Has...
// flags of a record cover its whole subtree, while GoesOnAir speaks of the row's own node only. If
// one of two nodes in a group is invalid, the group and each row above it report HasInvalid as
// well.
void TAudioRoutingTreeView::ResolveItem(QTreeWidgetItem* iItem, bool& oInvalid, bool& oFuzzy, bool& oOnAir) {
  auto* record = const_cast<TAudioRoutingTreeNode*>(NodeOf(iItem));
  if (!record) return;
  record->HasInvalid = false;
  record->HasFuzzy = false;
  record->GoesOnAir = false;
  if (record->IsRoutingNode) {
    // fRouting needs no null check here: without a routing ReloadTree gets no nodes and makes no
    // rows.
    record->ResolveResult = fRouting->Resolve(record->Node.NodeID);
    record->HasInvalid = record->ResolveResult.IsInvalid;
    // A fuzzy match is marked only where it is the node's own. Nodes that merely inherit the
    // device stay unmarked.
    record->HasFuzzy = record->ResolveResult.DeviceLookupResult.Fuzzy && !record->ResolveResult.IsInherited;
    record->GoesOnAir = std::any_of(fOnAir.begin(), fOnAir.end(), [&](const TPreListenOnAir& iNode) {
      return iNode.Node.NodeID == record->Node.NodeID;
    });
  }
  // Starts from the row's own state; the children then add theirs through the references passed
  // below.
  record->HasOnAir = record->GoesOnAir;
  for (int i = 0; i < iItem->childCount(); ++i)
    ResolveItem(iItem->child(i), record->HasInvalid, record->HasFuzzy, record->HasOnAir);
  // Or-ing keeps what earlier siblings have already reported to the same parent.
  oInvalid = oInvalid || record->HasInvalid;
  oFuzzy = oFuzzy || record->HasFuzzy;
  oOnAir = oOnAir || record->HasOnAir;
  // Has to follow the children, because a closed group shows the marks collected from them.
  ShowItem(iItem);
}

// Has to run after each change of the routing's assignments; the rows themselves stay, only
// devices and marks are refreshed.
void TAudioRoutingTreeView::ReloadResolveResults() {
  // ResolveItem only ever sets these flags, so they have to be cleared before the walk.
  fHasInvalidNodes = false;
  fHasFuzzyNodes = false;
  fHasOnAir = false;
  // Must be up to date before the walk, as ResolveItem looks up each node in this list.
  fOnAir = fRouting ? FindPreListenOnAir(*fRouting) : std::vector<TPreListenOnAir>{};
  for (int i = 0; i < topLevelItemCount(); ++i)
    ResolveItem(topLevelItem(i), fHasInvalidNodes, fHasFuzzyNodes, fHasOnAir);
  viewport()->update();
}

// Formats the device column from the stored record without resolving again, which is why opening
// or closing a group can call it directly.
void TAudioRoutingTreeView::ShowItem(QTreeWidgetItem* iItem) {
  const TAudioRoutingTreeNode* record = NodeOf(iItem);
  if (!record) return;
  QFont font = this->font();
  // An open group leaves the marks to its visible children. A routing node shows them even when
  // open, including those of nodes below it.
  const bool marks = record->IsRoutingNode || !iItem->isExpanded() || iItem->childCount() == 0;
  if (record->IsRoutingNode) {
    QString device = QString::fromStdString(record->ResolveResult.DeviceLookupResult.DeviceCaption);
    // Pre-listen that falls back onto the listeners' device says so on its row.
    if (record->GoesOnAir) device += QStringLiteral("  ") + RoutingText("(pre-listen goes on air)");
    iItem->setText(1, device);
    // An inherited device is set in italics and in the placeholder colour, to tell it from one
    // assigned to the node itself.
    font.setItalic(record->ResolveResult.IsInherited);
    iItem->setForeground(1, record->ResolveResult.IsInherited ? palette().placeholderText() : palette().text());
  } else {
    iItem->setText(1, QString());
  }
  iItem->setFont(1, font);
  iItem->setToolTip(1, marks && record->HasOnAir
                           ? RoutingText("Pre-listen here plays on the device of an on-air output: the listeners "
                                         "hear it. Give it a device of its own.")
                           : QString());
  // Only the most serious mark gets the icon: invalid, then fuzzy, then on air. A row that is both
  // invalid and on air shows the first icon, but its tooltip still tells of the second. With no
  // mark the empty icon removes an earlier one.
  QIcon icon;
  if (marks && record->HasInvalid) icon = TSVGCache::Instance().GetSVG("icons8", "high-priority", false)->Icon(16);
  else if (marks && record->HasFuzzy) icon = TSVGCache::Instance().GetSVG("icons8", "error", false)->Icon(16);
  else if (marks && record->HasOnAir) icon = TSVGCache::Instance().GetSVG("timing", "warning", false)->Icon(16);
  iItem->setIcon(1, icon);
}

// False when no row is current or the current one is a mere group; oNode is then left as it was.
bool TAudioRoutingTreeView::GetFocusedRoutingNode(TAudioRoutingNode& oNode) const {
  const TAudioRoutingTreeNode* record = NodeOf(currentItem());
  if (!record || !record->IsRoutingNode) return false;
  oNode = record->Node;
  return true;
}

std::string TAudioRoutingTreeView::GetFocusedRoutingNodeID() const {
  TAudioRoutingNode node;
  return GetFocusedRoutingNode(node) ? node.NodeID : std::string();
}

QTreeWidgetItem* TAudioRoutingTreeView::FindRoutingNode(const std::string& iNodeID) const {
  // The iterator takes only a non-const tree, hence the cast; the search changes nothing.
  for (QTreeWidgetItemIterator it(const_cast<TAudioRoutingTreeView*>(this)); *it; ++it) {
    const TAudioRoutingTreeNode* record = NodeOf(*it);
    if (record && record->IsRoutingNode && record->Node.NodeID == iNodeID) return *it;
  }
  return nullptr;
}

// An ID that has no row leaves the current row as it is.
void TAudioRoutingTreeView::FocusRoutingNode(const std::string& iNodeID) {
  if (QTreeWidgetItem* item = FindRoutingNode(iNodeID)) setCurrentItem(item);
}

void TAudioRoutingTreeView::mouseDoubleClickEvent(QMouseEvent* iEvent) {
  QTreeWidgetItem* item = itemAt(iEvent->position().toPoint());
  const TAudioRoutingTreeNode* record = NodeOf(item);
  // Only the device column of a routing node opens the dialog. The base class is not called then,
  // so the same double click does not also open or close the row.
  if (record && record->IsRoutingNode && columnAt(iEvent->position().toPoint().x()) == 1) {
    // The page's handler works on the focused node, so the clicked row has to become current
    // before the signal goes out.
    setCurrentItem(item);
    emit SelectDevice();
    return;
  }
  QTreeWidget::mouseDoubleClickEvent(iEvent);
}

// ---------------------------------------------------------------- device dialogs

bool TBaseSelectAudioDeviceForm::TestEnabled() { return gSelectDeviceTest.load(); }
void TBaseSelectAudioDeviceForm::SetTestEnabled(bool iValue) { gSelectDeviceTest.store(iValue); }

// Lists the devices whose class is not blocked and sets up the controls. No test starts here:
// StartTest belongs to the derived class, which does not exist yet, so the first showEvent does
// it.
TBaseSelectAudioDeviceForm::TBaseSelectAudioDeviceForm(QWidget* iOwner, IInstanceData& iInstance,
                                                       const IAudioDeviceListPtr& iDevices,
                                                       const std::string& iSelectedDeviceID,
                                                       const std::vector<std::string>& iBlockClasses,
                                                       const std::string& iTestCaption)
    : QDialog(iOwner), fInstance(iInstance) {
  setWindowTitle(RoutingText("Select Audio Device"));
  if (iDevices) {
    // Covers only the walk over the list; the dialog afterwards works with the pointers it has
    // collected in fDevices.
    TReadScope read(*iDevices);
    for (int i = 0; i < iDevices->GetCount(); ++i) {
      IAudioDevicePtr device = iDevices->GetAudioDevice(i);
      if (!device) continue;
      const std::string deviceClass = device->GetDeviceClass();
      if (std::find(iBlockClasses.begin(), iBlockClasses.end(), deviceClass) == iBlockClasses.end())
        fDevices.push_back(device);
    }
  }
  std::stable_sort(fDevices.begin(), fDevices.end(), [](const IAudioDevicePtr& a, const IAudioDevicePtr& b) {
    if (a->GetSortOrder() != b->GetSortOrder()) return a->GetSortOrder() < b->GetSortOrder();
    return CompareTextNatural(a->GetDisplayName(), b->GetDisplayName()) < 0;
  });
  auto* layout = new QVBoxLayout(this);
  fList = new QListWidget(this);
  // Row 0 stands for no device, so the device at index i of fDevices is in row i + 1.
  // SelectedDevice relies on this shift, and on fDevices not being reordered after this point.
  fList->addItem(RoutingText("Not set (use default)"));
  for (const auto& device : fDevices) fList->addItem(QString::fromStdString(device->GetDisplayName()));
  // Stays the selection if the given ID is empty, or belongs to a device that is gone or blocked.
  fList->setCurrentRow(0);
  for (size_t i = 0; i < fDevices.size(); ++i)
    if (fDevices[i]->GetID() == iSelectedDeviceID) fList->setCurrentRow(static_cast<int>(i) + 1);
  layout->addWidget(fList, 1);
  fTest = new QCheckBox(RoutingText(iTestCaption), this);
  fTest->setChecked(TestEnabled());
  layout->addWidget(fTest);
  fExtraPanel = new QWidget(this);
  new QVBoxLayout(fExtraPanel);
  fExtraPanel->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fExtraPanel);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(RoutingText("Select"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(RoutingText("Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Connected only after the first selection and the check box are set, so that setting them does
  // not start a test.
  connect(fList, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
  connect(fList, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  connect(fTest, &QCheckBox::toggled, this, [this](bool iOn) { TestToggled(iOn); });
  resize(460, 380);
}

// Stops no test, since the derived part is already gone by now. Each derived destructor therefore
// has to call StopTest and FinishTest itself.
TBaseSelectAudioDeviceForm::~TBaseSelectAudioDeviceForm() = default;

// Remembers the check box for the next dialog, once per dialog. It reads fTest, so it must run
// while the child widgets still exist.
void TBaseSelectAudioDeviceForm::FinishTest() {
  if (fFinished) return;
  fFinished = true;
  SetTestEnabled(fTest->isChecked());
}

void TBaseSelectAudioDeviceForm::ShowDeviceError(const std::string& iText) { ShowConfigError(iText); }

IAudioDevicePtr TBaseSelectAudioDeviceForm::SelectedDevice() const {
  const int row = fList->currentRow();
  // Row 3 gives fDevices[2]. Both row 0 and -1, which Qt reports when nothing is current, give
  // null.
  return row > 0 && row <= static_cast<int>(fDevices.size()) ? fDevices[static_cast<size_t>(row - 1)] : nullptr;
}

// Empty for "Not set"; the page hands that on as the node's assignment.
std::string TBaseSelectAudioDeviceForm::GetSelectedID() const {
  IAudioDevicePtr device = SelectedDevice();
  return device ? device->GetID() : std::string();
}

void TBaseSelectAudioDeviceForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  // A window can get further show events, for example when it is restored; only the first may
  // start the test.
  if (fShown) return;
  fShown = true;
  if (fTest->isChecked()) TestSelected();
}

void TBaseSelectAudioDeviceForm::SelectionChanged() {
  if (!fTest->isChecked()) return;
  // Needed even though a new test follows: on row 0 TestSelected returns at once, and the former
  // device would go on being tested.
  StopTest();
  TestSelected();
}

void TBaseSelectAudioDeviceForm::TestToggled(bool iOn) {
  StopTest();
  if (iOn) TestSelected();
}

// A device that cannot be tested is said so; the dialog stays usable.
void TBaseSelectAudioDeviceForm::TestSelected() {
  IAudioDevicePtr device = SelectedDevice();
  if (!device) return;
  try {
    StartTest(device);
  } catch (const std::exception& e) {
    // Clears up a test that failed halfway, such as a record device already acquired whose level
    // info could not be had.
    StopTest();
    ShowDeviceError(TranslateFmt("Error opening device %s: %s", {device->GetID(), e.what()}));
  }
}

TSelectPlaybackDeviceForm::TSelectPlaybackDeviceForm(QWidget* iOwner, IInstanceData& iInstance,
                                                     const std::string& iSelectedDeviceID,
                                                     const std::vector<std::string>& iBlockClasses)
    : TBaseSelectAudioDeviceForm(iOwner, iInstance, iInstance.GetPlaybackDevices(), iSelectedDeviceID, iBlockClasses,
                                 "Play test tone on selected device") {
  fExtraPanel->hide();
}

TSelectPlaybackDeviceForm::~TSelectPlaybackDeviceForm() {
  StopTest();
  FinishTest();
}

void TSelectPlaybackDeviceForm::StartTest(const IAudioDevicePtr& iDevice) {
  fTestSource.reset();
  auto device = std::dynamic_pointer_cast<IPlaybackDevice>(iDevice);
  auto creators = Instance().GetService<IAudioCreators>();
  // Without a playback device or the service that creates sources there is simply no tone, and no
  // message either.
  if (!device || !creators) return;
  IAudioSinkPtr sink = device->Open();
  auto item = std::dynamic_pointer_cast<IStreamPlaylistItem>(Instance().GetFactory().CreateStreamPlaylistItem());
  if (item) item->SetURL("sine:1000");
  IAudioSourcePtr source = creators->CreateNetworkStreamAudioSource(item, "sine:1000", 0, 0, 0, 0);
  source->Attach(sink);
  source->Start();
  // Kept only once the source has started. If opening, attaching or starting throws, the member
  // stays empty and TestSelected reports the error.
  fTestSource = source;
}

void TSelectPlaybackDeviceForm::StopTest() {
  if (!fTestSource) return;
  // The member is emptied before Stop is called, so a further call finds nothing to stop, even if
  // this one throws.
  IAudioSourcePtr source = std::move(fTestSource);
  source->Stop();
}

TSelectRecordDeviceForm::TSelectRecordDeviceForm(QWidget* iOwner, IInstanceData& iInstance,
                                                 const std::string& iSelectedDeviceID,
                                                 const std::vector<std::string>& iBlockClasses)
    : TBaseSelectAudioDeviceForm(iOwner, iInstance, iInstance.GetRecordDevices(), iSelectedDeviceID, iBlockClasses,
                                 "Show input level of selected device") {
  fPeakmeter = new TPeakmeter(fExtraPanel, iInstance.GetConfig().get());
  fPeakmeter->SetOrientation(poHorizontal);
  fPeakmeter->setMinimumHeight(18);
  fExtraPanel->layout()->addWidget(fPeakmeter);
}

TSelectRecordDeviceForm::~TSelectRecordDeviceForm() {
  // The level meter is a child widget and is deleted only later, in the base destructors, so
  // StopTest can still use it here.
  StopTest();
  FinishTest();
}

void TSelectRecordDeviceForm::StartTest(const IAudioDevicePtr& iDevice) {
  auto device = std::dynamic_pointer_cast<IRecordDevice>(iDevice);
  if (!device) return;
  // Caught here and not passed on, so the message speaks of a record device and TestSelected does
  // not show a second one.
  try {
    device->Acquire();
  } catch (const std::exception& e) {
    fPeakmeter->SetLevelInfo(nullptr);
    ShowDeviceError(TranslateFmt("Error opening record device %s: %s", {device->GetID(), e.what()}));
    return;
  }
  // Set only after Acquire has succeeded, so that StopTest releases exactly what was acquired.
  fLastTestDevice = device;
  fPeakmeter->SetLevelInfo(device->GetLevelInfo());
}

void TSelectRecordDeviceForm::StopTest() {
  if (!fLastTestDevice) return;
  // The meter lets go of the device's level info before the device is released.
  fPeakmeter->SetLevelInfo(nullptr);
  IRecordDevicePtr device = std::move(fLastTestDevice);
  fLastTestDevice.reset();
  device->Release();
}

// ---------------------------------------------------------------- page

TAudioRoutingConfigPageForm::TAudioRoutingConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto* layout = new QVBoxLayout(MainPanel());
  auto* toolbar = new QToolBar(MainPanel());
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto icon = [](const char* iName) { return TSVGCache::Instance().GetSVG("icons8", iName, false)->Icon(16); };
  fLoad = toolbar->addAction(icon("opened-folder"), RoutingText("Load"), this, [this] { LoadFromFile(); });
  fSave = toolbar->addAction(icon("save"), RoutingText("Save"), this, [this] { SaveToFile(); });
  toolbar->addSeparator();
  fRepair = toolbar->addAction(icon("error"), RoutingText("Repair"), this, [this] { Repair(); });
  fSelect = toolbar->addAction(icon("speaker"), RoutingText("Select..."), this, [this] { SelectDevice(); });
  fSelect->setIconText(fSelect->text());  // a tool button would drop the dots
  layout->addWidget(toolbar);
  fTabs = new QTabWidget(MainPanel());
  layout->addWidget(fTabs, 1);
  // Index 0 is playback and 1 is recording, here as in fWorking and fTrees.
  for (int i = 0; i < 2; ++i) {
    fTabPages[i] = new QWidget(fTabs);
    new QVBoxLayout(fTabPages[i]);
    fTabs->addTab(fTabPages[i], RoutingText(i == 0 ? "Playback" : "Recording"));
  }
  connect(fTabs, &QTabWidget::currentChanged, this, [this] { UpdateActions(); });
  BuildRoutings();
}

TAudioRoutingConfigPageForm::~TAudioRoutingConfigPageForm() = default;

// Makes both working routings and their trees anew from the instance's routings. Edits on the page
// are lost by this, so a caller that wants to keep them has to take the assignments first and set
// them again afterwards.
void TAudioRoutingConfigPageForm::BuildRoutings() {
  IInstanceData& instance = Instance();
  auto playback = CreateInstanceObject<TPlaybackAudioRouting>(instance, instance.GetPlaybackDevices(), nullptr);
  playback->Assign(instance.GetPlaybackRouting());
  auto record = CreateInstanceObject<TRecordAudioRouting>(instance, instance.GetRecordDevices());
  record->Assign(instance.GetRecordRouting());
  fWorking[0] = playback;
  fWorking[1] = record;
  for (int i = 0; i < 2; ++i) {
    // The old tree holds its routing by a pointer of its own, so that routing lives on until the
    // tree is deleted, although fWorking already names the new one.
    delete fTrees[i];
    fTrees[i] = MakeTree(i);
  }
  UpdateActions();
}

TAudioRoutingTreeView* TAudioRoutingConfigPageForm::MakeTree(int iIndex) {
  auto* tree = new TAudioRoutingTreeView(fTabPages[iIndex], fWorking[iIndex]);
  fTabPages[iIndex]->layout()->addWidget(tree);
  // The tree has filled itself in its constructor, before these connections; BuildRoutings
  // therefore updates the actions itself at its end.
  connect(tree, &TAudioRoutingTreeView::SelectDevice, this, [this] { SelectDevice(); });
  connect(tree, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
  return tree;
}

TAudioRoutingTreeView* TAudioRoutingConfigPageForm::ActiveTree() const {
  // Qt reports -1 when there is no current tab; the clamp turns that into the playback tree.
  return fTrees[std::clamp(fTabs->currentIndex(), 0, 1)];
}

// Select needs a focused routing node, and a group row gives an empty ID. Repair needs at least
// one fuzzy node on the side that is showing.
void TAudioRoutingConfigPageForm::UpdateActions() {
  TAudioRoutingTreeView* tree = ActiveTree();
  if (!tree) return;
  fSelect->setEnabled(!tree->GetFocusedRoutingNodeID().empty());
  fRepair->setEnabled(tree->Routing()->GetFuzzyNodeCount() > 0);
}

void TAudioRoutingConfigPageForm::SelectDevice() {
  TAudioRoutingTreeView* tree = ActiveTree();
  TAudioRoutingNode node;
  if (!tree || !tree->GetFocusedRoutingNode(node) || node.NodeID.empty()) return;
  const TAudioRoutingResolveResult result = tree->Routing()->Resolve(node.NodeID);
  // An inherited device is not preselected: the dialog opens on "Not set", so confirming it
  // unchanged does not turn the inherited device into an assignment of the node's own.
  const std::string preselected = result.IsInherited ? std::string() : result.DeviceLookupResult.Device;
  std::unique_ptr<TBaseSelectAudioDeviceForm> dialog;
  if (tree == fTrees[0]) dialog = std::make_unique<TSelectPlaybackDeviceForm>(this, Instance(), preselected, node.BlockClasses);
  else dialog = std::make_unique<TSelectRecordDeviceForm>(this, Instance(), preselected, node.BlockClasses);
  // fRunDeviceDialog, when set, takes the place of the modal run and returns true for OK.
  const bool chosen = fRunDeviceDialog ? fRunDeviceDialog(*dialog) : dialog->exec() == QDialog::Accepted;
  const std::string id = dialog->GetSelectedID();
  // The choice has been read, so the dialog can go. Its destructor ends a running test, on Cancel
  // too, before the assignment changes.
  dialog.reset();
  if (!chosen) return;
  tree->Routing()->SetSingleAssignment(node.NodeID, id);
  tree->ReloadResolveResults();
  UpdateActions();
}

void TAudioRoutingConfigPageForm::Repair() {
  TAudioRoutingTreeView* tree = ActiveTree();
  if (!tree) return;
  // A copy, so the entries shown in the question are the ones written below, whatever the
  // assignments made in the loop do to the routing's own list.
  const auto fuzzy = tree->Routing()->GetFuzzyNodes();
  if (fuzzy.empty()) return;
  std::string lines;
  for (const auto& entry : fuzzy)
    lines += (lines.empty() ? "" : "\r") + entry.Node.ReadablePath + ": " +
             entry.ResolveResult.DeviceLookupResult.DeviceCaption;
  if (!ConfirmYesNo(Translate("Repair configuration by setting the following assignments?") + "\r\r" + lines, true))
    return;
  {
    TUpdateScope update(*tree->Routing());
    for (const auto& entry : fuzzy)
      tree->Routing()->SetSingleAssignment(entry.Node.NodeID, entry.ResolveResult.DeviceLookupResult.Device);
  }
  tree->ReloadResolveResults();
  UpdateActions();
}

// Changes the working routings only; the live ones follow with ApplySettings. Both sections are
// read from a file loaded beforehand, so an exception while loading leaves the page as it was.
void TAudioRoutingConfigPageForm::LoadAssignmentFile(const std::string& iFileName) {
  TIniFile file;
  file.LoadFromFile(iFileName);
  fWorking[0]->SetAssignment(AssignmentFromIni(file, "Playback"));
  fWorking[1]->SetAssignment(AssignmentFromIni(file, "Recording"));
  for (auto* tree : fTrees) tree->ReloadResolveResults();
  UpdateActions();
}

// Both sections are put together in memory first, and the file is touched only by the single write
// at the end.
void TAudioRoutingConfigPageForm::SaveAssignmentFile(const std::string& iFileName) {
  std::ostringstream text;
  WriteAssignmentSection(text, "Playback", fWorking[0]->GetAssignment());
  WriteAssignmentSection(text, "Recording", fWorking[1]->GetAssignment());
  SaveBytesToFileAtomic(iFileName, text.str());
}

void TAudioRoutingConfigPageForm::LoadFromFile() {
  TFileDialogRequest request;
  request.Filter = kAssignmentFilter;
  request.DefaultExtension = "ini";
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (answer.Accepted && !answer.Files.empty()) LoadAssignmentFile(answer.Files.front());
}

void TAudioRoutingConfigPageForm::SaveToFile() {
  TFileDialogRequest request;
  request.Save = true;
  request.Filter = kAssignmentFilter;
  request.DefaultExtension = "ini";
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (answer.Accepted && !answer.Files.empty()) SaveAssignmentFile(answer.Files.front());
}

// Hands over the assignments alone; the live routings keep their own nodes. A side the instance
// has no routing for is left out.
void TAudioRoutingConfigPageForm::ApplySettings() {
  inherited::ApplySettings();
  if (auto live = Instance().GetPlaybackRouting()) live->SetAssignment(fWorking[0]->GetAssignment());
  if (auto live = Instance().GetRecordRouting()) live->SetAssignment(fWorking[1]->GetAssignment());
}

void TAudioRoutingConfigPageForm::SaveSettings() {
  inherited::SaveSettings();
  // The sections have the same names as in the files of SaveAssignmentFile. Without a
  // configuration no assignment is written, but the device lists still save their history.
  if (IConfigurationPtr config = Instance().GetConfig()) {
    config->WriteSectionValues("devices", "Playback", fWorking[0]->GetAssignment());
    config->WriteSectionValues("devices", "Recording", fWorking[1]->GetAssignment());
  }
  if (auto devices = Instance().GetPlaybackDevices()) devices->SaveHistory();
  if (auto devices = Instance().GetRecordDevices()) devices->SaveHistory();
}

void TAudioRoutingConfigPageForm::RoutingNodesChanged() {
  inherited::RoutingNodesChanged();
  // Taken before BuildRoutings replaces the working routings with ones filled from the instance,
  // which would drop what the user has changed but not applied.
  const IStringsPtr playback = fWorking[0]->GetAssignment();
  const IStringsPtr record = fWorking[1]->GetAssignment();
  BuildRoutings();
  fWorking[0]->SetAssignment(playback);
  fWorking[1]->SetAssignment(record);
  // The new trees were resolved against the instance's assignments while being built, so they have
  // to be resolved again with those of the page.
  for (auto* tree : fTrees) tree->ReloadResolveResults();
  UpdateActions();
}

}  // namespace skarvel
