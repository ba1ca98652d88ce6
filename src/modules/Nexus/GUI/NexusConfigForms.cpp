#include "modules/Nexus/GUI/NexusConfigForms.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Framework/Translate.h"
#include "modules/Nexus/NexusBackend.h"
#include "modules/Nexus/NexusDatabase.h"
#include "modules/Nexus/NexusExtPlaylistImporter.h"
#include "modules/Nexus/NexusModule.h"

namespace skarvel {

namespace {

QString NexusText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

QTableWidget* NewGrid(QWidget* iOwner, int iRows, const QStringList& iHeaders) {
  auto* grid = new QTableWidget(iRows, static_cast<int>(iHeaders.size()), iOwner);
  grid->setHorizontalHeaderLabels(iHeaders);
  grid->verticalHeader()->setVisible(false);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                        QAbstractItemView::EditKeyPressed);
  return grid;
}

void SetFixedCaption(QTableWidget* iGrid, int iRow, const std::string& iCaption) {
  auto* item = new QTableWidgetItem(QString::fromStdString(iCaption));
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  iGrid->setItem(iRow, 0, item);
}

}  // namespace

void TNexusStationComboBox::showPopup() {
  if (OnDropDown) {
    const QString current = currentText();
    clear();
    for (const std::string& station : OnDropDown()) addItem(QString::fromStdString(station));
    setEditText(current);
  }
  QComboBox::showPopup();
}

void TNexusBackendSettingsConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<INexusBackendSettings>();
}

TNexusBackendSettingsConfigForm::TNexusBackendSettingsConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  auto* pages = fPages = new QTabWidget(MainPanel());
  layout->addWidget(pages);

  auto* general = new QWidget(pages);
  pages->addTab(general, NexusText("General"));
  auto* grid = new QGridLayout(general);
  auto edit = [&](const char* iCaption, int iRow, bool iSecret) {
    auto* line = new QLineEdit(general);
    if (iSecret) line->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(NexusText(iCaption), general), iRow, 0);
    grid->addWidget(line, iRow, 1);
    return line;
  };
  fURL = edit("URL:", 0, false);
  fUser = edit("User:", 1, false);
  fPassword = edit("Password:", 2, true);
  fNexusUser = edit("Nexus user:", 3, false);
  fNexusPassword = edit("Nexus password:", 4, true);
  fAlias = edit("Alias:", 5, false);
  fAudioPath = edit("Audio path:", 6, false);
  fCacheAudioPath = edit("Cache audio path:", 7, false);
  for (auto [line, title, row] : {std::tuple{fAudioPath, "Audio path", 6}, std::tuple{fCacheAudioPath, "Cache audio path", 7}}) {
    auto* browse = new QPushButton("...", general);
    browse->setMaximumWidth(32);
    grid->addWidget(browse, row, 2);
    connect(browse, &QPushButton::clicked, this, [this, line, title] {
      std::string folder = line->text().toStdString();
      if (SelectFolder(this, Translate(title), folder)) line->setText(QString::fromStdString(folder));
    });
  }
  fAbsolute = new QCheckBox(NexusText("Store absolute filenames in MusicMaster database"), general);
  grid->addWidget(fAbsolute, 8, 1, 1, 2);
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station) {
    fStations[station] = new TNexusStationComboBox(general);
    fStations[station]->OnDropDown = [this] { return RequestStations(); };
    grid->addWidget(new QLabel(NexusText(station == nstDefault ? "Primary/Child:" : "Enterprise Master:"), general),
                    9 + station, 0);
    grid->addWidget(fStations[station], 9 + station, 1);
  }
  grid->addWidget(new QLabel(NexusText("(leave empty for non-enterprise setups)"), general), 11, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(12, 1);

  auto* mapping = new QWidget(pages);
  pages->addTab(mapping, NexusText("Field Mapping"));
  auto* mappingLayout = new QVBoxLayout(mapping);
  auto* grids = new QTabWidget(mapping);
  mappingLayout->addWidget(grids);
  const QStringList headers{"Skarvel", "MusicMaster", NexusText("Master")};
  fSystem = NewGrid(grids, NEXUS_FIXED_FIELD_COUNT, headers);
  fAttributes = NewGrid(grids, AttributeRows, headers);
  fCues = NewGrid(grids, CUE_POSITION_TYPE_COUNT, headers + QStringList{NexusText("Format")});
  grids->addTab(fSystem, NexusText("System"));
  grids->addTab(fAttributes, NexusText("Attributes"));
  grids->addTab(fCues, NexusText("Cue Markers"));
  for (int field = 0; field < NEXUS_FIXED_FIELD_COUNT; ++field)
    SetFixedCaption(fSystem, field, Translate(TEnum<TNexusFixedField>::ToCaption(TNexusFixedField(field))));
  for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
    SetFixedCaption(fCues, type, Translate(TEnum<TCuePositionType>::ToCaption(TCuePositionType(type))));
  fCopyFields = new QPushButton(NexusText("Copy Fields from Child to Enterprise"), mapping);
  mappingLayout->addWidget(fCopyFields, 0, Qt::AlignLeft);
  connect(fCopyFields, &QPushButton::clicked, this, [this] { CopyFieldsToMaster(); });
  connect(pages, &QTabWidget::currentChanged, this, [this, pages, mapping] {
    if (pages->currentWidget() == mapping) ShowFieldNames();
  });
  connect(fStations[nstMaster], &QComboBox::editTextChanged, this, [this] { UpdateHeaders(); });
  // A changed address or login makes the field names asked before doubtful.
  for (QLineEdit* line : {fURL, fUser, fPassword, fAlias, fNexusUser, fNexusPassword})
    connect(line, &QLineEdit::textChanged, this, [this] { fFieldLists.clear(); });

  Link(fURL, "URL");
  Link(fUser, "User");
  Link(fPassword, "Password");
  Link(fNexusUser, "NexusUser");
  Link(fNexusPassword, "NexusPassword");
  Link(fAlias, "Alias");
  Link(fAudioPath, "AudioPath");
  Link(fCacheAudioPath, "CacheAudioPath");
  Link(fAbsolute, "AbsoluteFilenames");
  setWindowTitle(NexusText("Configure Nexus API"));
}

INexusBackendSettingsPtr TNexusBackendSettingsConfigForm::FormSettings() {
  auto settings = CreateInstanceObject<TNexusBackendSettings>(Instance());
  settings->SetURL(fURL->text().toStdString());
  settings->SetUser(fUser->text().toStdString());
  settings->SetPassword(fPassword->text().toStdString());
  settings->SetNexusUser(fNexusUser->text().toStdString());
  settings->SetNexusPassword(fNexusPassword->text().toStdString());
  return settings;
}

std::vector<std::string> TNexusBackendSettingsConfigForm::RequestStations() {
  std::vector<std::string> result;
  try {
    TNexusBackendPtr backend = CreateNexusBackend(Instance(), FormSettings());
    TNexusReply reply = backend->PerformRequest(backend->PrepareRequestForStationID("getStations", ""), false);
    for (const ISXMLNodePtr& id : reply.Contents->SelectNodes("stations/station/id"))
      result.push_back(NexusElementText(id));
  } catch (const std::exception& e) {
    if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, e.what());
  }
  return result;
}

const std::map<int32_t, std::string>& TNexusBackendSettingsConfigForm::FieldNames(const std::string& iStation) {
  auto found = fFieldLists.find(iStation);
  if (found != fFieldLists.end()) return found->second;
  std::map<int32_t, std::string>& names = fFieldLists[iStation];
  if (iStation.empty()) return names;
  try {
    TNexusBackendPtr backend = CreateNexusBackend(Instance(), FormSettings());
    TNexusReply reply = backend->PerformRequest(backend->PrepareRequestForStationID("getFieldList", iStation), false);
    for (const ISXMLNodePtr& field : reply.Contents->SelectNodes("fields/field")) {
      int32_t id = 0;
      if (TryStrToInt32(field->GetChildNodeText("id", ""), id)) names[id] = field->GetChildNodeText("name", "");
    }
  } catch (const std::exception&) {
    // the names read before the failure stay; the numbers show bare
  }
  return names;
}

void TNexusBackendSettingsConfigForm::ShowNumber(QTableWidget* iGrid, int iRow, int iColumn, int32_t iNumber) {
  std::string text;
  if (iNumber != 0) {
    text = std::to_string(iNumber);
    const std::string station = fStations[iColumn == 1 ? nstDefault : nstMaster]->currentText().toStdString();
    auto cached = fFieldLists.find(station);
    if (cached != fFieldLists.end())
      if (auto name = cached->second.find(iNumber); name != cached->second.end()) text += " - " + name->second;
  }
  iGrid->setItem(iRow, iColumn, new QTableWidgetItem(QString::fromStdString(text)));
}

int32_t TNexusBackendSettingsConfigForm::NumberAt(QTableWidget* iGrid, int iRow, int iColumn) const {
  const QTableWidgetItem* item = iGrid->item(iRow, iColumn);
  if (!item) return 0;
  const std::string text = item->text().toStdString();
  int32_t number = 0;
  return TryStrToInt32(Trim(text.substr(0, text.find(" - "))), number) ? number : 0;
}

void TNexusBackendSettingsConfigForm::ShowFieldNames() {
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station)
    FieldNames(fStations[station]->currentText().toStdString());
  for (int column = 1; column <= 2; ++column) {
    for (int row = 0; row < NEXUS_FIXED_FIELD_COUNT; ++row) ShowNumber(fSystem, row, column, NumberAt(fSystem, row, column));
    for (int row = 0; row < AttributeRows; ++row)
      if (fAttributes->item(row, column)) ShowNumber(fAttributes, row, column, NumberAt(fAttributes, row, column));
    for (int row = 0; row < CUE_POSITION_TYPE_COUNT; ++row) ShowNumber(fCues, row, column, NumberAt(fCues, row, column));
  }
}

void TNexusBackendSettingsConfigForm::UpdateHeaders() {
  const bool master = !fStations[nstMaster]->currentText().isEmpty();
  for (QTableWidget* grid : {fSystem, fAttributes, fCues}) {
    grid->setHorizontalHeaderItem(1, new QTableWidgetItem(master ? NexusText("Child") : QString("MusicMaster")));
    grid->setColumnHidden(2, !master);
  }
  fCopyFields->setEnabled(master);
}

void TNexusBackendSettingsConfigForm::CopyFieldsToMaster() {
  for (QTableWidget* grid : {fSystem, fAttributes, fCues})
    for (int row = 0; row < grid->rowCount(); ++row)
      if (grid->item(row, 1)) ShowNumber(grid, row, 2, NumberAt(grid, row, 1));
}

void TNexusBackendSettingsConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto settings = std::dynamic_pointer_cast<INexusBackendSettings>(Object());
  if (!settings) return;
  fFormats = settings->GetCuePositionFormats();
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station) {
    fConfigs[station] = settings->GetStationConfig(TNexusStationType(station));
    fStations[station]->setEditText(QString::fromStdString(fConfigs[station].ID));
  }
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station) {
    const int column = 1 + station;
    for (int field = 0; field < NEXUS_FIXED_FIELD_COUNT; ++field)
      ShowNumber(fSystem, field, column, fConfigs[station].FixedFields[field]);
    for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
      ShowNumber(fCues, type, column, fConfigs[station].CuePositionFields[type]);
  }
  for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
    fCues->setItem(type, 3, new QTableWidgetItem(QString::fromStdString(fFormats[type])));
  // Every attribute name once, in order of first appearance, the default station's first.
  std::vector<std::string> names;
  for (const TNexusStationConfig& config : fConfigs)
    for (const TNexusAttributeField& attribute : config.AttributeFields)
      if (!attribute.Name.empty() && std::find(names.begin(), names.end(), attribute.Name) == names.end() &&
          names.size() < static_cast<size_t>(AttributeRows))
        names.push_back(attribute.Name);
  for (int row = 0; row < AttributeRows; ++row) {
    fAttributes->setItem(row, 0, new QTableWidgetItem(row < static_cast<int>(names.size())
                                                          ? QString::fromStdString(names[static_cast<size_t>(row)])
                                                          : QString()));
    for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station) {
      int32_t number = 0;
      if (row < static_cast<int>(names.size()))
        for (const TNexusAttributeField& attribute : fConfigs[station].AttributeFields)
          if (attribute.Name == names[static_cast<size_t>(row)]) {
            number = attribute.Field;
            break;
          }
      ShowNumber(fAttributes, row, 1 + station, number);
    }
  }
  UpdateHeaders();
}

void TNexusBackendSettingsConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto settings = std::dynamic_pointer_cast<INexusBackendSettings>(Object());
  if (!settings) return;
  for (QTableWidget* grid : {fSystem, fAttributes, fCues}) grid->setCurrentItem(nullptr);
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station) {
    TNexusStationConfig& config = fConfigs[station];
    const int column = 1 + station;
    config.ID = fStations[station]->currentText().toStdString();
    for (int field = 0; field < NEXUS_FIXED_FIELD_COUNT; ++field) config.FixedFields[field] = NumberAt(fSystem, field, column);
    for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
      config.CuePositionFields[type] = NumberAt(fCues, type, column);
    config.AttributeFields.clear();
    for (int row = 0; row < AttributeRows; ++row) {
      const std::string name = fAttributes->item(row, 0) ? Trim(fAttributes->item(row, 0)->text().toStdString()) : "";
      const int32_t number = NumberAt(fAttributes, row, column);
      if (!name.empty() && number != 0) config.AttributeFields.push_back({name, number});
    }
  }
  for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
    fFormats[type] = fCues->item(type, 3) ? fCues->item(type, 3)->text().toStdString() : "";
  settings->SetCuePositionFormats(fFormats);
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station)
    settings->SetStationConfig(TNexusStationType(station), fConfigs[station]);
}

void TNexusExtPlaylistImporterConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<INexusExtPlaylistImporter>();
}

TNexusExtPlaylistImporterConfigForm::TNexusExtPlaylistImporterConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                         IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  auto* api = new QGroupBox(NexusText("Nexus API"), MainPanel());
  auto* apiLayout = new QGridLayout(api);
  auto* note = new QLabel(NexusText("You can either use existing Nexus API settings from the local client "
                                    "configuration, or configure them globally here."),
                          api);
  note->setWordWrap(true);
  apiLayout->addWidget(note, 0, 0, 1, 2);
  fConnection = new QComboBox(api);
  fConfigure = new QPushButton(NexusText("Configure..."), api);
  apiLayout->addWidget(fConnection, 1, 0);
  apiLayout->addWidget(fConfigure, 1, 1);
  apiLayout->setColumnStretch(0, 1);
  layout->addWidget(api);

  auto* options = new QGroupBox(NexusText("Settings"), MainPanel());
  auto* optionsLayout = new QVBoxLayout(options);
  auto* split = new QCheckBox(NexusText("Automatically split blocks at lognotes that contain the following string:"),
                              options);
  auto* keyword = new QLineEdit(options);
  auto* errorOnUnscheduled = new QCheckBox(NexusText("Raise error on unscheduled items"), options);
  auto* filterNotes = new QCheckBox(NexusText("Remove/filter lognotes"), options);
  auto* filterNoExport = new QCheckBox(NexusText("Remove/filter items marked \"No Export\""), options);
  optionsLayout->addWidget(split);
  optionsLayout->addWidget(keyword);
  optionsLayout->addWidget(new QLabel(NexusText("(Leave empty to split at any lognote.)"), options));
  for (QCheckBox* box : {errorOnUnscheduled, filterNotes, filterNoExport}) optionsLayout->addWidget(box);
  layout->addWidget(options);
  layout->addStretch(1);

  fBackends = CreateInstanceObject<TNexusBackendSettingsList>(iInstance, true);
  try {
    INexusBackendSettingsListPtr all = NexusBackends(iInstance);
    for (int i = 0; i < all->GetCount(); ++i) fBackends->Add(all->GetItem(i)->Clone());
  } catch (const std::exception&) {
    // without the core module only the importer's own connection is offered
  }
  fConnection->addItem(NexusText("Configure here"));
  for (int i = 0; i < fBackends->GetCount(); ++i)
    fConnection->addItem(QString::fromStdString(fBackends->GetItem(i)->GetCaption()));
  connect(fConnection, &QComboBox::currentIndexChanged, this,
          [this](int iIndex) { fConfigure->setEnabled(iIndex == 0); });
  connect(fConfigure, &QPushButton::clicked, this, [this] { ConfigureOwn(); });

  Link(split, "SplitBlocks");
  Link(keyword, "SplitBlocksKeyword");
  Link(errorOnUnscheduled, "ErrorOnUnscheduled");
  Link(filterNotes, "FilterLognotes");
  Link(filterNoExport, "FilterNoExport");
  setWindowTitle(NexusText("MusicMaster Nexus"));
}

void TNexusExtPlaylistImporterConfigForm::ConfigureOwn() {
  if (fOwn) ShowObjectConfigDialog(Instance(), fOwn);
}

void TNexusExtPlaylistImporterConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto importer = std::dynamic_pointer_cast<INexusExtPlaylistImporter>(Object());
  if (!importer) return;
  fOwn = std::dynamic_pointer_cast<INexusBackendSettings>(importer->GetBackendSettings()->Clone());
  int chosen = 0;
  for (int i = 0; i < fBackends->GetCount(); ++i) {
    INexusBackendSettingsPtr item = fBackends->GetItem(i);
    if (item->GetURL() == importer->GetBackendURL() &&
        item->GetStationConfig(nstDefault).ID == importer->GetBackendStation()) {
      chosen = i + 1;
      break;
    }
  }
  fConnection->setCurrentIndex(chosen);
  fConfigure->setEnabled(chosen == 0);
}

void TNexusExtPlaylistImporterConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto importer = std::dynamic_pointer_cast<INexusExtPlaylistImporter>(Object());
  if (!importer) return;
  const int chosen = fConnection->currentIndex();
  if (chosen > 0) {
    INexusBackendSettingsPtr item = fBackends->GetItem(chosen - 1);
    importer->SetBackendURL(item->GetURL());
    importer->SetBackendStation(item->GetStationConfig(nstDefault).ID);
  } else {
    importer->SetBackendURL("");
    importer->SetBackendStation("");
    if (fOwn) importer->GetBackendSettings()->Assign(fOwn);
  }
}

void TNexusDatabaseConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<INexusDatabase>(); }

TNexusDatabaseConfigForm::TNexusDatabaseConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                   void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  auto* pages = new QTabWidget(MainPanel());
  layout->addWidget(pages);

  auto* general = new QWidget(pages);
  pages->addTab(general, NexusText("General"));
  auto* generalLayout = new QVBoxLayout(general);
  auto* api = new QGroupBox(NexusText("Nexus API"), general);
  auto* apiLayout = new QVBoxLayout(api);
  fConnection = new QComboBox(api);
  apiLayout->addWidget(fConnection);
  generalLayout->addWidget(api);
  auto* options = new QGroupBox(NexusText("Options"), general);
  auto* optionsLayout = new QVBoxLayout(options);
  for (int option = 0; option < 2; ++option) {
    fOptions[option] = new QCheckBox(NexusText(TEnum<TNexusOption>::ToCaption(TNexusOption(option))), options);
    optionsLayout->addWidget(fOptions[option]);
  }
  generalLayout->addWidget(options);
  generalLayout->addStretch(1);

  auto* library = new QWidget(pages);
  pages->addTab(library, NexusText("Library"));
  auto* grid = new QGridLayout(library);
  fSource = new QComboBox(library);
  for (int source = 0; source < TEnum<TNexusMetadataSource>::Count(); ++source)
    fSource->addItem(NexusText(TEnum<TNexusMetadataSource>::ToCaption(TNexusMetadataSource(source))));
  // Song data from another database is not built for this connection: shown, not offered.
  if (auto* model = qobject_cast<QStandardItemModel*>(fSource->model()))
    for (TNexusMetadataSource source : {nmsDatabaseInternalID, nmsDatabaseExternalID})
      if (QStandardItem* item = model->item(source)) {
        item->setEnabled(false);
        item->setToolTip(NexusText("Song data from another database is not available with this server connection"));
      }
  auto* version = new QLineEdit(library);
  auto* defaultVersion = new QLineEdit(library);
  auto* advertising = new QLineEdit(library);
  auto* external = new QLineEdit(library);
  auto* folderPanel = new QWidget(library);
  auto* folderLayout = new QHBoxLayout(folderPanel);
  folderLayout->setContentsMargins(0, 0, 0, 0);
  fExternalFolder = new QLineEdit(folderPanel);
  auto* browse = new QPushButton("...", folderPanel);
  folderLayout->addWidget(fExternalFolder, 1);
  folderLayout->addWidget(browse);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString folder =
        QFileDialog::getExistingDirectory(this, NexusText("External content folder"), fExternalFolder->text());
    if (!folder.isEmpty()) fExternalFolder->setText(folder);
  });
  int row = 0;
  for (const auto& [caption, control] : std::vector<std::pair<const char*, QWidget*>>{
           {"Song Metadata Source:", fSource}, {"XML attribute:", version}, {"Default version:", defaultVersion},
           {"Advertising LogNote prefix:", advertising}, {"External Content LogNote prefix:", external},
           {"External Content folder:", folderPanel}}) {
    grid->addWidget(new QLabel(NexusText(caption), library), row, 0);
    grid->addWidget(control, row++, 1);
  }
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(row, 1);

  try {
    INexusBackendSettingsListPtr all = NexusBackends(iInstance);
    for (int i = 0; i < all->GetCount(); ++i) {
      INexusBackendSettingsPtr item = all->GetItem(i);
      fConnections.emplace_back(item->GetURL(), item->GetStationConfig(nstDefault).ID);
    }
  } catch (const std::exception&) {
    // without the core module only the database's own choice is shown
  }
  Link(version, "VersionAttribute");
  Link(defaultVersion, "DefaultVersion");
  Link(advertising, "AdvertisingLogNotePrefix");
  Link(external, "ExternalContentLogNotePrefix");
  Link(fExternalFolder, "ExternalContentDirectory");
  setWindowTitle(NexusText("MusicMaster Nexus Server"));
}

void TNexusDatabaseConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto database = std::dynamic_pointer_cast<INexusDatabase>(Object());
  if (!database) return;
  const std::pair<std::string, std::string> current{database->GetNexusURL(), database->GetNexusStation()};
  if (std::find(fConnections.begin(), fConnections.end(), current) == fConnections.end())
    fConnections.insert(fConnections.begin(), current);
  fConnection->clear();
  for (const auto& [url, station] : fConnections) fConnection->addItem(QString::fromStdString(url + " - " + station));
  fConnection->setCurrentIndex(
      static_cast<int>(std::find(fConnections.begin(), fConnections.end(), current) - fConnections.begin()));
  fSource->setCurrentIndex(static_cast<int>(database->GetMetadataSource()));
  for (int option = 0; option < 2; ++option)
    fOptions[option]->setChecked(database->GetOptions().Contains(TNexusOption(option)));
}

void TNexusDatabaseConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto database = std::dynamic_pointer_cast<INexusDatabase>(Object());
  if (!database) return;
  if (const int chosen = fConnection->currentIndex(); chosen >= 0 && chosen < static_cast<int>(fConnections.size())) {
    database->SetNexusURL(fConnections[static_cast<size_t>(chosen)].first);
    database->SetNexusStation(fConnections[static_cast<size_t>(chosen)].second);
  }
  database->SetMetadataSource(TNexusMetadataSource(std::max(0, fSource->currentIndex())));
  TNexusOptions options;
  for (int option = 0; option < 2; ++option)
    if (fOptions[option]->isChecked()) options.Include(TNexusOption(option));
  database->SetOptions(options);
}

TNexusBackendsConfigPageForm::TNexusBackendsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TConfigObjectListConfigPageForm(iOwner, iInstance, iRuntime) {
  SetConfigObjectList(NexusBackends(iInstance), ccMusicMaster, "NexusBackend");
}

}  // namespace skarvel
