/*
 * Puts windows around the two run modes. Run first asks whether a display is available; with one
 * it opens a windowed scope and hands a TNexusWindowRunModeUI to the inherited RunWith, which then
 * calls back for messages, choices, editing and progress. Choosing files goes through
 * TSelectItems2Form, whose list selection is the only record of what is ticked; the box is derived
 * from it. The runner that may replace the dialog's exec is one variable shared by the whole
 * process.
 */
#include "modules/Nexus/GUI/NexusWindowRunModes.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/RunModeWindow.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Item/EditPlaylistItemForm.h"

namespace skarvel {

namespace {

// A static inside the function is built on first use, so the runner can be set or read at any time
// without depending on the order of static initialisation.
TSelectItems2Runner& SelectItemsRunner() {
  static TSelectItems2Runner runner;
  return runner;
}

QString Text(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

}  // namespace

void SetSelectItems2Runner(TSelectItems2Runner iRunner) { SelectItemsRunner() = std::move(iRunner); }

TSelectItems2Form::TSelectItems2Form(QWidget* iOwner) : QDialog(iOwner) {
  setWindowTitle(Text("Select Items"));
  auto* layout = new QVBoxLayout(this);
  fList = new QListWidget(this);
  fList->setSelectionMode(QAbstractItemView::MultiSelection);
  layout->addWidget(fList, 1);
  fSelectAll = new QCheckBox(Text("Select all"), this);
  fSelectAll->setTristate(false);
  layout->addWidget(fSelectAll);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A click on the box selects everything or nothing; the list shows what the lines say.
  connect(fSelectAll, &QCheckBox::clicked, this, [this] {
    // Qt turns the third state on once a box has been shown partially checked, so a later click on
    // an unticked box can yield PartiallyChecked. Anything but Unchecked therefore means "select
    // everything".
    const bool all = fSelectAll->checkState() != Qt::Unchecked;
    if (all)
      fList->selectAll();
    else
      fList->clearSelection();
    // A list whose selection does not change sends no signal, so the box is recomputed here too.
    // In an empty list, for example, a click ticks the box and this unticks it again.
    UpdateSelectAll();
  });
  connect(fList, &QListWidget::itemSelectionChanged, this, [this] { UpdateSelectAll(); });
  resize(560, 420);
}

void TSelectItems2Form::SetItems(const std::vector<std::string>& iItems) {
  fList->clear();
  for (const std::string& item : iItems) fList->addItem(QString::fromStdString(item));
  UpdateSelectAll();
}

void TSelectItems2Form::SelectAll() {
  fList->selectAll();
  UpdateSelectAll();
}

// An index outside the list gives a null item and counts as not selected.
bool TSelectItems2Form::GetSelected(int iIndex) const {
  const QListWidgetItem* item = fList->item(iIndex);
  return item && item->isSelected();
}

// Zero is tested first, so an empty list shows unticked although 0 of 0 are selected. Of three
// lines, one selected gives the partial state and three give the tick.
void TSelectItems2Form::UpdateSelectAll() {
  int selected = 0;
  for (int i = 0; i < fList->count(); ++i) selected += fList->item(i)->isSelected() ? 1 : 0;
  const QSignalBlocker block(fSelectAll);
  fSelectAll->setCheckState(selected == 0                 ? Qt::Unchecked
                            : selected == fList->count() ? Qt::Checked
                                                         : Qt::PartiallyChecked);
}

IProgressIndicatorPtr TNexusWindowRunModeUI::CreateProgress(const std::string& iTitle) {
  return CreateProgressFormIndicator(fInstance, nullptr, Translate(iTitle));
}

// The log gets the message in its untranslated wording, the message box the translated one.
void TNexusWindowRunModeUI::ShowMessage(const std::string& iFormat, const std::vector<std::string>& iArgs) {
  if (auto log = fInstance.GetSystemLog()) log->Log(lcInfo, FillNexusMessage(iFormat, iArgs));
  ShowOKMessage(TranslateFmt(iFormat, iArgs), mbiInformation);
}

bool TNexusWindowRunModeUI::ChooseBackend(const std::vector<std::string>& iCaptions, int& oIndex) {
  return ShowSelectSingleItemDialog(nullptr, Translate("Select Nexus API"), iCaptions, oIndex);
}

// Both vectors go by the same index. All files start out selected, and cancelling returns before
// ioSelected is touched.
bool TNexusWindowRunModeUI::ChooseFiles(const std::vector<std::string>& iFiles, std::vector<bool>& ioSelected) {
  TSelectItems2Form dialog(nullptr);
  dialog.SetItems(iFiles);
  dialog.SelectAll();
  const int result = SelectItemsRunner() ? SelectItemsRunner()(dialog) : dialog.exec();
  if (result != QDialog::Accepted) return false;
  for (size_t i = 0; i < ioSelected.size(); ++i) ioSelected[i] = dialog.GetSelected(static_cast<int>(i));
  return true;
}

bool TNexusWindowRunModeUI::EditItem(const IPlaylistItemPtr& ioItem) {
  TEditPlaylistItemForm dialog(nullptr, fInstance, ioItem, omDefault, false, false, false);
  return RunModalItemDialog(dialog) == QDialog::Accepted;
}

void TNexusImporterWindowMainWindow::Run(const IStringsPtr& iParameters) {
  if (!GUIDisplayAvailable()) {
    TNexusImporterMainWindow::Run(iParameters);
    return;
  }
  // The scope is declared before the UI object, so it outlives it and covers the whole run.
  TWindowedRunModeScope scope(Instance(), Translate("Nexus Importer"));
  TNexusWindowRunModeUI ui(Instance());
  RunWith(ui, iParameters);
}

void TNexusEditorWindowMainWindow::Run(const IStringsPtr& iParameters) {
  if (!GUIDisplayAvailable()) {
    TNexusEditorMainWindow::Run(iParameters);
    return;
  }
  TWindowedRunModeScope scope(Instance(), Translate("Nexus Editor"));
  TNexusWindowRunModeUI ui(Instance());
  RunWith(ui, iParameters);
}

}  // namespace skarvel
