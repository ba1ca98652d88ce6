#include "GUI/Templates/DBManageTemplatesForm.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLocale>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/DBPermissions.h"
#include "DB/DBTemplate.h"
#include "DB/DBTemplateMusic.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WindowPlacement.h"
#include "GUI/Templates/DBMusicTemplateEditForms.h"
#include "GUI/Templates/DBTemplateEditForms.h"

namespace skarvel {

namespace {

// Where the window keeps what it was left with: its place, the template
// list's width and the kind shown last.
constexpr const char* cSettingsSection = "DBTemplates";
constexpr int cTemplatesWidth = 200;

const char* const cWeekdayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

void ShowManagerError(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiError, {mrOK}, mrOK});
}

QIcon SwatchIcon(int iIndex) {
  {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(1, 1, 14, 14), 2, 2);
    painter.setBrush(DBTemplateSwatchColor(iIndex));
    painter.drawRoundedRect(QRectF(2, 2, 12, 12), 2, 2);
    painter.end();
    return QIcon(pixmap);
  }
}

// The week's grid, which knows how wide a column's names are drawn.
class TWeekGrid : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;
  int NeededWidth(int iColumn) const { return sizeHintForColumn(iColumn); }
};

int HexByte(const std::string& iHex, int iByte) {
  return std::stoi(iHex.substr(static_cast<size_t>(iByte) * 2, 2), nullptr, 16);
}

}  // namespace

QIcon DBTemplateSwatchIcon(int iIndex) { return SwatchIcon(iIndex); }

std::string DBTemplateKindName(TDBTemplateKind iKind) {
  static const char* const cKeys[] = {"Hour", "Music", "Transitions"};
  return cKeys[iKind];
}

std::string DBTemplateKindCaption(TDBTemplateKind iKind) {
  static const char* const cCaptions[] = {"Hour Templates", "Music Templates", "Transition Templates"};
  return Translate(cCaptions[iKind]);
}

std::string DBTemplateKindPath(TDBTemplateKind iKind) { return "/templates/" + LowerCaseASCII(DBTemplateKindName(iKind)); }

QColor DBTemplateSwatchColor(int iIndex) {
  const std::string digest = StringToMD5Hex(std::to_string(iIndex));
  return QColor(HexByte(digest, 13), HexByte(digest, 14), HexByte(digest, 15));
}

QDate DBDateToQDate(TDateTime iDate) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(iDate))); }

TDateTime QDateToDBDate(const QDate& iDate) { return static_cast<double>(QDate(1899, 12, 30).daysTo(iDate)); }

int TDBAdminManageTemplatesForm::TemplateToColorIndex(TDBTemplateKind iKind, const IPersistentObjectPtr& iTemplate) {
  const std::string digest = StringToMD5Hex(DBTemplateKindName(iKind) + "-" + iTemplate->FindString("ID", ""));
  return HexByte(digest, 0) % DBTemplateSwatchCount;
}

// ------------------------------------------------------------ the window

TDBAdminManageTemplatesForm::TDBAdminManageTemplatesForm(QWidget* iOwner, const std::string& iStation,
                                                         std::shared_ptr<TDBAccess> iDatabase,
                                                         IInstanceData& iInstance)
    : QDialog(iOwner), fInstance(iInstance), fStation(iStation), fDatabase(std::move(iDatabase)) {
  setWindowTitle(DBText("Manage Templates"));
  fUserLevel = fDatabase->GetDBPermissions()->GetUserLevel();
  auto* layout = new QVBoxLayout(this);

  fKindTabs = new QTabBar(this);
  for (int kind = tkHour; kind <= tkTransitions; ++kind) {
    const auto templateKind = static_cast<TDBTemplateKind>(kind);
    fKindTabs->addTab(QString::fromStdString(DBTemplateKindCaption(templateKind)));
    try {
      fKindTabs->setTabIcon(
          kind, TSVGCache::Instance().GetSVG("templatekind", LowerCaseASCII(DBTemplateKindName(templateKind)), false)->Icon(16));
    } catch (const std::exception&) {
      // the tab goes without its icon
    }
  }
  layout->addWidget(fKindTabs);

  auto* splitter = new QSplitter(this);
  fSplitter = splitter;
  layout->addWidget(splitter, 1);

  // The templates of the kind, with their commands.
  auto* left = new QWidget(splitter);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  fTemplateList = new QTreeWidget(left);
  fTemplateList->setHeaderHidden(true);
  fTemplateList->setRootIsDecorated(false);
  leftLayout->addWidget(fTemplateList, 1);
  auto* buttons = new QHBoxLayout;
  fNew = new QPushButton(DBText("New"), left);
  fCopy = new QPushButton(DBText("Copy"), left);
  fEdit = new QPushButton(DBText("Edit"), left);
  fDelete = new QPushButton(DBText("Delete"), left);
  for (QPushButton* button : {fNew, fCopy, fEdit, fDelete}) buttons->addWidget(button);
  leftLayout->addLayout(buttons);
  auto* conditionButtons = new QHBoxLayout;
  fConditions = new QPushButton(DBText("Conditions..."), left);
  fConditions->setCheckable(true);
  fEditSeason = new QPushButton(DBText("Edit Season..."), left);
  conditionButtons->addWidget(fConditions);
  conditionButtons->addWidget(fEditSeason);
  leftLayout->addLayout(conditionButtons);
  connect(fNew, &QPushButton::clicked, this, [this] { NewTemplate(); });
  connect(fCopy, &QPushButton::clicked, this, [this] { CopyTemplate(); });
  connect(fEdit, &QPushButton::clicked, this, [this] { EditTemplate(); });
  connect(fDelete, &QPushButton::clicked, this, [this] { DeleteTemplate(); });
  connect(fConditions, &QPushButton::toggled, this, [this](bool iOn) { SetConditionsVisible(iOn); });
  connect(fEditSeason, &QPushButton::clicked, this, [this] { EditSeason(); });
  connect(fTemplateList, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
  connect(fTemplateList, &QTreeWidget::itemDoubleClicked, this, [this] { EditTemplate(); });

  // The conditions: groups of one condition stand alone, the others under a collapsed parent.
  fConditionList = new QTreeWidget(splitter);
  fConditionList->setHeaderHidden(true);
  fConditionNodes.assign(DBAssignmentConditionCount, nullptr);
  const auto& groups = DBEnumDescription<TDBTemplateAssignmentConditionGroup>();
  const auto& conditions = DBEnumDescription<TDBTemplateAssignmentCondition>();
  const int firstOfGroup[] = {tacDefault,  tacSeason1,  tacEvenWeekNumber, tacWeekday1, tacWeek1of2,
                              tacWeek1of3, tacWeek1of4, tacWeek1of5,       tacWeek1of6, tacSpecial, tacSpecial + 1};
  for (int group = 0; group < groups.Count(); ++group) {
    const int first = firstOfGroup[group], last = firstOfGroup[group + 1] - 1;
    QTreeWidgetItem* parent = nullptr;
    if (last > first) {
      parent = new QTreeWidgetItem(fConditionList, {QString::fromStdString(Translate(groups.Caption(group)))});
      parent->setFlags(Qt::ItemIsEnabled);
    }
    for (int condition = first; condition <= last; ++condition) {
      auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(fConditionList);
      node->setData(0, Qt::UserRole, condition);
      fConditionNodes[condition] = node;
    }
  }
  (void)conditions;
  connect(fConditionList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* iNode) {
    if (iNode && iNode->data(0, Qt::UserRole).isValid())
      SetCondition(static_cast<TDBTemplateAssignmentCondition>(iNode->data(0, Qt::UserRole).toInt()));
  });
  connect(fConditionList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* iNode) {
    if (iNode && iNode->data(0, Qt::UserRole).isValid() && fCondition >= tacSeason1 && fCondition <= tacSeason8)
      EditSeason();
  });

  // The assignment grid under the sub-playlist tabs.
  auto* right = new QWidget(splitter);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  fSubPlaylistTabs = new QTabBar(right);
  rightLayout->addWidget(fSubPlaylistTabs);
  fGrid = new TWeekGrid(24, 7, right);
  fGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  fGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  fGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  fGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  fGrid->verticalHeader()->setDefaultSectionSize(22);
  fGrid->setCornerButtonEnabled(false);
  rightLayout->addWidget(fGrid, 1);
  splitter->addWidget(left);
  splitter->addWidget(fConditionList);
  splitter->addWidget(right);
  splitter->setStretchFactor(2, 1);
  splitter->setSizes({cTemplatesWidth, 180, 960});
  fConditionList->hide();

  fGridMenu = new QMenu(this);
  connect(fGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& iAt) { fGridMenu->popup(fGrid->viewport()->mapToGlobal(iAt)); });
  connect(fGrid, &QTableWidget::cellClicked, this, [this](int iHour, int iColumn) {
    const std::string id = CellTemplate(WeekdayOfColumn(iColumn), iHour);
    if (fTemplateNodes.count(id)) FocusTemplate(id);
  });
  connect(fGrid, &QTableWidget::cellDoubleClicked, this, [this](int iHour, int iColumn) {
    if (!CellTemplate(WeekdayOfColumn(iColumn), iHour).empty()) EditTemplate();
  });

  AddDBDialogButtons(*this, *layout);
  if (auto* box = findChild<QDialogButtonBox*>()) {
    disconnect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::accepted, this, [this] { OkClicked(); });
  }

  // What the window reads at opening: sub-playlists, seasons, the week's
  // first day, then every kind's tables.
  TDBSubPlaylistInfoArray subPlaylists = fDatabase->GetSubPlaylists();
  for (const auto& sub : subPlaylists) fSubPlaylistTabs->addTab(QString::fromStdString(sub.Name));
  if (subPlaylists.empty()) fSubPlaylistTabs->addTab(DBText("Main"));
  fSubPlaylistCount = fSubPlaylistTabs->count();
  fSubPlaylistTabs->setVisible(fSubPlaylistCount > 1);
  LoadDBSeasonConfigs(fDatabase->GetAllStationConfigValues(fStation), fSeasons);
  fFirstDayOfWeek = std::clamp(fDatabase->GetFirstDayOfWeek(), 1, 7);
  for (int column = 0; column < 7; ++column)
    fGrid->setHorizontalHeaderItem(column, new QTableWidgetItem(DBText(cWeekdayNames[WeekdayOfColumn(column) - 1])));
  for (int hour = 0; hour < 24; ++hour)
    fGrid->setVerticalHeaderItem(hour, new QTableWidgetItem(QString::number(hour)));
  for (int kind = tkHour; kind <= tkTransitions; ++kind) {
    TKindInfo& info = fInfo[kind];
    info.Assignment.assign(fSubPlaylistCount, TAssignmentArray{});
    info.AssignmentChanged.assign(fSubPlaylistCount, false);
    for (int sub = 0; sub < fSubPlaylistCount; ++sub)
      if (auto rows = Request("GET", DBTemplateKindPath(static_cast<TDBTemplateKind>(kind)) + "/assignment/" +
                                         std::to_string(sub)))
        LoadDBTemplateAssignments(rows->AsArray(), info.Assignment[sub]);
  }
  RedrawConditions();
  fConditionList->setCurrentItem(fConditionNodes[tacDefault]);

  connect(fKindTabs, &QTabBar::currentChanged, this,
          [this](int iIndex) { SetKind(static_cast<TDBTemplateKind>(std::clamp(iIndex, 0, 2))); });
  connect(fSubPlaylistTabs, &QTabBar::currentChanged, this, [this](int iIndex) { SetSubPlaylist(iIndex); });
  // The kind shown last; an unknown key shows hour templates.
  TDBTemplateKind shown = tkHour;
  if (IConfigurationPtr config = fInstance.GetConfig()) {
    const std::string key = config->ReadString("preferences", cSettingsSection, "TemplateKind", "Hour");
    for (int kind = tkHour; kind <= tkTransitions; ++kind)
      if (DBTemplateKindName(static_cast<TDBTemplateKind>(kind)) == key) shown = static_cast<TDBTemplateKind>(kind);
  }
  SetKind(shown);
  resize(1320, 720);
}

void TDBAdminManageTemplatesForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  if (!fFirstShow) return;
  fFirstShow = false;
  try {
    if (IConfigurationPtr config = fInstance.GetConfig()) {
      TQtFormPlacement placement(*this);
      RestoreFormPosition(*config, cSettingsSection, placement);
      const int width = config->ReadInteger("preferences", cSettingsSection, "TemplatesWidth", cTemplatesWidth);
      QList<int> sizes = fSplitter->sizes();
      if (width > 0 && !sizes.isEmpty()) {
        const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
        sizes[0] = width;
        // The grid takes what the list gives up or gets.
        sizes.back() = std::max(0, total - std::accumulate(sizes.begin(), sizes.end() - 1, 0));
        fSplitter->setSizes(sizes);
      }
    }
  } catch (const std::exception&) {
    // the window keeps its default place and widths
  }
}

void TDBAdminManageTemplatesForm::done(int iResult) {
  try {
    if (IConfigurationPtr config = fInstance.GetConfig()) {
      const QList<int> sizes = fSplitter->sizes();
      if (!sizes.isEmpty() && sizes[0] > 0)
        config->WriteInteger("preferences", cSettingsSection, "TemplatesWidth", sizes[0]);
      config->WriteString("preferences", cSettingsSection, "TemplateKind", DBTemplateKindName(fKind));
      TQtFormPlacement placement(*this);
      SaveFormPosition(*config, cSettingsSection, placement);
    }
  } catch (const std::exception&) {
    // only the settings are lost; the answer stands
  }
  QDialog::done(iResult);
}

TDBAdminManageTemplatesForm::~TDBAdminManageTemplatesForm() = default;

IPersistentStoragePtr TDBAdminManageTemplatesForm::Request(const std::string& iMethod, const std::string& iPath,
                                                           const IPersistentStoragePtr& iBody) {
  return fDatabase->ProcessRequestForStation(iMethod, iPath, fStation, nullptr, iBody);
}

bool TDBAdminManageTemplatesForm::Guarded(const std::function<void()>& iTask) {
  try {
    iTask();
    return true;
  } catch (const std::exception& e) {
    ShowManagerError(e.what());
    return false;
  }
}

void TDBAdminManageTemplatesForm::SetKind(TDBTemplateKind iKind) {
  fKind = iKind;
  if (fKindTabs->currentIndex() != iKind) {
    const QSignalBlocker block(fKindTabs);
    fKindTabs->setCurrentIndex(iKind);
  }
  Guarded([this] { LoadTemplateList(); });
  RebuildMenu();
  RedrawGrid();
  UpdateActions();
}

void TDBAdminManageTemplatesForm::SetSubPlaylist(int iIndex) {
  if (iIndex < 0 || iIndex >= fSubPlaylistCount) return;
  fSubPlaylist = iIndex;
  if (fSubPlaylistTabs->currentIndex() != iIndex) {
    const QSignalBlocker block(fSubPlaylistTabs);
    fSubPlaylistTabs->setCurrentIndex(iIndex);
  }
  RedrawGrid();
}

void TDBAdminManageTemplatesForm::SetCondition(TDBTemplateAssignmentCondition iCondition) {
  fCondition = iCondition;
  if (fConditionList->currentItem() != fConditionNodes[iCondition]) {
    const QSignalBlocker block(fConditionList);
    fConditionList->setCurrentItem(fConditionNodes[iCondition]);
  }
  RedrawGrid();
  UpdateActions();
}

void TDBAdminManageTemplatesForm::LoadTemplateList() {
  fTemplateNodes.clear();
  fTemplateList->clear();
  auto answer = Request("GET", DBTemplateKindPath(fKind) + "/items");
  if (!answer) return;
  for (const auto& element : *answer->AsArray()) {
    IPersistentObjectPtr entry = element->AsObject();
    const std::string id = entry->FindString("ID", "");
    auto* node = new QTreeWidgetItem(fTemplateList, {QString::fromStdString(entry->FindString("Name", ""))});
    node->setIcon(0, SwatchIcon(TemplateToColorIndex(fKind, entry)));
    node->setData(0, Qt::UserRole, QString::fromStdString(id));
    fTemplateNodes[id] = node;
  }
}

std::vector<std::pair<std::string, std::string>> TDBAdminManageTemplatesForm::ListedTemplates() const {
  std::vector<std::pair<std::string, std::string>> result;
  for (int i = 0; i < fTemplateList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = fTemplateList->topLevelItem(i);
    result.emplace_back(node->data(0, Qt::UserRole).toString().toStdString(), node->text(0).toStdString());
  }
  return result;
}

void TDBAdminManageTemplatesForm::RebuildMenu() {
  // Below manager the assignment is only looked at (and exported).
  const bool manager = fUserLevel >= dbulManager;
  fGridMenu->clear();
  fGridMenu->addAction(DBText("Select Template..."), this, [this] { SelectTemplateForSelection(); })->setEnabled(manager);
  fGridMenu->addAction(DBText("Clear"), this, [this] { AssignToSelection(""); })->setEnabled(manager);
  fGridMenu->addSeparator();
  QAction* import = fGridMenu->addAction(DBText("Import from file..."), this, [this] {
    const QString file =
        QFileDialog::getOpenFileName(this, DBText("Import from file..."), {}, DBText("XML file (*.xml);;All files (*)"));
    if (!file.isEmpty()) ImportAssignments(file.toStdString());
  });
  import->setEnabled(manager);
  fGridMenu->addAction(DBText("Export to file..."), this, [this] {
    QString file = QFileDialog::getSaveFileName(this, DBText("Export to file..."), {}, DBText("XML File (*.xml)"));
    if (file.isEmpty()) return;
    if (!file.endsWith(".xml", Qt::CaseInsensitive)) file += ".xml";
    ExportAssignments(file.toStdString());
  });
  fGridMenu->addSeparator();
  for (const auto& [id, name] : ListedTemplates()) {
    QAction* entry = fGridMenu->addAction(SwatchIcon(TemplateToColorIndex(fKind, CreatePersistentObject()->SetString("ID", id))),
                                          QString::fromStdString(name));
    connect(entry, &QAction::triggered, this, [this, id = id] { AssignToSelection(id); });
    entry->setEnabled(manager);
  }
}

int TDBAdminManageTemplatesForm::WeekdayOfColumn(int iColumn) const {
  const int weekday = (iColumn + fFirstDayOfWeek) % 7;
  return weekday == 0 ? 7 : weekday;
}

int TDBAdminManageTemplatesForm::ColumnOfWeekday(int iWeekday) const { return (iWeekday - fFirstDayOfWeek + 7) % 7; }

const TAssignmentArray& TDBAdminManageTemplatesForm::Assignment(TDBTemplateKind iKind, int iSubPlaylist) const {
  return fInfo[iKind].Assignment.at(iSubPlaylist);
}

bool TDBAdminManageTemplatesForm::AssignmentChanged(TDBTemplateKind iKind, int iSubPlaylist) const {
  return fInfo[iKind].AssignmentChanged.at(iSubPlaylist);
}

std::string TDBAdminManageTemplatesForm::CellTemplate(int iWeekday, int iHour) const {
  return Assignment(fKind, fSubPlaylist)[fCondition][iWeekday - 1][iHour];
}

QString TDBAdminManageTemplatesForm::CellText(int iColumn, int iHour) const {
  const QTableWidgetItem* cell = fGrid->item(iHour, iColumn);
  return cell ? cell->text() : QString();
}

void TDBAdminManageTemplatesForm::RedrawGrid() {
  for (int column = 0; column < 7; ++column)
    for (int hour = 0; hour < 24; ++hour) {
      const std::string id = CellTemplate(WeekdayOfColumn(column), hour);
      auto* cell = new QTableWidgetItem;
      if (!id.empty()) {
        auto found = fTemplateNodes.find(id);
        if (found == fTemplateNodes.end()) {
          cell->setText("?");
        } else {
          cell->setText(found->second->text(0));
          cell->setIcon(found->second->icon(0));
        }
      }
      fGrid->setItem(hour, column, cell);
    }
  // The day columns share the width, but none gets narrower than its
  // widest name: a grid too narrow for them scrolls instead of cutting names.
  int widest = 40;
  for (int column = 0; column < 7; ++column)
    widest = std::max(widest, static_cast<TWeekGrid*>(fGrid)->NeededWidth(column));
  fGrid->horizontalHeader()->setMinimumSectionSize(widest);
}

std::string TDBAdminManageTemplatesForm::ConditionCaption(TDBTemplateAssignmentCondition iCondition) const {
  if (iCondition >= tacSeason1 && iCondition <= tacSeason8 && !fSeasons[iCondition - tacSeason1].Name.empty())
    return fSeasons[iCondition - tacSeason1].Name;
  return Translate(DBEnumCaption(iCondition));
}

void TDBAdminManageTemplatesForm::RedrawConditions() {
  for (int condition = 0; condition < DBAssignmentConditionCount; ++condition)
    fConditionNodes[condition]->setText(
        0, QString::fromStdString(ConditionCaption(static_cast<TDBTemplateAssignmentCondition>(condition))));
}

void TDBAdminManageTemplatesForm::UpdateActions() {
  const bool focused = fTemplateList->currentItem() != nullptr;
  const bool manager = fUserLevel >= dbulManager;
  fNew->setEnabled(manager);
  fCopy->setEnabled(focused && manager);
  fDelete->setEnabled(focused && manager);
  fEdit->setEnabled(focused);
  fEditSeason->setVisible(fConditionList->isVisible());
  fEditSeason->setEnabled(fCondition >= tacSeason1 && fCondition <= tacSeason8);
}

void TDBAdminManageTemplatesForm::SetConditionsVisible(bool iValue) {
  fConditionList->setVisible(iValue);
  if (fConditions->isChecked() != iValue) {
    const QSignalBlocker block(fConditions);
    fConditions->setChecked(iValue);
  }
  UpdateActions();
}

bool TDBAdminManageTemplatesForm::FocusTemplate(const std::string& iID) {
  auto found = fTemplateNodes.find(iID);
  if (found == fTemplateNodes.end()) return false;
  fTemplateList->clearSelection();
  fTemplateList->setCurrentItem(found->second);
  fTemplateList->scrollToItem(found->second);
  return true;
}

std::string TDBAdminManageTemplatesForm::FocusedTemplateID() const {
  const QTreeWidgetItem* node = fTemplateList->currentItem();
  return node ? node->data(0, Qt::UserRole).toString().toStdString() : std::string();
}

// ------------------------------------------------------------ templates

bool TDBAdminManageTemplatesForm::RunEditor(bool iIsNew, const IPersistentObjectPtr& iObject) {
  const std::string id = iIsNew || !iObject ? std::string() : iObject->FindString("ID", "");
  // Each editor stores on its OK and stays open when the database refuses.
  auto store = [this, id](const ISerializablePtr& iTemplate) {
    IPersistentObjectPtr body = iTemplate->Save();
    body->DeleteValue("ID");
    if (id.empty())
      Request("POST", DBTemplateKindPath(fKind) + "/items", body);
    else
      Request("PUT", DBTemplateKindPath(fKind) + "/items/" + id, body);
  };
  if (fKind == tkMusic) {
    auto music = CreateInstanceObject<TDBMusicTemplate>(fInstance);
    if (iObject)
      music->Load(iObject);
    else
      music->SetName(Translate("New music template"));
    TDBAdminMusicTemplateEditForm editor(this, iIsNew, music, fDatabase, fInstance);
    editor.SetOnStore([store](const IDBMusicTemplatePtr& iTemplate) {
      store(std::dynamic_pointer_cast<ISerializable>(iTemplate));
    });
    return RunDBDialog(editor) == QDialog::Accepted;
  }
  if (fKind == tkTransitions) {
    auto transitions = CreateInstanceObject<TDBTransitionTemplate>(fInstance);
    if (iObject)
      transitions->Load(iObject);
    else
      transitions->SetName(Translate("New transition template"));
    TDBAdminTransitionTemplateEditForm editor(this, iIsNew, transitions, fDatabase, fInstance);
    editor.SetOnStore([store](const IDBTransitionTemplatePtr& iTemplate) {
      store(std::dynamic_pointer_cast<ISerializable>(iTemplate));
    });
    return RunDBDialog(editor) == QDialog::Accepted;
  }
  auto hour = CreateInstanceObject<TDBTemplate>(fInstance);
  if (iObject)
    hour->Load(iObject);
  else {
    hour->SetName(Translate("New template"));
    for (const char* kind : {"StartOfHour", "EndOfHour"})
      for (const auto& c : fInstance.GetFactory().GetClasses(IDBTemplateItem::IID))
        if (c->GetClassID() == kind) hour->Add(c->CreateInstance(fInstance));
  }
  TDBAdminTemplateEditForm editor(this, iIsNew, hour, fStation, fDatabase, fInstance);
  editor.SetOnStore([store](const IDBTemplatePtr& iTemplate) { store(std::dynamic_pointer_cast<ISerializable>(iTemplate)); });
  return RunDBDialog(editor) == QDialog::Accepted;
}

bool TDBAdminManageTemplatesForm::NewTemplate() {
  bool done = false;
  if (fUserLevel < dbulManager || !Guarded([&] { done = RunEditor(true, nullptr); }) || !done) return false;
  SetKind(fKind);
  return true;
}

bool TDBAdminManageTemplatesForm::CopyTemplate() {
  const std::string id = FocusedTemplateID();
  if (id.empty() || fUserLevel < dbulManager) return false;
  IPersistentObjectPtr object;
  if (!Guarded([&] { object = Request("GET", DBTemplateKindPath(fKind) + "/items/" + id)->AsObject(); })) return false;
  object->DeleteValue("ID");
  object->SetString("Name", object->FindString("Name", "") + " " + Translate("(Copy)"));
  bool done = false;
  if (!Guarded([&] { done = RunEditor(true, object); }) || !done) return false;
  SetKind(fKind);
  return true;
}

bool TDBAdminManageTemplatesForm::EditTemplate() {
  const std::string id = FocusedTemplateID();
  if (id.empty()) return false;
  IPersistentObjectPtr object;
  if (!Guarded([&] { object = Request("GET", DBTemplateKindPath(fKind) + "/items/" + id)->AsObject(); })) return false;
  object->SetString("ID", id);
  bool done = false;
  if (!Guarded([&] { done = RunEditor(false, object); }) || !done) return false;
  SetKind(fKind);
  FocusTemplate(id);
  return true;
}

bool TDBAdminManageTemplatesForm::DeleteTemplate() {
  const std::string id = FocusedTemplateID();
  if (id.empty() || fUserLevel < dbulManager) return false;
  if (!ConfirmYesNo(Translate("Delete template? This cannot be undone."))) return false;
  if (!Guarded([&] { Request("DELETE", DBTemplateKindPath(fKind) + "/items/" + id); })) return false;
  TKindInfo& info = fInfo[fKind];
  for (int sub = 0; sub < fSubPlaylistCount; ++sub)
    for (auto& condition : info.Assignment[sub])
      for (auto& day : condition)
        for (auto& cell : day)
          if (cell == id) {
            cell.clear();
            info.AssignmentChanged[sub] = true;
          }
  delete fTemplateNodes[id];
  fTemplateNodes.erase(id);
  RebuildMenu();
  RedrawGrid();
  UpdateActions();
  return true;
}

// ------------------------------------------------------------ assignment

void TDBAdminManageTemplatesForm::SelectCells(int iFirstColumn, int iFirstHour, int iLastColumn, int iLastHour) {
  fGrid->clearSelection();
  fGrid->setRangeSelected(QTableWidgetSelectionRange(iFirstHour, iFirstColumn, iLastHour, iLastColumn), true);
}

void TDBAdminManageTemplatesForm::AssignToSelection(const std::string& iTemplateID) {
  if (fUserLevel < dbulManager) return;
  TKindInfo& info = fInfo[fKind];
  bool any = false;
  for (const QTableWidgetSelectionRange& range : fGrid->selectedRanges())
    for (int column = range.leftColumn(); column <= range.rightColumn(); ++column)
      for (int hour = range.topRow(); hour <= range.bottomRow(); ++hour) {
        info.Assignment[fSubPlaylist][fCondition][WeekdayOfColumn(column) - 1][hour] = iTemplateID;
        any = true;
      }
  if (any) info.AssignmentChanged[fSubPlaylist] = true;
  RedrawGrid();
}

std::string TDBAdminManageTemplatesForm::PreselectionCandidate() const {
  std::string candidate;
  std::map<int, std::vector<int>> rowsOfColumn;  // left to right, each column's rows top to bottom
  for (const QTableWidgetSelectionRange& range : fGrid->selectedRanges())
    for (int column = range.leftColumn(); column <= range.rightColumn(); ++column)
      for (int hour = range.topRow(); hour <= range.bottomRow(); ++hour) rowsOfColumn[column].push_back(hour);
  // A column that holds a second template clears the candidate; the next
  // column starts again from nothing.
  for (auto& [column, rows] : rowsOfColumn) {
    std::sort(rows.begin(), rows.end());
    for (int hour : rows) {
      const std::string id = CellTemplate(WeekdayOfColumn(column), hour);
      if (id.empty()) continue;
      if (candidate.empty()) {
        candidate = id;
      } else if (candidate != id) {
        candidate.clear();
        break;
      }
    }
  }
  return candidate;
}

bool TDBAdminManageTemplatesForm::SelectTemplateForSelection() {
  if (fUserLevel < dbulManager) return false;
  std::vector<std::pair<std::string, std::string>> templates = ListedTemplates();
  std::sort(templates.begin(), templates.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  const std::string candidate = PreselectionCandidate();
  std::vector<std::string> names;
  int preselection = -1;
  for (size_t i = 0; i < templates.size(); ++i) {
    names.push_back(templates[i].second);
    if (!candidate.empty() && templates[i].first == candidate) preselection = static_cast<int>(i);
  }
  int chosen = -1;
  if (!ShowSelectSingleItemDialog(Translate("Select Template"), names, chosen, preselection)) return false;
  AssignToSelection(templates[chosen].first);
  return true;
}

bool TDBAdminManageTemplatesForm::ExportAssignments(const std::string& iFileName) {
  return Guarded([&] {
    ISXMLDocumentPtr document = CreateXMLDoc();
    ISXMLNodePtr root = document->CreateElement("TemplateAssignments");
    document->SetDocumentElement(root);
    const TAssignmentArray& table = Assignment(fKind, fSubPlaylist);
    for (int weekday = 1; weekday <= 7; ++weekday)
      for (int hour = 0; hour < 24; ++hour) {
        const std::string& id = table[fCondition][weekday - 1][hour];
        if (id.empty()) continue;
        ISXMLNodePtr row = document->CreateElement("TemplateAssignment");
        row->SetAttribute("Day", std::to_string(weekday));
        row->SetAttribute("Hour", std::to_string(hour));
        row->SetAttribute("Template", id);
        root->AppendChild(row);
      }
    SaveBytesToFileAtomic(iFileName, document->GetXMLUTF8(true));
  });
}

bool TDBAdminManageTemplatesForm::ImportAssignments(const std::string& iFileName) {
  if (fUserLevel < dbulManager) return false;
  return Guarded([&] {
    ISXMLDocumentPtr document = CreateXMLDocFromFile(iFileName);
    ISXMLNodePtr root = document->GetDocumentElement();
    if (!root || root->GetNodeName() != "TemplateAssignments") {
      ShowManagerError(Translate("Invalid input file."));
      return;
    }
    TAssignmentArray table = Assignment(fKind, fSubPlaylist);
    for (auto& day : table[fCondition]) day.fill({});
    for (const ISXMLNodePtr& row : root->GetChildNodes()) {
      if (row->GetNodeName() != "TemplateAssignment") continue;
      int32_t day = 0, hour = -1;
      if (!TryStrToInt32(row->GetAttribute("Day"), day)) day = 0;
      if (!TryStrToInt32(row->GetAttribute("Hour"), hour)) hour = -1;
      if (day < 1 || day > 7 || hour < 0 || hour > 23) continue;  // rows out of the week are left out
      table[fCondition][day - 1][hour] = row->GetAttribute("Template");
    }
    fInfo[fKind].Assignment[fSubPlaylist] = table;
    fInfo[fKind].AssignmentChanged[fSubPlaylist] = true;
    RedrawGrid();
  });
}

bool TDBAdminManageTemplatesForm::EditSeason() {
  if (fCondition < tacSeason1 || fCondition > tacSeason8) return false;
  TEditDBSeasonConfigForm dialog(this, fSeasons[fCondition - tacSeason1], fCondition);
  if (RunDBDialog(dialog) != QDialog::Accepted) return false;
  fSeasons[fCondition - tacSeason1] = dialog.GetConfig();
  RedrawConditions();
  return true;
}

bool TDBAdminManageTemplatesForm::OkClicked() {
  const bool written = Guarded([this] {
    for (int kind = tkHour; kind <= tkTransitions; ++kind) {
      TKindInfo& info = fInfo[kind];
      for (int sub = 0; sub < fSubPlaylistCount; ++sub) {
        if (!info.AssignmentChanged[sub]) continue;
        Request("PUT", DBTemplateKindPath(static_cast<TDBTemplateKind>(kind)) + "/assignment/" + std::to_string(sub),
                DBTemplateAssignmentsToArray(info.Assignment[sub]));
        info.AssignmentChanged[sub] = false;  // written; a later failure does not send it twice
      }
    }
    for (int n = 1; n <= 8; ++n) {
      std::ostringstream json;
      PersistentStorageToJSONStream(fSeasons[n - 1].GetConfig(), json);
      fDatabase->SetStationConfigValue(fStation, "SeasonConfig" + std::to_string(n), json.str());
    }
  });
  if (written) accept();
  return written;
}

// ------------------------------------------------------------ seasons

TEditDBSeasonConfigForm::TEditDBSeasonConfigForm(QWidget* iOwner, const TDBSeasonConfig& iConfig,
                                                 TDBTemplateAssignmentCondition iCondition)
    : QDialog(iOwner), fConfig(iConfig) {
  setWindowTitle(DBText("Configure Season"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  fName = new QLineEdit(QString::fromStdString(fConfig.Name), this);
  fName->setPlaceholderText(QString::fromStdString(Translate(DBEnumCaption(iCondition))));
  form->addRow(DBText("Name:"), fName);
  layout->addLayout(form);
  layout->addWidget(new QLabel(DBText("Periods"), this));
  fPeriods = new QTreeWidget(this);
  fPeriods->setRootIsDecorated(false);
  fPeriods->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fPeriods->setHeaderLabels({DBText("First Day"), DBText("Last Day")});
  fPeriods->header()->setSectionResizeMode(QHeaderView::Stretch);
  layout->addWidget(fPeriods, 1);
  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton(DBText("Add"), this);
  fRemove = new QPushButton(DBText("Remove"), this);
  fConfigure = new QPushButton(DBText("Configure..."), this);
  for (QPushButton* button : {add, fRemove, fConfigure}) buttons->addWidget(button);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, [this] { AddPeriod(); });
  connect(fRemove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(fConfigure, &QPushButton::clicked, this, [this] { ConfigureSelected(); });
  connect(fPeriods, &QTreeWidget::itemDoubleClicked, this, [this] { ConfigureSelected(); });
  connect(fPeriods, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  AddDBDialogButtons(*this, *layout);
  ShowPeriods();
  resize(460, 360);
}

void TEditDBSeasonConfigForm::ShowPeriods() {
  fPeriods->clear();
  const QString yearly = QStringLiteral(" ") + DBText("(yearly)");
  for (const TDBSeasonPeriod& period : fConfig.Periods) {
    const QString first = QLocale().toString(DBDateToQDate(period.FirstDay), QLocale::LongFormat);
    QString last = QLocale().toString(DBDateToQDate(period.LastDay), QLocale::LongFormat);
    if (period.Yearly) last += yearly;
    new QTreeWidgetItem(fPeriods, {first, last});
  }
  UpdateButtons();
}

void TEditDBSeasonConfigForm::UpdateButtons() {
  const int selected = static_cast<int>(fPeriods->selectedItems().size());
  fRemove->setEnabled(selected > 0);
  fConfigure->setEnabled(selected == 1);
}

void TEditDBSeasonConfigForm::AddPeriod() {
  TDBSeasonPeriod period;
  period.FirstDay = period.LastDay = std::floor(Now());  // today, on the program's clock
  TEditDBSeasonPeriodForm dialog(this, period);
  if (RunDBDialog(dialog) != QDialog::Accepted) return;
  fConfig.Periods.push_back(dialog.GetPeriod());
  ShowPeriods();
}

void TEditDBSeasonConfigForm::RemoveSelected() {
  for (int i = fPeriods->topLevelItemCount() - 1; i >= 0; --i)
    if (fPeriods->topLevelItem(i)->isSelected()) fConfig.Periods.erase(fConfig.Periods.begin() + i);
  ShowPeriods();
}

void TEditDBSeasonConfigForm::ConfigureSelected() {
  if (fPeriods->selectedItems().size() != 1) return;
  const int index = fPeriods->indexOfTopLevelItem(fPeriods->selectedItems().front());
  TEditDBSeasonPeriodForm dialog(this, fConfig.Periods[index]);
  if (RunDBDialog(dialog) != QDialog::Accepted) return;
  fConfig.Periods[index] = dialog.GetPeriod();
  ShowPeriods();
}

TDBSeasonConfig TEditDBSeasonConfigForm::GetConfig() const {
  TDBSeasonConfig result = fConfig;
  result.Name = fName->text().toStdString();
  return result;
}

TEditDBSeasonPeriodForm::TEditDBSeasonPeriodForm(QWidget* iOwner, const TDBSeasonPeriod& iPeriod) : QDialog(iOwner) {
  setWindowTitle(DBText("Edit Period"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  const QString format = QLocale().dateFormat(QLocale::LongFormat);
  fFirst = new QDateEdit(DBDateToQDate(iPeriod.FirstDay), this);
  fLast = new QDateEdit(DBDateToQDate(iPeriod.LastDay), this);
  for (QDateEdit* edit : {fFirst, fLast}) {
    edit->setDisplayFormat(format);
    edit->setCalendarPopup(true);
  }
  form->addRow(DBText("First day:"), fFirst);
  form->addRow(DBText("Last day:"), fLast);
  fYearly = new QCheckBox(DBText("Repeat every year"), this);
  fYearly->setChecked(iPeriod.Yearly);
  form->addRow(fYearly);
  layout->addLayout(form);
  AddDBDialogButtons(*this, *layout);
}

TDBSeasonPeriod TEditDBSeasonPeriodForm::GetPeriod() const {
  TDBSeasonPeriod result;
  result.FirstDay = QDateToDBDate(fFirst->date());
  result.LastDay = QDateToDBDate(fLast->date());
  result.Yearly = fYearly->isChecked();
  return result;
}

}  // namespace skarvel
