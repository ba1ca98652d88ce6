/*
 * Builds the settings pages of the now-playing outputs and ties their controls to named settings.
 * A constructor adds a page, fills it with groups and edits and then links each control to a
 * setting, which leaves loading and saving to the base form. The HTTP parameter table is the
 * exception: it is not linked, so its form fills, checks and stores the rows itself. Controls
 * carry the setting's name as object name, and several constructors read it back to link a whole
 * list in one loop. The module at the end registers an adapter for the forms.
 */
#include "modules/NowPlaying/GUI/NowPlayingConfigForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "GUI/Item/SmallDialogs.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

// Captions and labels pass through here. Setting keys and preset addresses are converted without
// translation, because they must be the same in every language.
QString NowPlayingText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// A group on the page with a form of labelled rows.
QFormLayout* NowPlayingGroup(QWidget* iPage, const std::string& iCaption) {
  auto* group = new QGroupBox(NowPlayingText(iCaption), iPage);
  auto* form = new QFormLayout(group);
  // The cast is unchecked, so the page must have a QVBoxLayout. Groups appear in the order in
  // which they are made.
  static_cast<QVBoxLayout*>(iPage->layout())->addWidget(group);
  return form;
}

// The stretch takes the spare height and keeps the groups at the top. Call it after the last
// group: a widget added later would land below the stretch.
void NowPlayingEndPage(QWidget* iPage) { static_cast<QVBoxLayout*>(iPage->layout())->addStretch(1); }

// An edit named after the setting it shows; a label of "" spans the row.
QLineEdit* NowPlayingEdit(QFormLayout* iForm, const std::string& iLabel, const std::string& iKey, bool iMasked = false) {
  // The parent is the widget the form's layout belongs to, so the form must already sit on a
  // widget or inside a widget's layout.
  auto* edit = new QLineEdit(iForm->parentWidget());
  // More than a label for the control: constructors that link in a loop take the setting's key
  // from this name, so a misspelt key would link to the wrong setting.
  edit->setObjectName(QString::fromStdString(iKey));
  // Masking changes the display only; text() still returns what was typed.
  if (iMasked) edit->setEchoMode(QLineEdit::Password);
  if (iLabel.empty()) iForm->addRow(edit);
  else iForm->addRow(NowPlayingText(iLabel), edit);
  return edit;
}

// An edit that also offers the given texts.
QComboBox* NowPlayingPresetBox(QFormLayout* iForm, const std::string& iLabel, const std::string& iKey,
                               const std::vector<std::string>& iPresets) {
  auto* box = new QComboBox(iForm->parentWidget());
  box->setObjectName(QString::fromStdString(iKey));
  // Being editable, the box treats its items as suggestions and accepts other text as well.
  box->setEditable(true);
  for (const std::string& preset : iPresets) box->addItem(QString::fromStdString(preset));
  iForm->addRow(NowPlayingText(iLabel), box);
  return box;
}

// The memo gets a parent but no place in a layout; the caller has to add it to one.
QPlainTextEdit* NowPlayingMemo(QWidget* iParent, const std::string& iKey) {
  auto* memo = new QPlainTextEdit(iParent);
  memo->setObjectName(QString::fromStdString(iKey));
  return memo;
}

// The four fields both Radioplayer versions send, in the group "Log Format".
std::vector<QWidget*> NowPlayingRadioplayerFormat(QWidget* iPage) {
  QFormLayout* format = NowPlayingGroup(iPage, "Log Format");
  // The elements of a braced list are evaluated from left to right, so the rows appear in the
  // order written here. The edits are returned unlinked, for the caller to link along with its own
  // controls.
  return {NowPlayingEdit(format, "Artist:", "ArtistFormat"), NowPlayingEdit(format, "Title:", "TitleFormat"),
          NowPlayingEdit(format, "Description:", "DescriptionFormat"),
          NowPlayingEdit(format, "Image URL:", "ImageURLFormat")};
}

}  // namespace

// The stations' usual ingest services; any other address may be typed.
const std::vector<std::string>& RadioplayerIngestHosts() {
  // A local static is built on the first call and lives until the program ends, so the returned
  // reference stays valid.
  static const std::vector<std::string> hosts{"ingest.radioplayer.co.uk", "ingest.radioplayer.de"};
  return hosts;
}

const std::vector<std::string>& Radioplayer2IngestURLs() {
  static const std::vector<std::string> urls{"https://ingest.radioplayer.cloud"};
  return urls;
}

// ---------------------------------------------------------------- files

TFileLogInterfaceConfigForm::TFileLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                         IInterfacePtr iObject, void* iData)
    : TBaseFileLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The base form made this edit; here it gets the object name that matches its setting, like the
  // edits made in this form.
  Filename()->setObjectName("Filename");
  auto* layout = static_cast<QVBoxLayout*>(GeneralPage()->layout());
  auto* group = new QGroupBox(NowPlayingText("Line Format"), GeneralPage());
  auto* format = new QLineEdit(group);
  format->setObjectName("Format");
  (new QVBoxLayout(group))->addWidget(format);
  // Above the stretch that ends the page.
  layout->insertWidget(layout->count() - 1, group);
  // Only the format is linked here, since the other controls on the page belong to the base form.
  Link(format, "Format");
}

// Shows the file name with a browse button above the template. Both texts are linked, while the
// button merely changes the text of the file name edit.
TXMLLogInterfaceConfigForm::TXMLLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                       void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* general = AddOwnPage("General");
  auto* fileGroup = new QGroupBox(NowPlayingText("Filename"), general);
  auto* fileRow = new QHBoxLayout(fileGroup);
  fFilename = new QLineEdit(fileGroup);
  fFilename->setObjectName("Filename");
  auto* browse = new QPushButton("...", fileGroup);
  browse->setObjectName("SelectFilename");
  connect(browse, &QPushButton::clicked, this, [this] { SelectFilename(); });
  // The stretch factor gives the edit the spare width and leaves the button at its natural size.
  fileRow->addWidget(fFilename, 1);
  fileRow->addWidget(browse);
  auto* templateGroup = new QGroupBox(NowPlayingText("XML Template"), general);
  QPlainTextEdit* xml = NowPlayingMemo(templateGroup, "XMLTemplate");
  (new QVBoxLayout(templateGroup))->addWidget(xml);
  general->layout()->addWidget(fileGroup);
  // The template takes all spare height, so this page needs no stretch at its end.
  static_cast<QVBoxLayout*>(general->layout())->addWidget(templateGroup, 1);
  Link(fFilename, "Filename");
  Link(xml, "XMLTemplate");
}

// Puts the chosen name into the edit and does not touch the output itself; the setting changes
// when the form is saved. A cancelled dialog leaves the text as it was.
void TXMLLogInterfaceConfigForm::SelectFilename() {
  TFileDialogRequest request;
  // A save dialog, because the file is an output and need not exist yet.
  request.Save = true;
  request.Filter = "XML File (*.xml)|*.xml";
  request.DefaultExtension = "xml";
  // The present text is offered as it stands, including any placeholders in it.
  request.DefaultName = fFilename->text().toStdString();
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (answer.Accepted && !answer.Files.empty()) fFilename->setText(QString::fromStdString(answer.Files.front()));
}

// ---------------------------------------------------------------- database and e-mail

TDatabaseLogInterfaceConfigForm::TDatabaseLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* general = AddOwnPage("General");
  QFormLayout* connection = NowPlayingGroup(general, "Database Connection String");
  // Only the heading is translated. The connection strings below it are syntax and have to read
  // the same in any language.
  auto* examples = new QLabel(NowPlayingText("Examples:") +
                                  "\nDriverID=SQLite;Database=/var/lib/skarvel/logging.db"
                                  "\nDriverID=PG;Server=db.studio;Database=logging;User_Name=skarvel;Password=secret",
                              connection->parentWidget());
  // Lets the user mark an example with the mouse and copy it into the edit below.
  examples->setTextInteractionFlags(Qt::TextSelectableByMouse);
  connection->addRow(examples);
  // No label: the group's caption already names the edit, which then spans the whole row.
  QLineEdit* url = NowPlayingEdit(connection, "", "URL");
  QFormLayout* statement = NowPlayingGroup(general, "SQL Statement");
  QLineEdit* sql = NowPlayingEdit(statement, "", "Statement");
  NowPlayingEndPage(general);
  Link(url, "URL");
  Link(sql, "Statement");
}

TEmailLogInterfaceConfigForm::TEmailLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                           IInterfacePtr iObject, void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* general = AddOwnPage("General");
  auto* form = new QFormLayout();
  // The form joins the page's layout before any edit is made, because NowPlayingEdit takes the
  // parent widget from the form. Before this step the form has no parent widget to give.
  static_cast<QVBoxLayout*>(general->layout())->addLayout(form);
  QLineEdit* recipient = NowPlayingEdit(form, "Recipients:", "Recipient");
  QLineEdit* subject = NowPlayingEdit(form, "Subject:", "Subject");
  // Made on the page and then placed as a form row, since NowPlayingMemo does no layout itself.
  QPlainTextEdit* body = NowPlayingMemo(general, "Body");
  form->addRow(NowPlayingText("Body:"), body);
  Link(recipient, "Recipient");
  Link(subject, "Subject");
  Link(body, "Body");
}

// ---------------------------------------------------------------- HTTP

THTTPLogInterfaceConfigForm::THTTPLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                         IInterfacePtr iObject, void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // Order on the page is base URL, parameters, authentication. The table is the one control
  // without a Link; DoLoad and DoSave carry its rows.
  QWidget* general = AddOwnPage("General");
  auto* layout = static_cast<QVBoxLayout*>(general->layout());
  QLineEdit* baseURL = NowPlayingEdit(NowPlayingGroup(general, "Base URL"), "", "BaseURL");
  auto* parameters = new QGroupBox(NowPlayingText("Parameters"), general);
  auto* parametersLayout = new QVBoxLayout(parameters);
  // Starts without rows. DoLoad adds the stored ones and an empty one for typing.
  fParameters = new QTableWidget(0, 2, parameters);
  fParameters->setObjectName("Parameters");
  fParameters->setHorizontalHeaderLabels({NowPlayingText("Parameter"), NowPlayingText("Value")});
  fParameters->verticalHeader()->hide();
  fParameters->setColumnWidth(0, 140);
  fParameters->horizontalHeader()->setStretchLastSection(true);
  // A cell opens for editing as soon as it becomes current, so the user need not double-click.
  fParameters->setEditTriggers(QAbstractItemView::AllEditTriggers);
  auto* utf8 = new QCheckBox(NowPlayingText("Use UTF-8 encoding"), parameters);
  utf8->setObjectName("UTF8Encoding");
  parametersLayout->addWidget(fParameters, 1);
  parametersLayout->addWidget(utf8);
  // The table's group takes the spare height, so the page has no stretch at its end.
  layout->addWidget(parameters, 1);
  QFormLayout* authentication = NowPlayingGroup(general, "Authentication");
  QLineEdit* user = NowPlayingEdit(authentication, "User:", "User");
  QLineEdit* password = NowPlayingEdit(authentication, "Password:", "Password", true);
  // Typing in the last row thus brings up a new empty row, which is how parameters are added
  // without a button.
  connect(fParameters, &QTableWidget::cellChanged, this, [this] { KeepEmptyRow(); });
  Link(baseURL, "BaseURL");
  Link(utf8, "UTF8Encoding");
  Link(user, "User");
  Link(password, "Password");
  resize(560, 560);
}

// Makes sure the last row is empty. With two rows and text in the second, a third is added; with
// the second still blank, nothing happens. Rows are not removed here, so clearing cells can leave
// several blank ones.
void THTTPLogInterfaceConfigForm::KeepEmptyRow() {
  const int rows = fParameters->rowCount();
  const auto filled = [this](int iRow) {
    // A cell that was never filled may have no item at all, hence the null test. Text of blanks
    // alone counts as empty.
    for (int column = 0; column < 2; ++column)
      if (const QTableWidgetItem* item = fParameters->item(iRow, column); item && !item->text().trimmed().isEmpty())
        return true;
    return false;
  };
  if (rows > 0 && !filled(rows - 1)) return;
  // Adding a row can change cells, and the signal would call this method again in the middle of
  // its work. The former state is put back afterwards, rather than plain false, so a caller that
  // blocked the signals itself keeps them blocked.
  const bool blocked = fParameters->blockSignals(true);
  AddNameValueRow(*fParameters);
  fParameters->blockSignals(blocked);
}

// The base loads the linked controls, then the table is filled from the output's parameter list.
void THTTPLogInterfaceConfigForm::DoLoad() {
  inherited::DoLoad();
  auto output = std::dynamic_pointer_cast<IBaseHTTPLogInterface>(Object());
  // Without the block, each cell written would trigger KeepEmptyRow and could slip blank rows in
  // between the parameters. One call after the filling does the job.
  const bool blocked = fParameters->blockSignals(true);
  FillNameValueGrid(*fParameters, output ? output->GetParameters() : nullptr);
  fParameters->blockSignals(blocked);
  KeepEmptyRow();
}

// A message from the base form takes precedence and ends the check. Otherwise the table is
// searched from the top, and the first bad row is reported and made current; an empty message
// means the form can be saved.
void THTTPLogInterfaceConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  inherited::DoCanSave(oMessage, oControl);
  if (!oMessage.empty()) return;
  // A value still being typed counts as typed.
  fParameters->setCurrentIndex(QModelIndex());
  for (int row = 0; row < fParameters->rowCount(); ++row) {
    // Either item can be null in a row that was only partly filled; it is treated as empty text.
    const QTableWidgetItem* name = fParameters->item(row, 0);
    const QTableWidgetItem* value = fParameters->item(row, 1);
    // The name is trimmed but the value is not, so blanks around a value are kept. A name
    // containing "=" is refused since name "a=b" with value "c" would be stored as "a=b=c", where
    // the end of the name can no longer be told.
    const QString nameText = name ? name->text().trimmed() : QString();
    const QString valueText = value ? value->text() : QString();
    // Stored as "name=value" lines read back until the first without a name:
    // a nameless row would lose itself and every row after it.
    if (nameText.isEmpty() && !valueText.trimmed().isEmpty())
      oMessage = TranslateFmt("Parameter %d has a value but no name.", {std::to_string(row + 1)});
    else if (nameText.contains('='))
      oMessage = TranslateFmt("The name of parameter %d must not contain \"=\".", {std::to_string(row + 1)});
    // Rows with a proper name pass, with or without a value, and so does a row left wholly blank,
    // such as the one kept at the end.
    if (oMessage.empty()) continue;
    oControl = fParameters;
    fParameters->setCurrentCell(row, 0);
    return;
  }
}

// Builds a new list from the rows and hands it over whole, so a parameter deleted from the table
// also disappears from the output. Rows "artist" with "%a" and one blank row give the single line
// "artist=%a".
void THTTPLogInterfaceConfigForm::DoSave() {
  inherited::DoSave();
  // Moving the current cell away closes an open editor and commits its text, so saving does not
  // depend on DoCanSave having done so before.
  fParameters->setCurrentIndex(QModelIndex());
  auto output = std::dynamic_pointer_cast<IBaseHTTPLogInterface>(Object());
  if (!output) return;
  IStringsPtr parameters = TStringsAdapter::Create();
  for (int row = 0; row < fParameters->rowCount(); ++row) {
    const QTableWidgetItem* name = fParameters->item(row, 0);
    const QTableWidgetItem* value = fParameters->item(row, 1);
    const std::string nameText = name ? name->text().trimmed().toStdString() : std::string();
    // Drops the blank row at the end and any other row without a name.
    if (nameText.empty()) continue;
    parameters->Add(nameText + "=" + (value ? value->text().toStdString() : std::string()));
  }
  output->SetParameters(parameters);
}

// ---------------------------------------------------------------- streaming servers

TBaseStreamingLogInterfaceConfigForm::TBaseStreamingLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                           IInterfacePtr iObject, void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* general = AddOwnPage("General");
  // Kept in a member so that a derived form can add rows to the same group through
  // StreamParameters().
  fStream = NowPlayingGroup(general, "Stream Parameters");
  QLineEdit* url = NowPlayingEdit(fStream, "Server URL:", "URL");
  // A hint shown while the edit is empty; it is not part of the text and is not saved.
  url->setPlaceholderText(NowPlayingText("e.g. http://server:8000"));
  QLineEdit* password = NowPlayingEdit(fStream, "Password:", "Password", true);
  QLineEdit* format = NowPlayingEdit(NowPlayingGroup(general, "Log Format"), "", "LogFormat");
  NowPlayingEndPage(general);
  Link(url, "URL");
  Link(password, "Password");
  Link(format, "LogFormat");
}

// The base constructor has already built and linked the common controls, so the two rows added
// here appear below them in the stream group, above the log format.
TIcecast2LogInterfaceConfigForm::TIcecast2LogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseStreamingLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QLineEdit* mount = NowPlayingEdit(StreamParameters(), "Mount point:", "Mount");
  mount->setPlaceholderText(NowPlayingText("e.g. /live"));
  QLineEdit* user = NowPlayingEdit(StreamParameters(), "User name:", "User");
  Link(mount, "Mount");
  Link(user, "User");
}

// ---------------------------------------------------------------- station data services

TTuneInLogInterfaceConfigForm::TTuneInLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                             IInterfacePtr iObject, void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The controls are gathered in a list first and linked in one loop, so each setting name is
  // written once, at the edit it belongs to.
  QWidget* page = AddOwnPage("TuneIn");
  QFormLayout* keys = NowPlayingGroup(page, "API Keys");
  std::vector<QWidget*> controls{NowPlayingEdit(keys, "Partner ID:", "PartnerID"),
                                 NowPlayingEdit(keys, "Partner Key:", "PartnerKey", true),
                                 NowPlayingEdit(keys, "Station ID:", "StationID")};
  NowPlayingEndPage(page);
  for (QWidget* control : controls) Link(control, control->objectName().toStdString());
}

// Combines the connection settings with the four shared format edits. The list holds plain QWidget
// pointers because the host is a combo box and the others are line edits.
TRadioplayerLogInterfaceConfigForm::TRadioplayerLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                       IInterfacePtr iObject, void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* general = AddOwnPage("General");
  QFormLayout* api = NowPlayingGroup(general, "Ingestor API");
  std::vector<QWidget*> controls{NowPlayingPresetBox(api, "Host:", "Host", RadioplayerIngestHosts()),
                                 NowPlayingEdit(api, "User:", "User"), NowPlayingEdit(api, "Station ID:", "StationID"),
                                 NowPlayingEdit(api, "Password:", "Password", true)};
  // Adds the format edits before the loop below; a control missing from the list would be shown
  // but not linked to a setting.
  for (QWidget* control : NowPlayingRadioplayerFormat(general)) controls.push_back(control);
  NowPlayingEndPage(general);
  for (QWidget* control : controls) Link(control, control->objectName().toStdString());
}

// Differs from the form above in asking for a full URL instead of a host and in the additional
// station UID; the format group is the same.
TRadioplayer2LogInterfaceConfigForm::TRadioplayer2LogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                         IInterfacePtr iObject, void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* general = AddOwnPage("General");
  QFormLayout* api = NowPlayingGroup(general, "Ingestor API");
  std::vector<QWidget*> controls{NowPlayingPresetBox(api, "URL:", "URL", Radioplayer2IngestURLs()),
                                 NowPlayingEdit(api, "User:", "User"), NowPlayingEdit(api, "Station ID:", "StationID"),
                                 NowPlayingEdit(api, "Password:", "Password", true),
                                 NowPlayingEdit(api, "Station UID:", "StationUID")};
  for (QWidget* control : NowPlayingRadioplayerFormat(general)) controls.push_back(control);
  NowPlayingEndPage(general);
  for (QWidget* control : controls) Link(control, control->objectName().toStdString());
}

TMediaBroadcastPADLogInterfaceConfigForm::TMediaBroadcastPADLogInterfaceConfigForm(QWidget* iOwner,
                                                                                   IInstanceData& iInstance,
                                                                                   IInterfacePtr iObject, void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* general = AddOwnPage("General");
  QFormLayout* connection = NowPlayingGroup(general, "Multiplexer Connection");
  QLineEdit* port = nullptr;
  std::vector<QWidget*> controls{NowPlayingEdit(connection, "Host name or IP:", "Host"),
                                 port = NowPlayingEdit(connection, "Port:", "Port"),
                                 NowPlayingEdit(connection, "Login:", "Login"),
                                 NowPlayingEdit(connection, "Password:", "Password", true),
                                 NowPlayingEdit(NowPlayingGroup(general, "DLS"), "Format:", "DLSFormat")};
  // Limits typing to at most five digits, which still admits an empty edit, 0 or 99999; the range
  // is checked in DoCanSave. The edit owns the validator and deletes it.
  port->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), port));
  NowPlayingEndPage(general);
  for (QWidget* control : controls) Link(control, control->objectName().toStdString());
}

// Accepts ports from 1 to 65535. For example, 70000 can be typed, as it has five digits, but is
// refused here with a message, and the port edit is returned as the control at fault.
void TMediaBroadcastPADLogInterfaceConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  inherited::DoCanSave(oMessage, oControl);
  if (!oMessage.empty()) return;
  // Found by the object name set in the constructor. The result is used without a null test, so
  // both places must keep the same name.
  auto* port = findChild<QLineEdit*>("Port");
  int32_t value = 0;
  if (TryStrToInt32(Trim(port->text().toStdString()), value) && value >= 1 && value <= 65535) return;
  oMessage = TranslateFmt("%s: please enter a number from %d to %d.", {Translate("Port"), "1", "65535"});
  oControl = port;
}

TPanedaAPILogInterfaceConfigForm::TPanedaAPILogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                   IInterfacePtr iObject, void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* general = AddOwnPage("General");
  QFormLayout* api = NowPlayingGroup(general, "API Connection");
  // The "DLS" group is made while the list is being evaluated, after the URL and token edits, and
  // so stands below the connection group.
  std::vector<QWidget*> controls{NowPlayingEdit(api, "URL:", "URL"), NowPlayingEdit(api, "Token:", "Token", true),
                                 NowPlayingEdit(NowPlayingGroup(general, "DLS"), "Format:", "DLSFormat")};
  NowPlayingEndPage(general);
  for (QWidget* control : controls) Link(control, control->objectName().toStdString());
}

// ---------------------------------------------------------------- module

void TNowPlayingGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TFileLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TXMLLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDatabaseLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TEmailLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<THTTPLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseStreamingLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TIcecast2LogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TTuneInLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TRadioplayerLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TRadioplayer2LogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TMediaBroadcastPADLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TPanedaAPILogInterfaceConfigForm>, 0);
}

}  // namespace skarvel
