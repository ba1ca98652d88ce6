#include "GUI/DB/LocalDBConnectionConfigForm.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBSchema.h"
#include "DB/DBSetup.h"
#include "DB/SQLDBConnection.h"
#include "GUI/Translate.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {

QString LocalDBText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

QPushButton* LocalDBButton(const std::string& iCaption, QWidget* iParent) {
  return new QPushButton(LocalDBText(iCaption), iParent);
}

QSpinBox* LocalDBAgeBox(int iMax, QWidget* iParent) {
  auto* box = new QSpinBox(iParent);
  box->setRange(0, iMax);
  box->setValue(180);
  return box;
}

}  // namespace

void TLocalSQLDBConnectionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<TLocalSQLDBConnection>();
}

TLocalSQLDBConnectionConfigForm::TLocalSQLDBConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(LocalDBText("SkarvelDB (Local Mode)"));
  auto* layout = new QVBoxLayout(MainPanel());
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);

  // "Connection"
  auto* connection = new QWidget(fPages);
  auto* connectionLayout = new QVBoxLayout(connection);
  auto* file = new QGroupBox(LocalDBText("Database File"), connection);
  auto* fileGrid = new QGridLayout(file);
  fFilename = new QLineEdit(file);
  fFilename->setReadOnly(true);
  fDatabaseID = new QLabel(file);
  fDatabaseID->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* open = LocalDBButton("Open existing database...", file);
  auto* create = LocalDBButton("Create new database...", file);
  auto* hint = new QLabel(LocalDBText("In local mode, all data is saved in a single file. You can either choose an "
                                      "existing database file or create a new one."),
                          file);
  hint->setWordWrap(true);
  fileGrid->addWidget(new QLabel(LocalDBText("Filename:"), file), 0, 0);
  fileGrid->addWidget(fFilename, 0, 1, 1, 2);
  fileGrid->addWidget(new QLabel(LocalDBText("Database ID:"), file), 1, 0);
  fileGrid->addWidget(fDatabaseID, 1, 1, 1, 2);
  fileGrid->addWidget(open, 2, 1);
  fileGrid->addWidget(create, 2, 2);
  fileGrid->addWidget(hint, 3, 0, 1, 3);
  fileGrid->setColumnStretch(1, 1);
  connectionLayout->addWidget(file);
  connectionLayout->addStretch(1);
  fPages->addTab(connection, LocalDBText("Connection"));

  // "Upgrade"
  auto* upgrade = new QWidget(fPages);
  auto* upgradeLayout = new QVBoxLayout(upgrade);
  auto* schema = new QGroupBox(LocalDBText("Database Schema"), upgrade);
  auto* schemaGrid = new QGridLayout(schema);
  fCurrentVersion = new QLabel("?", schema);
  auto* check = LocalDBButton("Check now", schema);
  fUpgrade = LocalDBButton("Upgrade", schema);
  fUpgrade->setEnabled(false);
  schemaGrid->addWidget(new QLabel(LocalDBText("Required version:"), schema), 0, 0);
  schemaGrid->addWidget(new QLabel(QString::number(DBSchemaVersion), schema), 0, 1);
  schemaGrid->addWidget(new QLabel(LocalDBText("Current version:"), schema), 1, 0);
  schemaGrid->addWidget(fCurrentVersion, 1, 1);
  schemaGrid->addWidget(check, 0, 2);
  schemaGrid->addWidget(fUpgrade, 1, 2);
  schemaGrid->setColumnStretch(1, 1);
  auto* indices = new QGroupBox(LocalDBText("Check Indices"), upgrade);
  auto* indicesGrid = new QGridLayout(indices);
  auto* indicesText =
      new QLabel(LocalDBText("Ensure that all SQL indices are up to date for maximum performance."), indices);
  indicesText->setWordWrap(true);
  auto* checkIndices = LocalDBButton("Perform now", indices);
  indicesGrid->addWidget(indicesText, 0, 0);
  indicesGrid->addWidget(checkIndices, 0, 1);
  indicesGrid->setColumnStretch(0, 1);
  upgradeLayout->addWidget(schema);
  upgradeLayout->addWidget(indices);
  upgradeLayout->addStretch(1);
  fPages->addTab(upgrade, LocalDBText("Upgrade"));

  // "Advanced"
  auto* advanced = new QWidget(fPages);
  auto* advancedLayout = new QVBoxLayout(advanced);
  auto* extra = new QGroupBox(LocalDBText("Extra SQL Connection Options"), advanced);
  auto* extraLayout = new QVBoxLayout(extra);
  fExtraOptions = new QLineEdit(extra);
  extraLayout->addWidget(fExtraOptions);
  auto* performance = new QGroupBox(LocalDBText("Performance"), advanced);
  auto* performanceGrid = new QGridLayout(performance);
  fSynchronous = new QComboBox(performance);
  fSynchronous->addItems({"", "OFF", "NORMAL", "FULL"});
  performanceGrid->addWidget(new QLabel(LocalDBText("Synchronous Mode:"), performance), 0, 0);
  performanceGrid->addWidget(fSynchronous, 0, 1);
  performanceGrid->setColumnStretch(2, 1);
  advancedLayout->addWidget(extra);
  advancedLayout->addWidget(performance);
  advancedLayout->addStretch(1);
  fPages->addTab(advanced, LocalDBText("Advanced"));

  // "Maintenance"
  auto* maintenance = new QWidget(fPages);
  auto* maintenanceLayout = new QVBoxLayout(maintenance);
  auto group = [&](const std::string& iCaption, QSpinBox* iAge, const std::function<void()>& iRun,
                   const std::string& iText = "") {
    auto* box = new QGroupBox(LocalDBText(iCaption), maintenance);
    auto* grid = new QGridLayout(box);
    if (iAge) {
      iAge->setParent(box);
      grid->addWidget(new QLabel(LocalDBText("Maximum age (days):"), box), 0, 0);
      grid->addWidget(iAge, 0, 1);
    } else if (!iText.empty()) {
      auto* text = new QLabel(LocalDBText(iText), box);
      text->setWordWrap(true);
      grid->addWidget(text, 0, 0, 1, 2);
    }
    auto* run = LocalDBButton("Perform now", box);
    grid->addWidget(run, 0, 2);
    grid->setColumnStretch(1, 1);
    connect(run, &QPushButton::clicked, this, iRun);
    maintenanceLayout->addWidget(box);
  };
  fPlaylistAge = LocalDBAgeBox(3600, maintenance);
  fHistoryAge = LocalDBAgeBox(36000, maintenance);
  group("Delete old playlists", fPlaylistAge, [this] { DeleteOldPlaylists(); });
  group("Clean up playback history", fHistoryAge, [this] { CleanUpHistory(); });
  group("Delete playlist item icons", nullptr, [this] { DeleteItemIcons(); });
  group("VACUUM", nullptr, [this] { Vacuum(); }, "Free up space occupied by deleted records.");
  auto* backup = new QLabel(LocalDBText("We strongly recommend that you make a backup of your database before "
                                        "peforming any of the above tasks."),
                            maintenance);
  backup->setWordWrap(true);
  maintenanceLayout->addStretch(1);
  maintenanceLayout->addWidget(backup);
  fPages->addTab(maintenance, LocalDBText("Maintenance"));

  connect(open, &QPushButton::clicked, this, [this] { OpenExistingDatabase(); });
  connect(create, &QPushButton::clicked, this, [this] { CreateNewDatabase(); });
  connect(check, &QPushButton::clicked, this, [this] { CheckSchema(); });
  connect(fUpgrade, &QPushButton::clicked, this, [this] { Upgrade(); });
  connect(checkIndices, &QPushButton::clicked, this, [this] { CheckIndices(); });

  fChooseFile = [this](bool iCreate, const std::string& iProposed) {
    const QString start = QString::fromStdString(iProposed);
    QString chosen =
        iCreate ? QFileDialog::getSaveFileName(this, LocalDBText("Create New Database Instance"), start,
                                               LocalDBText("Database Files") + " (*.skdb)")
                : QFileDialog::getOpenFileName(this, LocalDBText("Select Database File"), start,
                                               LocalDBText("Database Files") + " (*.skdb);;" +
                                                   LocalDBText("Any file") + " (*)");
    if (iCreate && !chosen.isEmpty() && !chosen.endsWith(".skdb", Qt::CaseInsensitive)) chosen += ".skdb";
    return chosen.toStdString();
  };
}

TLocalSQLDBConnection& TLocalSQLDBConnectionConfigForm::Connection() const {
  return dynamic_cast<TLocalSQLDBConnection&>(*Object());
}

std::string TLocalSQLDBConnectionConfigForm::Filename() const { return fFilename->text().toStdString(); }

void TLocalSQLDBConnectionConfigForm::SetFilename(const std::string& iValue) {
  fFilename->setText(QString::fromStdString(iValue));
  if (OkButton()) OkButton()->setEnabled(!iValue.empty());
}

void TLocalSQLDBConnectionConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  TLocalSQLDBConnection& connection = Connection();
  SetFilename(connection.GetFilename());
  fDatabaseID->setText(QString::fromStdString(connection.GetDatabaseID()));
  fExtraOptions->setText(QString::fromStdString(connection.GetExtraConnectionOptions()));
  const int sync = fSynchronous->findText(QString::fromStdString(connection.GetSynchronousMode()));
  fSynchronous->setCurrentIndex(sync < 0 ? 0 : sync);
}

void TLocalSQLDBConnectionConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  TLocalSQLDBConnection& connection = Connection();
  connection.SetFilename(Filename());
  connection.SetSynchronousMode(fSynchronous->currentText().toStdString());
  connection.SetExtraConnectionOptions(fExtraOptions->text().toStdString());
  if (!fDatabaseID->text().isEmpty()) connection.SetDatabaseID(fDatabaseID->text().toStdString());
}

bool TLocalSQLDBConnectionConfigForm::Guarded(const std::function<void()>& iTask) {
  try {
    iTask();
    return true;
  } catch (const std::exception& e) {
    Tell(e.what(), true);
    return false;
  }
}

bool TLocalSQLDBConnectionConfigForm::Ask(const std::string& iText, bool iYesFirst) {
  return GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), Translate(iText), mbiQuestion,
                                                     {mrYes, mrNo}, iYesFirst ? mrYes : mrNo}) == mrYes;
}

void TLocalSQLDBConnectionConfigForm::Tell(const std::string& iText, bool iError) {
  GetMessageDialogService()->ShowMessageBox(
      {GetApplicationTitle(), Translate(iText), iError ? mbiError : mbiInformation, {mrOK}, mrOK});
}

void TLocalSQLDBConnectionConfigForm::WarnIfOnNetworkShare() {
  if (IsNetworkPath(Filename()))
    Tell("The database file appears to be located on a network share. This may lead to data corruption. It is "
         "generally recommended to store the database file on the local hard drive.");
}

void TLocalSQLDBConnectionConfigForm::OpenExistingDatabase() {
  const std::string chosen = fChooseFile(false, Filename());
  if (chosen.empty()) return;
  Guarded([&] {
    const std::string id = ReadLocalDatabaseID(chosen, fExtraOptions->text().toStdString());
    fDatabaseID->setText(QString::fromStdString(id));
    SetFilename(chosen);
    fCurrentVersion->setText("?");
    fUpgrade->setEnabled(false);
    WarnIfOnNetworkShare();
  });
}

void TLocalSQLDBConnectionConfigForm::CreateNewDatabase() {
  const std::string chosen = fChooseFile(true, Instance().GetRootFolder() + "database.skdb");
  if (chosen.empty()) return;
  SetFilename(chosen);
  WarnIfOnNetworkShare();
  Guarded([&] {
    const std::string id = CreateLocalDatabase(chosen, fExtraOptions->text().toStdString());
    fDatabaseID->setText(QString::fromStdString(id));
    fCurrentVersion->setText(QString::number(DBSchemaVersion));
    fUpgrade->setEnabled(false);
    if (OkButton()) OkButton()->setEnabled(true);
    Tell("Setup completed successfully.");
  });
}

void TLocalSQLDBConnectionConfigForm::CheckSchema() {
  fCurrentVersion->setText("?");
  Guarded([&] {
    TDBSchemaCheck check = CheckDBSchema(OpenLocalDatabaseForSetup(Filename(), fExtraOptions->text().toStdString()));
    fCurrentVersion->setText(QString::number(check.Version));
    fUpgrade->setEnabled(check.State == dssNeedsUpgrade);
    Tell(check.Message);
  });
}

void TLocalSQLDBConnectionConfigForm::Upgrade() {
  bool ok = false;
  const int current = fCurrentVersion->text().toInt(&ok);
  if (Ask("Create a backup copy of the database file before upgrade?", true)) {
    if (!ok) return Tell("Please check the schema version first.", true);
    std::string backup;
    if (!Guarded([&] { backup = BackupLocalDatabase(Filename(), current); })) return;
    Tell("Database file backup saved to \"" + backup + "\".");
  }
  if (!Ask("The schema upgrade cannot be undone, and the database will stop working with older program version once "
           "it has been upgraded. Please make sure that you have a backup. Continue with the upgrade?",
           false))
    return;
  fCurrentVersion->setText("?");
  fUpgrade->setEnabled(false);
  const bool done = Guarded([&] {
    auto connection = OpenLocalDatabaseForSetup(Filename(), fExtraOptions->text().toStdString());
    fCurrentVersion->setText(QString::number(GetDBSchemaVersion(connection)));
    UpgradeDatabase(connection, stSQLite, [this](int iVersion) {
      fCurrentVersion->setText(QString::number(iVersion));
      fCurrentVersion->repaint();
    });
  });
  if (done) Tell("Upgrade completed successfully.");
}

void TLocalSQLDBConnectionConfigForm::Maintenance(int iTask, int iMaxAgeDays) {
  if (!Ask("Perform maintenance task? This may take a few minutes.", true)) return;
  if (Guarded([&] {
        RunDBMaintenanceTask(OpenLocalDatabaseForSetup(Filename(), fExtraOptions->text().toStdString()), stSQLite,
                             static_cast<TDBMaintenanceTask>(iTask), iMaxAgeDays, Now());
      }))
    Tell("Task completed.");
}

void TLocalSQLDBConnectionConfigForm::CheckIndices() { Maintenance(dmtCheckIndices, 0); }
void TLocalSQLDBConnectionConfigForm::DeleteOldPlaylists() { Maintenance(dmtDeleteOldPlaylists, fPlaylistAge->value()); }
void TLocalSQLDBConnectionConfigForm::CleanUpHistory() { Maintenance(dmtCleanUpHistory, fHistoryAge->value()); }
void TLocalSQLDBConnectionConfigForm::DeleteItemIcons() { Maintenance(dmtDeleteItemIcons, 0); }
void TLocalSQLDBConnectionConfigForm::Vacuum() { Maintenance(dmtVacuum, 0); }

}  // namespace skarvel
