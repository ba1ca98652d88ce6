/*
 * Shows the background scripts held by the scripting module's service and passes every edit
 * straight to it. The page keeps no list of its own: an action takes the selected row, calls the
 * service with that row number, then Refresh rebuilds the tree from GetScripts, so tree rows and
 * service indexes must stay in the same order. Ticking a box takes the same path through
 * EnabledChanged, with fFilling separating user clicks from the rebuild's own changes. The dialog
 * edits a copy of one entry, which reaches the service only after its check has passed.
 */
#include "GUI/Config/BackgroundScriptsConfigPage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {

// The order must match the header labels set in the page's constructor, since these values are
// used directly as column numbers.
enum { kColumnScript, kColumnFolder, kColumnOptions, kColumnState };

// Loaded is tested first, so a script that is loaded reads "Running" whatever its Enabled switch
// says; the switch only chooses between the two texts for a script that is not loaded.
std::string ScriptStateText(const TBackgroundScriptEntry& iEntry) {
  if (iEntry.Loaded) return Translate("Running");
  return iEntry.Enabled ? Translate("Loads when the playout starts") : Translate("Disabled");
}

// The file dialog of a script file, on the name given; empty when cancelled.
std::string PickScriptFile(const std::string& iCurrent) {
  TFileDialogRequest request;
  request.Filter = GetScriptFileFilter();
  request.DefaultName = iCurrent;
  const TFileDialogAnswer answer = RunFileDialog(request);
  // Only the first file counts if the dialog returns several, and an accepted answer without files
  // is treated like a cancel. Callers therefore need to test only for an empty string.
  return answer.Accepted && !answer.Files.empty() ? answer.Files.front() : std::string();
}

}  // namespace

// ---------------------------------------------------------------- one script

TBackgroundScriptDialog::TBackgroundScriptDialog(QWidget* iOwner) : QDialog(iOwner) {
  setWindowTitle(QStr(Translate("Background Script")));
  auto* layout = new QVBoxLayout(this);
  auto* fileGroup = new QGroupBox(QStr(Translate("Filename")), this);
  fFilename = new QLineEdit();
  // The minimum width is that of 48 letters "x" in the current font, so it follows the font size
  // instead of being a fixed pixel count.
  fFilename->setMinimumWidth(fFilename->fontMetrics().horizontalAdvance(QString(48, 'x')));
  (new QVBoxLayout(fileGroup))->addWidget(EditWithButton(fileGroup, fFilename, [this] {
    const std::string file = PickScriptFile(fFilename->text().toStdString());
    if (!file.empty()) fFilename->setText(QStr(file));
  }));
  layout->addWidget(fileGroup);
  auto* optionsGroup = new QGroupBox(QStr(Translate("Options")), this);
  fAutoReload = new QCheckBox(QStr(Translate("Automatically reload when changed on disk")));
  (new QVBoxLayout(optionsGroup))->addWidget(fAutoReload);
  layout->addWidget(optionsGroup);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // QDialog::accept is virtual, so OK arrives in this class's accept and the dialog stays open
  // while Check refuses the entry.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addStretch(1);
  layout->addWidget(buttons);
}

void TBackgroundScriptDialog::SetEntry(const TBackgroundScriptEntry& iEntry) {
  // The whole entry is kept, not just the two edited fields, so that Entry can hand back the
  // others, such as Enabled, unchanged.
  fEntry = iEntry;
  fFilename->setText(QStr(iEntry.Filename));
  // Setting the text leaves the cursor at its end; moving it to 0 makes a long path show from its
  // beginning.
  fFilename->setCursorPosition(0);
  fAutoReload->setChecked(iEntry.AutoReload);
}

TBackgroundScriptEntry TBackgroundScriptDialog::Entry() const {
  TBackgroundScriptEntry entry = fEntry;
  // Surrounding blanks are cut here, and Check reads the name through Entry too, so the name that
  // was tested is the name the caller gets.
  entry.Filename = fFilename->text().trimmed().toStdString();
  entry.AutoReload = fAutoReload->isChecked();
  return entry;
}

bool TBackgroundScriptDialog::Check() {
  const std::string file = Entry().Filename;
  std::error_code ec;
  // The error_code overload reports a path that cannot be examined as false instead of throwing. A
  // folder is refused as well, because only a regular file passes.
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
    ShowConfigError(Translate("The script file does not exist:") + " " + file);
    return false;
  }
  return true;
}

void TBackgroundScriptDialog::accept() {
  if (Check()) QDialog::accept();
}

// ---------------------------------------------------------------- the page

TBackgroundScriptsConfigPageForm::TBackgroundScriptsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                   bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime), fScripts(iInstance.GetService<IBackgroundScripts>()) {
  // The actions are created before the list because UpdateActions, which runs on selection changes
  // and at the end of Refresh, uses them all. When the service is null the page still builds, with
  // an empty list, disabled actions and a note giving the reason.
  auto* layout = new QVBoxLayout(MainPanel());
  auto* toolbar = new QToolBar(MainPanel());
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  fAdd = toolbar->addAction(QStr(Translate("Add...")), this, [this] { AddScript(); });
  fRemove = toolbar->addAction(QStr(Translate("Remove")), this, [this] { RemoveSelected(); });
  fConfigure = toolbar->addAction(QStr(Translate("Configure")), this, [this] { ConfigureSelected(); });
  toolbar->addSeparator();
  fUp = toolbar->addAction(QStr(Translate("Move Up")), this, [this] { MoveSelected(-1); });
  fDown = toolbar->addAction(QStr(Translate("Move Down")), this, [this] { MoveSelected(1); });
  layout->addWidget(toolbar);
  fList = new QTreeWidget(MainPanel());
  fList->setRootIsDecorated(false);
  fList->setHeaderLabels(
      {QStr(Translate("Script")), QStr(Translate("Folder")), QStr(Translate("Options")), QStr(Translate("State"))});
  fList->header()->setSectionResizeMode(kColumnFolder, QHeaderView::Stretch);
  fList->header()->setStretchLastSection(false);
  fList->header()->resizeSection(kColumnScript, 220);
  fList->header()->resizeSection(kColumnOptions, 100);
  fList->header()->resizeSection(kColumnState, 190);
  layout->addWidget(fList, 1);
  fNote = new QLabel(MainPanel());
  fNote->setWordWrap(true);
  fNote->setText(QStr(fScripts ? Translate("Ticked scripts load when the playout starts and react to its events; "
                                           "changes take effect at once in a running playout.")
                               : Translate("The scripting module is not loaded: background scripts are not available.")));
  layout->addWidget(fNote);
  connect(fList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* iItem, int iColumn) {
    // Setting texts, tooltips and check states in Refresh also emits itemChanged; without the flag
    // each rebuilt row would be sent back to the service as a user's click. The tick box sits in
    // the script column, so changes in other columns do not matter.
    if (fFilling || iColumn != kColumnScript) return;
    EnabledChanged(fList->indexOfTopLevelItem(iItem), iItem->checkState(kColumnScript) == Qt::Checked);
  });
  connect(fList, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
  connect(fList, &QTreeWidget::itemDoubleClicked, this, [this] { ConfigureSelected(); });
  Refresh();
}

// Returns -1 when no row is current, which the actions treat as nothing to do.
int TBackgroundScriptsConfigPageForm::SelectedRow() const {
  return fList->currentItem() ? fList->indexOfTopLevelItem(fList->currentItem()) : -1;
}

void TBackgroundScriptsConfigPageForm::SelectRow(int iRow) {
  if (iRow >= 0 && iRow < fList->topLevelItemCount()) fList->setCurrentItem(fList->topLevelItem(iRow));
  // Called even when the row is out of range or already current, since no selection signal comes
  // then and the buttons must still match the new row count.
  UpdateActions();
}

void TBackgroundScriptsConfigPageForm::Refresh() {
  // Read before the list is cleared, as clearing drops the current item. What is remembered is the
  // position, not the script, so a caller that moves a script has to select its new row
  // afterwards.
  const int selected = SelectedRow();
  fFilling = true;
  fList->clear();
  if (fScripts)
    for (const auto& entry : fScripts->GetScripts()) {
      auto* item = new QTreeWidgetItem(fList);
      const std::filesystem::path file(entry.Filename);
      item->setText(kColumnScript, QStr(file.filename().string()));
      item->setText(kColumnFolder, QStr(file.parent_path().string()));
      item->setToolTip(kColumnScript, QStr(entry.Filename));
      item->setToolTip(kColumnFolder, QStr(entry.Filename));
      item->setCheckState(kColumnScript, entry.Enabled ? Qt::Checked : Qt::Unchecked);
      item->setText(kColumnOptions, entry.AutoReload ? QStr(Translate("Auto reload")) : QString());
      item->setText(kColumnState, QStr(ScriptStateText(entry)));
    }
  fFilling = false;
  // Keeps the position, or falls back to the last row. With three scripts and row 2 selected,
  // removing it leaves a count of 2, so row 1 is selected; an emptied list gives -1 and no
  // selection.
  SelectRow(selected < fList->topLevelItemCount() ? selected : fList->topLevelItemCount() - 1);
}

void TBackgroundScriptsConfigPageForm::UpdateActions() {
  const int row = SelectedRow();
  const int count = fList->topLevelItemCount();
  fAdd->setEnabled(fScripts != nullptr);
  fRemove->setEnabled(fScripts && row >= 0);
  fConfigure->setEnabled(fScripts && row >= 0);
  // The first row cannot go up and the last cannot go down: with three rows, row 0 enables only
  // Down, row 1 both and row 2 only Up.
  fUp->setEnabled(fScripts && row > 0);
  fDown->setEnabled(fScripts && row >= 0 && row < count - 1);
}

void TBackgroundScriptsConfigPageForm::ShowLoadError(const std::string& iFilename, const std::string& iError) {
  ShowConfigError(Translate("The background script could not be loaded and stays switched off:") + " " + iFilename +
                  "\n\n" + iError);
}

void TBackgroundScriptsConfigPageForm::AddScript() {
  if (!fScripts) return;
  const std::string file = PickScriptFile({});
  if (file.empty()) return;
  TBackgroundScriptEntry entry;
  entry.Filename = file;
  std::string error;
  const int row = fScripts->AddScript(entry, &error);
  // The list is rebuilt and the row selected before any error is shown, so the message appears
  // over a list that already reflects the service's state.
  Refresh();
  SelectRow(row);
  if (!error.empty()) ShowLoadError(file, error);
}

void TBackgroundScriptsConfigPageForm::RemoveSelected() {
  const int row = SelectedRow();
  if (!fScripts || row < 0) return;
  fScripts->RemoveScript(row);
  Refresh();
}

void TBackgroundScriptsConfigPageForm::ConfigureSelected(TBackgroundScriptDialog* iDialog) {
  const int row = SelectedRow();
  if (!fScripts || row < 0) return;
  const auto scripts = fScripts->GetScripts();
  // The row comes from the tree but the entries are fetched anew, so a service list that has
  // become shorter than the tree must not be indexed past its end.
  if (row >= static_cast<int>(scripts.size())) return;
  std::unique_ptr<TBackgroundScriptDialog> own;
  TBackgroundScriptDialog* dialog = iDialog;
  if (!dialog) {
    own = std::make_unique<TBackgroundScriptDialog>(this);
    dialog = own.get();
    // Only a dialog created here is filled from the service and run modally. One that is handed in
    // is taken as already filled, and its Check stands in for the test that accept would make.
    dialog->SetEntry(scripts[static_cast<size_t>(row)]);
    if (dialog->exec() != QDialog::Accepted) return;
  } else if (!dialog->Check()) {
    return;
  }
  const TBackgroundScriptEntry entry = dialog->Entry();
  // Only the file name and the reload option are passed on; the other fields of the entry play no
  // part in this change.
  const std::string error = fScripts->ChangeScript(row, entry.Filename, entry.AutoReload);
  Refresh();
  if (!error.empty()) ShowLoadError(entry.Filename, error);
}

void TBackgroundScriptsConfigPageForm::MoveSelected(int iDelta) {
  const int row = SelectedRow();
  const int target = row + iDelta;
  // Row and target are both tested because with nothing selected, row -1 and a delta of 1 give
  // target 0, which looks valid on its own. Row 0 with delta -1 gives target -1 and is ignored.
  if (!fScripts || row < 0 || target < 0 || target >= fList->topLevelItemCount()) return;
  fScripts->MoveScript(row, target);
  Refresh();
  SelectRow(target);
}

// Runs inside the tree's itemChanged signal. Refresh deletes all items, including the one being
// reported, so it is queued until the signal has returned; Qt discards the queued call if the page
// is destroyed first.
void TBackgroundScriptsConfigPageForm::EnabledChanged(int iRow, bool iEnabled) {
  if (!fScripts || iRow < 0) return;
  const std::string error = fScripts->SetScriptEnabled(iRow, iEnabled);
  // The full path is taken from the tooltip, as the column's text holds only the file name.
  const std::string file = fList->topLevelItem(iRow)->toolTip(kColumnScript).toStdString();
  // the row shows what the module made of it: a script that failed to load is off again
  QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
  if (!error.empty()) ShowLoadError(file, error);
}

void TBackgroundScriptsConfigPageForm::SaveSettings() {
  // Edits have already reached the service when they were made, so saving only asks it to store
  // its current list.
  if (fScripts) fScripts->SaveScripts();
}

}  // namespace skarvel
