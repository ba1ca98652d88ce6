/*
 * Builds the pages for the connection, label templates and album art in the constructor, then
 * moves their values between the widgets and the edited object. Single-value fields are tied to a
 * property name through Link, so DoLoad and DoSave here handle just the label table. DoCanSave
 * checks the numeric fields and reports the first bad one with its control. The label table has
 * one row per label number, and the row is that number minus MIN_DHD_GLOBALLABEL wherever the
 * table is filled, loaded or saved.
 */
#include "modules/DHD/GUI/DHDRestLogInterfaceConfigForm.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Classes/text/Tools.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString RestLogText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Holds the replaceable file chooser in a function-local static, so it exists from its first use
// and is shared by every instance of the form.
TDHDRestLogInterfaceConfigForm::TFileChooser& RestLogFileChooser() {
  static TDHDRestLogInterfaceConfigForm::TFileChooser chooser;
  return chooser;
}

// The validator lets through at most nine digits, so the largest entry, 999999999, still fits an
// int32_t. It also accepts an empty field and knows no range, which is why DoCanSave has to check
// again.
QLineEdit* RestLogNumberEdit(QWidget* iParent) {
  auto* edit = new QLineEdit(iParent);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), edit));
  return edit;
}

}  // namespace

// Assigning nullptr empties the std::function, and SelectDefaultFile then falls through to
// QFileDialog. The setting outlives the form, so whoever replaces the chooser has to reset it.
void TDHDRestLogInterfaceConfigForm::SetFileChooser(TFileChooser iChooser) { RestLogFileChooser() = std::move(iChooser); }

TDHDRestLogInterfaceConfigForm::TDHDRestLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                               IInterfacePtr iObject, void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* general = AddOwnPage("General");
  auto* connection = new QGroupBox(RestLogText("Core Connection"), general);
  auto* connectionForm = new QFormLayout(connection);
  fHost = new QLineEdit(connection);
  fPort = RestLogNumberEdit(connection);
  fToken = new QLineEdit(connection);
  fToken->setEchoMode(QLineEdit::Password);
  fUseSSL = new QCheckBox(RestLogText("Use SSL/HTTPS"), connection);
  connectionForm->addRow(RestLogText("Host name or IP:"), fHost);
  connectionForm->addRow(RestLogText("Port:"), fPort);
  connectionForm->addRow(RestLogText("Token:"), fToken);
  connectionForm->addRow(fUseSSL);
  general->layout()->addWidget(connection);
  // The cast relies on AddOwnPage giving the page a QVBoxLayout; another layout type would make
  // this undefined behaviour.
  static_cast<QVBoxLayout*>(general->layout())->addStretch(1);
  // The strings are the property names the fields are linked under, so they must match the names
  // the edited object uses and are not translated.
  Link(fHost, "Host");
  Link(fPort, "Port");
  Link(fToken, "Token");
  Link(fUseSSL, "UseSSL");

  QWidget* labels = AddOwnPage("Labels");
  fLabels = new QTableWidget(MAX_DHD_GLOBALLABEL - MIN_DHD_GLOBALLABEL + 1, 2, labels);
  fLabels->setHorizontalHeaderLabels({RestLogText("Label"), RestLogText("Log Fornat")});
  fLabels->verticalHeader()->hide();
  fLabels->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  // With every trigger on, a single click or a key press starts editing a template.
  fLabels->setEditTriggers(QAbstractItemView::AllEditTriggers);
  fLabels->setSelectionMode(QAbstractItemView::SingleSelection);
  for (int n = MIN_DHD_GLOBALLABEL; n <= MAX_DHD_GLOBALLABEL; ++n) {
    auto* number = new QTableWidgetItem(QString::number(n));
    // Clearing the editable flag keeps the label number fixed in spite of the edit triggers above.
    number->setFlags(number->flags() & ~Qt::ItemIsEditable);
    fLabels->setItem(n - MIN_DHD_GLOBALLABEL, 0, number);
    // Each template cell needs an item even while empty: QTableWidget::item returns null for a
    // cell without one, and DoLoad and DoSave use the result unchecked.
    fLabels->setItem(n - MIN_DHD_GLOBALLABEL, 1, new QTableWidgetItem());
  }
  labels->layout()->addWidget(fLabels);

  QWidget* albumArt = AddOwnPage("Album Art");
  fAlbumArt = new QCheckBox(RestLogText("Enable album art upload to picture object"), albumArt);
  auto* albumForm = new QFormLayout();
  fObjectID = RestLogNumberEdit(albumArt);
  fMaxResolution = RestLogNumberEdit(albumArt);
  auto* fileRow = new QWidget(albumArt);
  auto* fileLayout = new QHBoxLayout(fileRow);
  fileLayout->setContentsMargins(0, 0, 0, 0);
  fDefaultFile = new QLineEdit(fileRow);
  fDefaultFileButton = new QToolButton(fileRow);
  fDefaultFileButton->setText("...");
  fileLayout->addWidget(fDefaultFile, 1);
  fileLayout->addWidget(fDefaultFileButton);
  albumForm->addRow(RestLogText("Object ID:"), fObjectID);
  albumForm->addRow(RestLogText("Max. Resolution:"), fMaxResolution);
  albumForm->addRow(RestLogText("Default File:"), fileRow);
  albumArt->layout()->addWidget(fAlbumArt);
  static_cast<QVBoxLayout*>(albumArt->layout())->addLayout(albumForm);
  static_cast<QVBoxLayout*>(albumArt->layout())->addStretch(1);
  Link(fAlbumArt, "AlbumArtEnabled");
  Link(fObjectID, "AlbumArtObject");
  Link(fMaxResolution, "AlbumArtSize");
  Link(fDefaultFile, "AlbumArtDefaultFile");
  connect(fDefaultFileButton, &QToolButton::clicked, this, [this] { SelectDefaultFile(); });
}

// An installed chooser replaces the system dialog entirely. Both paths leave fileName empty on
// cancel, and the field then keeps its text.
void TDHDRestLogInterfaceConfigForm::SelectDefaultFile() {
  const std::string current = fDefaultFile->text().toStdString();
  std::string fileName;
  if (RestLogFileChooser()) fileName = RestLogFileChooser()(this, current);
  else {
    QFileDialog dialog(this, RestLogText("Default File"), QString::fromStdString(current),
                       QString::fromStdString(Translate("Portable Network Graphics") + " (*.png)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("png");
    // Opens the dialog with the present file preselected, if there is one.
    if (!current.empty()) dialog.selectFile(QString::fromStdString(current));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      fileName = dialog.selectedFiles().front().toStdString();
  }
  if (!fileName.empty()) fDefaultFile->setText(QString::fromStdString(fileName));
}

// The base class check goes first, and its message and control are kept if it objects. Otherwise
// the fields are tried in table order and the first failure ends the search, so one problem is
// reported at a time. All three are checked whether or not album art is enabled.
void TDHDRestLogInterfaceConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  inherited::DoCanSave(oMessage, oControl);
  if (!oMessage.empty()) return;
  struct TRange {
    QLineEdit* Edit;
    const char* Caption;
    int32_t Min, Max;
  };
  const TRange ranges[] = {{fPort, "Port", 1, 65535},
                           {fObjectID, "Object ID", MIN_DHD_OBJECTID, MAX_DHD_OBJECTID},
                           {fMaxResolution, "Max. Resolution", 0, 99999}};
  for (const TRange& range : ranges) {
    int32_t value = 0;
    // Text must parse and lie within both limits, which are inclusive. A port of 70000 parses but
    // exceeds 65535, so the message names Port with 1 to 65535; a resolution of 0 passes.
    if (TryStrToInt32(Trim(range.Edit->text().toStdString()), value) && value >= range.Min && value <= range.Max) continue;
    oMessage = TranslateFmt("%s: please enter a number from %d to %d.",
                            {Translate(range.Caption), std::to_string(range.Min), std::to_string(range.Max)});
    // Hands back the offending field along with the message, so the caller knows which control is
    // meant.
    oControl = range.Edit;
    return;
  }
}

void TDHDRestLogInterfaceConfigForm::DoLoad() {
  inherited::DoLoad();
  auto output = std::dynamic_pointer_cast<IDHDRESTLogInterface>(Object());
  // An object without this interface leaves the table as the constructor filled it.
  if (!output) return;
  // The templates are indexed by the label number itself, while table rows start at 0, hence the
  // subtraction on the table side only.
  const TDHDRESTLogInterfaceGlobalLabelConfig templates = output->GetGlobalLabelConfig();
  for (int n = MIN_DHD_GLOBALLABEL; n <= MAX_DHD_GLOBALLABEL; ++n)
    fLabels->item(n - MIN_DHD_GLOBALLABEL, 1)->setText(QString::fromStdString(templates.at(static_cast<size_t>(n))));
}

void TDHDRestLogInterfaceConfigForm::DoSave() {
  inherited::DoSave();
  // A template still being typed is taken as typed.
  fLabels->setCurrentIndex(QModelIndex());
  auto output = std::dynamic_pointer_cast<IDHDRESTLogInterface>(Object());
  if (!output) return;
  // Starts from empty templates and fills one per row, so the object receives the complete set in
  // a single call and a cleared cell overwrites its earlier template.
  TDHDRESTLogInterfaceGlobalLabelConfig templates{};
  for (int n = MIN_DHD_GLOBALLABEL; n <= MAX_DHD_GLOBALLABEL; ++n)
    templates.at(static_cast<size_t>(n)) = fLabels->item(n - MIN_DHD_GLOBALLABEL, 1)->text().toStdString();
  output->SetGlobalLabelConfig(templates);
}

}  // namespace skarvel
