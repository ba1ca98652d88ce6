/*
 * Builds the settings dialogs for the iTunes library and for SQL database connections. Both
 * constructors only create the controls; values come in with DoLoad and go back with DoSave, each
 * calling the base class first. The iTunes form copies its values by hand through IiTunesDatabase.
 * The SQL form binds its text fields to named fields with Link and carries only the protocol by
 * hand, through ISerializable.
 */
#include "modules/MiscDatabases/GUI/OutsideDatabaseConfigForms.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Sql/SimpleSQLInterface.h"
#include "modules/MiscDatabases/iTunesDatabase.h"

namespace skarvel {

namespace {

QString OutsideDBText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// A local static is built at first use, so a chooser can be set before any form exists. It is
// shared by all forms of this class.
TiTunesDatabaseConfigForm::TFileChooser& ITunesFileChooser() {
  static TiTunesDatabaseConfigForm::TFileChooser chooser;
  return chooser;
}

}  // namespace

void TiTunesDatabaseConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IiTunesDatabase>(); }

// Applies to forms already open as well, since ChooseFile looks it up at each click. Setting an
// empty function brings back Qt's own file dialog.
void TiTunesDatabaseConfigForm::SetFileChooser(TFileChooser iChooser) { ITunesFileChooser() = std::move(iChooser); }

TiTunesDatabaseConfigForm::TiTunesDatabaseConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                     void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  auto* pages = new QTabWidget(MainPanel());
  layout->addWidget(pages);
  auto* settings = new QWidget(pages);
  auto* settingsLayout = new QVBoxLayout(settings);
  pages->addTab(settings, OutsideDBText("Settings"));

  auto* fileGroup = new QGroupBox(OutsideDBText("iTunes Music Library.xml File"), settings);
  auto* fileLayout = new QHBoxLayout(fileGroup);
  fFile = new QLineEdit(fileGroup);
  auto* browse = new QPushButton("...", fileGroup);
  browse->setMaximumWidth(32);
  fileLayout->addWidget(fFile, 1);
  fileLayout->addWidget(browse);
  settingsLayout->addWidget(fileGroup);

  auto* substGroup = new QGroupBox(OutsideDBText("Path Substitution"), settings);
  auto* substLayout = new QGridLayout(substGroup);
  fFrom = new QLineEdit(substGroup);
  fTo = new QLineEdit(substGroup);
  substLayout->addWidget(new QLabel(OutsideDBText("Replace..."), substGroup), 0, 0);
  substLayout->addWidget(fFrom, 0, 1);
  substLayout->addWidget(new QLabel(OutsideDBText("With..."), substGroup), 1, 0);
  substLayout->addWidget(fTo, 1, 1);
  settingsLayout->addWidget(substGroup);

  auto* patternGroup = new QGroupBox(OutsideDBText("Hourly Playlist Pattern"), settings);
  auto* patternLayout = new QGridLayout(patternGroup);
  fPattern = new QLineEdit(patternGroup);
  fResolved = new QLabel(patternGroup);
  // The pattern spans both columns of the first row; its resolved text stands in the second row
  // beside the caption.
  patternLayout->addWidget(fPattern, 0, 0, 1, 2);
  patternLayout->addWidget(new QLabel(OutsideDBText("Resolves to:"), patternGroup), 1, 0);
  patternLayout->addWidget(fResolved, 1, 1);
  // Gives spare width to the resolved text and not to its caption.
  patternLayout->setColumnStretch(1, 1);
  settingsLayout->addWidget(patternGroup);
  settingsLayout->addStretch(1);

  connect(browse, &QPushButton::clicked, this, [this] { ChooseFile(); });
  // textChanged also fires for setText, so the preview follows loading as well as typing.
  connect(fPattern, &QLineEdit::textChanged, this, [this] { ShowResolved(); });
  setWindowTitle(OutsideDBText("iTunes"));
}

// The present name is handed over as the starting point. Only the edit field is changed here; the
// database gets the new name in DoSave.
void TiTunesDatabaseConfigForm::ChooseFile() {
  const std::string current = fFile->text().toStdString();
  std::string chosen = ITunesFileChooser()
                           ? ITunesFileChooser()(this, current)
                           : QFileDialog::getOpenFileName(this, OutsideDBText("Select File"),
                                                          QString::fromStdString(current),
                                                          "XML Files (*.xml);;All Files (*)")
                                 .toStdString();
  // An empty answer means nothing was chosen, and the present name stays.
  if (!chosen.empty()) fFile->setText(QString::fromStdString(chosen));
}

void TiTunesDatabaseConfigForm::ShowResolved() {
  // Expands the text now in the field, not the stored pattern, so the user sees the result before
  // saving.
  fResolved->setText(QString::fromStdString(ExpandVariables(Instance(), fPattern->text().toStdString())));
}

void TiTunesDatabaseConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto database = std::dynamic_pointer_cast<IiTunesDatabase>(Object());
  // An object of another kind gives a null cast, and the fields are left as they are.
  if (!database) return;
  fFile->setText(QString::fromStdString(database->GetFilename()));
  fFrom->setText(QString::fromStdString(database->GetSubstPathFrom()));
  fTo->setText(QString::fromStdString(database->GetSubstPathTo()));
  fPattern->setText(QString::fromStdString(database->GetPlaylistPattern()));
  // Needed although textChanged is connected: setText sends no signal when the text stays the
  // same, as with an empty pattern in the still empty field.
  ShowResolved();
}

void TiTunesDatabaseConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto database = std::dynamic_pointer_cast<IiTunesDatabase>(Object());
  if (!database) return;
  database->SetFilename(fFile->text().toStdString());
  database->SetSubstPathFrom(fFrom->text().toStdString());
  database->SetSubstPathTo(fTo->text().toStdString());
  // Stores the pattern as typed, with its variables unresolved; the resolved text is only a
  // preview.
  database->SetPlaylistPattern(fPattern->text().toStdString());
}

void TBaseConfigurableSQLDatabaseConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<IConfigurableSQLDatabase>();
}

TBaseConfigurableSQLDatabaseConfigForm::TBaseConfigurableSQLDatabaseConfigForm(QWidget* iOwner,
                                                                               IInstanceData& iInstance,
                                                                               IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  auto* pages = new QTabWidget(MainPanel());
  layout->addWidget(pages);
  auto* page = new QWidget(pages);
  auto* pageLayout = new QVBoxLayout(page);
  pages->addTab(page, OutsideDBText("Database Connection"));
  auto* group = new QGroupBox(OutsideDBText("Connection Parameters"), page);
  auto* grid = new QGridLayout(group);
  fProtocol = new QComboBox(group);
  std::vector<std::string> drivers;
  // The choices come from the SQL layer's own driver list, so the entries are the driver IDs that
  // DoLoad looks for.
  ListSQLDriverIDs(drivers);
  for (const std::string& driver : drivers) fProtocol->addItem(QString::fromStdString(driver));
  fHost = new QLineEdit(group);
  fDatabase = new QLineEdit(group);
  fUser = new QLineEdit(group);
  fPassword = new QLineEdit(group);
  // Shows masking characters in place of the typed password; text() still returns the real value.
  fPassword->setEchoMode(QLineEdit::Password);
  int row = 0;
  // The order of this table is the order on screen, from Protocol in row 0 to Password in row 4.
  // Captions are translated in the loop, so they are kept here in their untranslated form.
  for (const auto& [caption, control] : std::vector<std::pair<const char*, QWidget*>>{
           {"Protocol:", fProtocol}, {"Host name:", fHost}, {"Database:", fDatabase}, {"User:", fUser},
           {"Password:", fPassword}}) {
    grid->addWidget(new QLabel(OutsideDBText(caption), group), row, 0);
    // row is raised only here, after the label was placed, so that label and control share a row.
    grid->addWidget(control, row++, 1);
  }
  grid->setColumnStretch(1, 1);
  pageLayout->addWidget(group);
  pageLayout->addStretch(1);
  // The second argument is the name of the object's field and must match it. The protocol box is
  // not linked, because DoLoad and DoSave handle it.
  Link(fHost, "Host");
  Link(fDatabase, "Database");
  Link(fUser, "User");
  Link(fPassword, "Password");
  setWindowTitle(OutsideDBText("Database Connection"));
}

}  // namespace skarvel

namespace skarvel {

// The protocol is a driver's name: shown as the list entry of that name, not by its position.
void TBaseConfigurableSQLDatabaseConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  // findText looks for the exact name, case included. A stored name that is not among the drivers
  // gives -1, which leaves the box with no entry selected.
  if (auto object = std::dynamic_pointer_cast<ISerializable>(Object()))
    fProtocol->setCurrentIndex(fProtocol->findText(QString::fromStdString(object->GetField("Protocol").AsString())));
}

void TBaseConfigurableSQLDatabaseConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  // Writes the entry's text, so the stored value does not depend on the order in which the drivers
  // are listed. An object without ISerializable is passed over, as in DoLoad.
  if (auto object = std::dynamic_pointer_cast<ISerializable>(Object()))
    object->SetField("Protocol", fProtocol->currentText().toStdString());
}

}  // namespace skarvel
