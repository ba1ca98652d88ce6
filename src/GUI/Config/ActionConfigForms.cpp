/*
 * Builds the settings pages for the program's actions, and the list editor in which actions are
 * loaded, saved and renamed. A form's constructor lays out the widgets and ties simple fields to a
 * named property of the edited object with Link. What a link can't carry is moved by hand, from
 * the object into the widgets in DoLoad and back in DoSave, each after the inherited step. Boxes
 * whose entries stand for IDs or numbers rely on the entry's position, so filling, loading and
 * saving must count alike. Nested action lists are edited in a working copy that reaches the
 * object only in DoSave. DescribeActionConfigForms at the end registers the forms with the module.
 */
#include "GUI/Config/ActionConfigForms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsInterface.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/actions/DatabaseActions.h"
#include "Instance/actions/MixerActions.h"
#include "Instance/actions/NetworkActions.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"
#include "GUI/Framework/SelectionLists.h"
#include "Playlist/Actions.h"
#include "Playlist/FileNames.h"
#include "Playlist/ToolServices.h"

namespace skarvel {

namespace {

// Translates first and converts afterwards, so callers pass the untranslated text.
QString ActionFormText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// A group with a form layout, added to the page's layout.
QFormLayout* AddFormGroup(QWidget* iPage, const std::string& iCaption) {
  auto* group = new QGroupBox(ActionFormText(iCaption), iPage);
  auto* form = new QFormLayout(group);
  // The page must already have a layout, and groups appear in the order in which they are added.
  iPage->layout()->addWidget(group);
  return form;
}

// The stretch takes the height left over and keeps the groups at the top of the page. Call it
// after the last group, since whatever is added later lands below the gap. The cast is unchecked,
// so the page's layout has to be a QVBoxLayout.
void EndPage(QWidget* iPage) { static_cast<QVBoxLayout*>(iPage->layout())->addStretch(1); }

// The program's icon of the name, also greyed when disabled.
QIcon ActionFormIcon(const std::string& iName) {
  return TSVGCache::Instance().CreateImageList(16, {"icons8\\" + iName}).front();
}

// Pairs of caption and pattern separated by bars. Loading and saving share it, so both dialogs
// offer the same kinds of files.
const std::string kActionListFilter = "Skarvel Action List (*.ska)|*.ska|All files|*.*";

}  // namespace

// A title of the action's own goes before its caption: with the title "Jingle" and the caption
// "Play file" the list shows "Jingle", and with an empty title "Play file". A null action gives an
// empty text, which lets callers pass the result of a failed cast.
std::string ActionDisplayText(const IActionPtr& iAction) {
  if (!iAction) return {};
  const std::string title = iAction->GetTitle();
  return title.empty() ? iAction->GetCaption() : title;
}

// ---------------------------------------------------------------- the action list editor

TEditActionListForm::TEditActionListForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseListConfigPageForm(iOwner, iInstance, iRuntime) {
  // The toolbar comes from the base form, whose constructor has run by now; the buttons of this
  // form are appended to it.
  auto* toolbar = MainPanel()->findChild<QToolBar*>();
  toolbar->addSeparator();
  QAction* rename = toolbar->addAction(ActionFormIcon("edit"), ActionFormText("Rename"), this, [this] { RenameFocused(); });
  rename->setShortcut(Qt::Key_F2);
  rename->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  fLoad = toolbar->addAction(ActionFormIcon("opened-folder"), ActionFormText("Load"), this, [this] { LoadClicked(); });
  fSave = toolbar->addAction(ActionFormIcon("save"), ActionFormText("Save"), this, [this] { SaveClicked(); });
  SetClasses(iInstance.GetFactory().GetClasses(IAction::IID));
  TreeView()->header()->hide();
  // No list is set yet, so Load and Save start out disabled.
  UpdateFileActions();
}

// The form edits the very list it is given, shared with the caller, and not a copy. A caller whose
// changes must be revocable hands in a working copy, as the two forms with nested lists do.
void TEditActionListForm::SetActionList(IActionListPtr iList) {
  fActionList = std::move(iList);
  std::vector<IFactoryClassPtr> classes = Instance().GetFactory().GetClasses(IAction::IID);
  // The single column computes its text from the item whenever it is asked, so a changed title
  // needs no second place to be stored. An item that is no IAction shows as an empty text.
  SetList(fActionList, {TListColumn{Translate("Action"), [](const IInterfacePtr& iItem) {
                                      return ActionDisplayText(std::dynamic_pointer_cast<IAction>(iItem));
                                    }}});
  SetClasses(std::move(classes));
  UpdateFileActions();
}

// Depends on fActionList alone and therefore has to run after each change of that pointer.
void TEditActionListForm::UpdateFileActions() {
  fLoad->setEnabled(fActionList != nullptr);
  fSave->setEnabled(fActionList != nullptr);
}

// Errors of reading pass on to the caller; LoadClicked is the one that shows them. Without a list
// the call does nothing.
void TEditActionListForm::LoadFromFile(const std::string& iFilename) {
  if (!fActionList) return;
  fActionList->LoadFromFile(iFilename);
  // The load changed the list behind the view's back, so the model has to be matched with it
  // again.
  TreeView()->ListModel()->Reconcile();
}

// Like loading, this leaves a failure to the caller and does nothing without a list.
void TEditActionListForm::SaveToFile(const std::string& iFilename) {
  if (fActionList) fActionList->SaveToFile(iFilename);
}

void TEditActionListForm::LoadClicked() {
  TFileDialogRequest request;
  request.Title = Translate("Load Action List");
  request.Filter = kActionListFilter;
  const TFileDialogAnswer answer = RunFileDialog(request);
  // An accepted dialog may still bring no file, and front() on an empty list would be undefined.
  if (!answer.Accepted || answer.Files.empty()) return;
  try {
    LoadFromFile(answer.Files.front());
  } catch (const std::exception& e) {
    // The error must end here, because Qt doesn't support exceptions leaving a slot.
    ShowConfigError(e.what());
  }
}

void TEditActionListForm::SaveClicked() {
  TFileDialogRequest request;
  // Turns the request into one for a file to be written; the extension below belongs to the same
  // action list format as the filter.
  request.Save = true;
  request.Title = Translate("Save Action List");
  request.Filter = kActionListFilter;
  request.DefaultExtension = "ska";
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return;
  try {
    SaveToFile(answer.Files.front());
  } catch (const std::exception& e) {
    ShowConfigError(e.what());
  }
}

// An empty title takes the action's own title away, after which ActionDisplayText falls back to
// the caption. Rows outside the list are ignored.
void TEditActionListForm::SetActionTitle(int iRow, const std::string& iTitle) {
  if (!fActionList || iRow < 0 || iRow >= fActionList->GetCount()) return;
  fActionList->GetItem(iRow)->SetTitle(iTitle);
}

void TEditActionListForm::RenameFocused() {
  // The row of the view is used directly as the index in the list, so both must have the same
  // order. With no current item the row is -1 and nothing happens.
  const int row = TreeView()->currentIndex().row();
  if (!fActionList || row < 0 || row >= fActionList->GetCount()) return;
  // Holding the pointer keeps the action alive while the dialog runs its own event loop.
  const IActionPtr action = fActionList->GetItem(row);
  bool ok = false;
  // The field starts with the text shown in the list, which is the caption when the action has no
  // title. That is why the result is compared with the caption below.
  const QString title = QInputDialog::getText(this, ActionFormText("Rename"), ActionFormText("Title:"),
                                              QLineEdit::Normal, QString::fromStdString(ActionDisplayText(action)), &ok);
  if (!ok) return;
  // The caption typed back unchanged keeps the action without a title of its own.
  const std::string text = title.toStdString();
  // With the caption "Play file", typing "Play file" stores an empty title and typing "Jingle"
  // stores "Jingle". A cleared field also stores an empty title, so the caption shows again.
  // SetActionTitle checks the row once more, after the dialog has closed.
  SetActionTitle(row, text == action->GetCaption() ? std::string() : text);
}

// ---------------------------------------------------------------- nested action lists

void TActionListActionConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<TActionListAction>(); }

// The list in fActions belongs to the form. The embedded editor works on it, so the action keeps
// its own list unchanged until DoSave.
TActionListActionConfigForm::TActionListActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                         void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData), fActions(CreateActionList(iInstance)) {
  QWidget* page = AddActionPage("Action List");
  fActionForm = new TEditActionListForm(page, iInstance);
  // The editor gets the list once. DoLoad later refills this same object instead of replacing it,
  // so the editor's pointer stays valid.
  fActionForm->SetActionList(fActions);
  page->layout()->addWidget(fActionForm);
}

// Fills the working copy from the action and then matches the embedded editor's model with it,
// since the copy goes past the view.
void TActionListActionConfigForm::DoLoad() {
  inherited::DoLoad();
  if (auto action = std::dynamic_pointer_cast<TActionListAction>(Object())) fActions->Copy(action->GetActions());
  fActionForm->TreeView()->ListModel()->Reconcile();
}

// Copies the contents back instead of handing over the list, so the form's list and the action's
// list stay two separate objects and the form can be edited further after saving.
void TActionListActionConfigForm::DoSave() {
  inherited::DoSave();
  if (auto action = std::dynamic_pointer_cast<TActionListAction>(Object())) action->GetActions()->Copy(fActions);
}

// ---------------------------------------------------------------- files

void TBaseFileActionConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseFileAction>(); }

TBaseFileActionConfigForm::TBaseFileActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                     void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The page isn't closed with EndPage here, because derived forms such as the one for playlists
  // add their groups below the filename.
  fGeneral = AddActionPage("General");
  fFilename = new QLineEdit();
  auto* group = new QGroupBox(ActionFormText("Filename"), fGeneral);
  (new QVBoxLayout(group))->addWidget(EditWithButton(group, fFilename, [this] { BrowseFile(); }));
  fGeneral->layout()->addWidget(group);
  Link(fFilename, "Filename");
}

// Only the text field changes here. The action receives the name through the link when the form is
// saved, so a chosen file can still be given up.
void TBaseFileActionConfigForm::BrowseFile() {
  TFileDialogRequest request;
  // The action is asked at each click, so every kind of file action offers its own file types. If
  // the object isn't a file action, the filter stays empty.
  if (auto action = std::dynamic_pointer_cast<IBaseFileAction>(Object())) request.Filter = action->GetFilter();
  // The dialog starts from what the field shows now, which may differ from the name stored in the
  // action.
  request.DefaultName = fFilename->text().toStdString();
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (answer.Accepted && !answer.Files.empty()) fFilename->setText(QString::fromStdString(answer.Files.front()));
}

void TPlaylistActionConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IPlaylistAction>(); }

// The importers are fetched once and kept, because the positions in fImporters give the format box
// its meaning: entry 0 is automatic and entry i + 1 is fImporters[i]. DoLoad and DoSave both count
// on this.
TPlaylistActionConfigForm::TPlaylistActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                     void* iData)
    : TBaseFileActionConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fImporters(iInstance.GetFactory().GetClasses(IPlaylistImporter::IID)) {
  auto* formatGroup = new QGroupBox(ActionFormText("File Format"), GeneralPage());
  fFileFormat = new QComboBox(formatGroup);
  fFileFormat->addItem(ActionFormText("(automatic)"));
  for (const IFactoryClassPtr& importer : fImporters)
    fFileFormat->addItem(QString::fromStdString(importer->GetClassDescription()));
  (new QVBoxLayout(formatGroup))->addWidget(fFileFormat);
  GeneralPage()->layout()->addWidget(formatGroup);

  auto* tasksGroup = new QGroupBox(ActionFormText("Import Tasks for Unknown Files"), GeneralPage());
  fImportTasks = new TCheckList(tasksGroup);
  fImportTasks->SetMembers(EnumTypeInfo<TFileImportTask>(), TEnumSet<TFileImportTasks>::AllValues().Ordinals());
  (new QVBoxLayout(tasksGroup))->addWidget(fImportTasks);
  GeneralPage()->layout()->addWidget(tasksGroup);

  auto* optionsGroup = new QGroupBox(ActionFormText("Options"), GeneralPage());
  fPlaylistOptions = new TCheckList(optionsGroup);
  fPlaylistOptions->SetMembers(EnumTypeInfo<TPlaylistActionOption>(),
                               TEnumSet<TPlaylistActionOptions>::AllValues().Ordinals());
  // Limits the list to the height of its rows, so that it doesn't take space from the import
  // tasks. Three rows of 18 pixels with a frame of 1 give 3 * 18 + 2 * 1 + 4 = 60. The members
  // must be set before, as an empty list has no row to measure.
  fPlaylistOptions->setMaximumHeight(fPlaylistOptions->sizeHintForRow(0) * fPlaylistOptions->count() +
                                     2 * fPlaylistOptions->frameWidth() + 4);
  (new QVBoxLayout(optionsGroup))->addWidget(fPlaylistOptions);
  GeneralPage()->layout()->addWidget(optionsGroup);
}

void TPlaylistActionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto action = std::dynamic_pointer_cast<IPlaylistAction>(Object());
  if (!action) return;
  // Automatic is chosen first and stays chosen when the stored format is empty or matches none of
  // the importers.
  fFileFormat->setCurrentIndex(0);
  const std::string format = action->GetFileFormat();
  for (size_t i = 0; i < fImporters.size(); ++i)
    if (!format.empty() && fImporters[i]->GetClassID() == format) {
      // The shift by one skips the automatic entry: a match at i = 2 selects entry 3.
      fFileFormat->setCurrentIndex(static_cast<int>(i) + 1);
      break;
    }
  fImportTasks->SetChecked(action->GetFileImportTasks().Ordinals());
  fPlaylistOptions->SetChecked(action->GetPlaylistOptions().Ordinals());
}

void TPlaylistActionConfigForm::DoSave() {
  inherited::DoSave();
  auto action = std::dynamic_pointer_cast<IPlaylistAction>(Object());
  if (!action) return;
  const int entry = fFileFormat->currentIndex();
  // The reverse of the shift in DoLoad: entry 3 stores the class ID of fImporters[2]. Entry 0, and
  // also -1 for no entry, store an empty format, which means automatic.
  action->SetFileFormat(entry >= 1 ? fImporters[static_cast<size_t>(entry - 1)]->GetClassID() : std::string());
  action->SetFileImportTasks(TFileImportTasks::FromOrdinals(fImportTasks->Checked(action->GetFileImportTasks().Ordinals())));
  action->SetPlaylistOptions(
      TPlaylistActionOptions::FromOrdinals(fPlaylistOptions->Checked(action->GetPlaylistOptions().Ordinals())));
}

// ---------------------------------------------------------------- serial port

void TComPortActionConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IComPortAction>(); }

TComPortActionConfigForm::TComPortActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                   void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* page = AddActionPage("General");
  QFormLayout* form = AddFormGroup(page, "Serial Port");
  fPort = new QComboBox(page);
  // Editable, so that a port missing from the filled list can still be typed in.
  fPort->setEditable(true);
  FillSerialPortList(iInstance, *fPort);
  fData = new QLineEdit(page);
  form->addRow(ActionFormText("Port:"), fPort);
  form->addRow(ActionFormText("Data:"), fData);
  EndPage(page);
  // Only the data is linked. The port goes through DoLoad and DoSave because its shown and stored
  // names can differ.
  Link(fData, "Data");
}

// The box shows device files; the action keeps the port's stored name.
void TComPortActionConfigForm::DoLoad() {
  inherited::DoLoad();
  if (auto action = std::dynamic_pointer_cast<TComPortAction>(Object())) SelectStoredChoice(*fPort, action->GetPort());
}

// The counterpart of SelectStoredChoice: the box's choice is turned back into the stored name
// before the action gets it.
void TComPortActionConfigForm::DoSave() {
  inherited::DoSave();
  if (auto action = std::dynamic_pointer_cast<TComPortAction>(Object())) action->SetPort(StoredChoice(*fPort));
}

// ---------------------------------------------------------------- network files and streams

void TURLActionConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IURLAction>(); }

TURLActionConfigForm::TURLActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // Kept in a member and left without EndPage, since the stream form puts its duration group on
  // the same page.
  fGeneral = AddActionPage("General");
  QFormLayout* form = AddFormGroup(fGeneral, "Source");
  fURL = new QLineEdit(fGeneral);
  fItemTitle = new QLineEdit(fGeneral);
  form->addRow(ActionFormText("URL:"), fURL);
  form->addRow(ActionFormText("Title:"), fItemTitle);
  // Both fields are plain texts carried by their links, so this form needs no DoLoad or DoSave of
  // its own.
  Link(fURL, "URL");
  Link(fItemTitle, "ItemTitle");
}

void TStreamActionConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IStreamAction>(); }

TStreamActionConfigForm::TStreamActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                 void* iData)
    : TURLActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* group = new QGroupBox(ActionFormText("Duration:"), GeneralPage());
  auto* layout = new QHBoxLayout(group);
  // Both radio buttons have the group as their parent, which makes Qt treat them as exclusive:
  // checking one unchecks the other.
  fUnlimited = new QRadioButton(ActionFormText("unlimited"), group);
  fLimited = new QRadioButton(group);
  fDuration = new QLineEdit(group);
  fDuration->setPlaceholderText("0:30:00");
  layout->addWidget(fUnlimited);
  layout->addWidget(fLimited);
  layout->addWidget(fDuration, 1);
  GeneralPage()->layout()->addWidget(group);
  // The duration is the last group of this page, so the page that the URL form left open is closed
  // here.
  EndPage(GeneralPage());
  // Checked before the signals are connected, so the handler doesn't run for it; the direct call
  // at the end sets the first state of the duration field.
  fUnlimited->setChecked(true);
  connect(fUnlimited, &QRadioButton::toggled, this, [this] { UpdateDurationEnabled(); });
  connect(fLimited, &QRadioButton::toggled, this, [this] { UpdateDurationEnabled(); });
  UpdateDurationEnabled();
}

// The duration can be typed only while the limited choice is checked. A switch toggles both
// buttons and so runs this twice, which does no harm as it only reads the present state.
void TStreamActionConfigForm::UpdateDurationEnabled() { fDuration->setEnabled(fLimited->isChecked()); }

void TStreamActionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto action = std::dynamic_pointer_cast<IStreamAction>(Object());
  if (!action) return;
  const TTimeValue duration = action->GetDuration();
  // A duration of 0 stands for unlimited, so the radio buttons need no stored value of their own.
  if (duration != 0) {
    fLimited->setChecked(true);
    fDuration->setText(QString::fromStdString(FormatTimeValue("h:nn:ss", false, duration)));
  } else {
    fUnlimited->setChecked(true);
    fDuration->clear();
  }
  // Needed even with the signals connected, as toggled isn't sent when the right button was
  // checked already.
  UpdateDurationEnabled();
}

// With unlimited checked the text is ignored and 0 is stored. A limited duration that reads as 0
// is stored the same way and therefore loads as unlimited next time.
void TStreamActionConfigForm::DoSave() {
  inherited::DoSave();
  if (auto action = std::dynamic_pointer_cast<IStreamAction>(Object()))
    action->SetDuration(fUnlimited->isChecked() ? 0 : StrToDuration(fDuration->text().trimmed().toStdString()));
}

// ---------------------------------------------------------------- any database action

namespace {

// Sub-playlists 1 to 64 beside the master playlist.
constexpr int kLastSubPlaylist = 64;

QComboBox* AddListGroup(QWidget* iPage, const std::string& iCaption) {
  auto* group = new QGroupBox(ActionFormText(iCaption), iPage);
  auto* box = new QComboBox(group);
  box->setEditable(false);
  // A box of all the sub-playlists has 65 entries, so the opened list shows at most 20 of them and
  // scrolls.
  box->setMaxVisibleItems(20);
  (new QVBoxLayout(group))->addWidget(box);
  iPage->layout()->addWidget(group);
  return box;
}

}  // namespace

void TDatabaseActionConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDatabaseAction>(); }

TDatabaseActionConfigForm::TDatabaseActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                     void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fDatabasePage = AddActionPage("Database");
  fDatabase = AddListGroup(fDatabasePage, "Database Connection");
  fSubPlaylist = AddListGroup(fDatabasePage, "Sub-Playlist");
  // The stretch is already in place when a derived constructor runs, which is why derived forms
  // must add their groups with AddDatabasePageGroup.
  EndPage(fDatabasePage);
}

void TDatabaseActionConfigForm::AddDatabasePageGroup(QWidget* iGroup) {
  auto* layout = static_cast<QVBoxLayout*>(fDatabasePage->layout());
  // The last item of the layout is the stretch, so the group goes right before it. With two groups
  // and the stretch the count is 3 and the new group gets index 2; the next one gets index 3, so
  // groups keep the order of the calls.
  layout->insertWidget(layout->count() - 1, iGroup);
}

// Derived forms can override this to offer fewer databases. It is asked in DoLoad and not in the
// constructor, where an override wouldn't be reached yet.
bool TDatabaseActionConfigForm::AcceptsDatabase(IDatabase&) { return true; }

// Both boxes are rebuilt on each load, so the connections offered are those present at that
// moment.
void TDatabaseActionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto action = std::dynamic_pointer_cast<IDatabaseAction>(Object());
  fDatabase->clear();
  // This list runs parallel to the box: the ID at an index belongs to the entry at the same index.
  // Any entry added to one needs its partner in the other.
  fDatabaseIDs.clear();
  fDatabase->addItem(ActionFormText("(First active connection)"));
  // The empty ID belongs to the entry for the first active connection.
  fDatabaseIDs.emplace_back();
  fDatabase->setCurrentIndex(0);
  fSubPlaylist->clear();
  fSubPlaylist->addItem(ActionFormText("Master Playlist"));
  // The entry's index is the sub-playlist's number, with the master playlist as 0, so loading and
  // saving need no conversion.
  for (int i = 1; i <= kLastSubPlaylist; ++i)
    fSubPlaylist->addItem(QString::fromStdString(TranslateFmt("Sub-playlist %d", {std::to_string(i)})));
  const std::string wanted = action ? action->GetDatabaseID() : std::string();
  if (IDatabaseListPtr databases = Instance().GetDatabases()) {
    // The scope covers the whole walk, so the count and the items are read within one and the same
    // scope.
    TReadScope read(*databases);
    for (int i = 0; i < databases->GetCount(); ++i) {
      IDatabasePtr database = databases->GetItem(i);
      // A skipped database gets neither an entry nor an ID, so the two stay in step. If the second
      // of three is refused, the third becomes entry 2 and its ID has index 2.
      if (!database || !AcceptsDatabase(*database)) continue;
      fDatabase->addItem(QString::fromStdString(database->GetCaption()));
      fDatabaseIDs.push_back(database->GetUniqueID());
      // A later database of the same ID wins.
      if (!wanted.empty() && fDatabaseIDs.back() == wanted) fDatabase->setCurrentIndex(fDatabase->count() - 1);
    }
  }
  // Numbers outside the range are moved to its ends, 70 to 64 and -1 to 0. This has to follow the
  // filling of the box, since an entry must exist to be chosen.
  fSubPlaylist->setCurrentIndex(action ? std::clamp(action->GetSubPlaylist(), 0, kLastSubPlaylist) : 0);
}

void TDatabaseActionConfigForm::DoSave() {
  inherited::DoSave();
  auto action = std::dynamic_pointer_cast<IDatabaseAction>(Object());
  if (!action) return;
  const int line = fDatabase->currentIndex();
  // Entry 0, or no entry at all, stores an empty ID for the first active connection; entry 2
  // stores the ID at index 2.
  action->SetDatabaseID(line > 0 && line < static_cast<int>(fDatabaseIDs.size()) ? fDatabaseIDs[line] : std::string());
  // A box without a choice reports -1, which is stored as the master playlist, 0.
  action->SetSubPlaylist(std::max(fSubPlaylist->currentIndex(), 0));
}

// ---------------------------------------------------------------- database playlists

void TDatabasePlaylistActionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<TBaseDatabasePlaylistAction>();
}

TDatabasePlaylistActionConfigForm::TDatabasePlaylistActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TDatabaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The page and its two groups come from the base form; the groups made here are inserted below
  // them.
  QWidget* page = DatabasePage();
  auto* optionsGroup = new QGroupBox(ActionFormText("Playlist Options"), page);
  fPlaylistOptions = new TCheckList(optionsGroup);
  fPlaylistOptions->SetMembers(EnumTypeInfo<TDBPlaylistActionOption>(),
                               TEnumSet<TDBPlaylistActionOptions>::AllValues().Ordinals());
  (new QVBoxLayout(optionsGroup))->addWidget(fPlaylistOptions);
  AddDatabasePageGroup(optionsGroup);

  auto* scriptGroup = new QGroupBox(ActionFormText("Postprocessing Script"), page);
  fScript = new QLineEdit();
  (new QVBoxLayout(scriptGroup))->addWidget(EditWithButton(scriptGroup, fScript, [this] {
    TFileDialogRequest request;
    request.Filter = GetScriptFileFilter();
    request.DefaultName = fScript->text().toStdString();
    const TFileDialogAnswer answer = RunFileDialog(request);
    // A cancelled dialog keeps the path that was typed or loaded.
    if (answer.Accepted && !answer.Files.empty()) fScript->setText(QString::fromStdString(answer.Files.front()));
  }));
  AddDatabasePageGroup(scriptGroup);

  auto* hoursGroup = new QGroupBox(ActionFormText("Options"), page);
  auto* options = new QFormLayout(hoursGroup);
  fHours = new QSpinBox(hoursGroup);
  fHours->setRange(0, 3600);
  options->addRow(ActionFormText("Number of hours to load:"), fHours);
  AddDatabasePageGroup(hoursGroup);
  // Script and hours are carried by their links. The options are a set of flags, so they are moved
  // by hand in DoLoad and DoSave.
  Link(fScript, "PostprocessingScript");
  Link(fHours, "Hours");
}

// The checklist identifies its lines by the ordinals of the enum values, and the set of options is
// handed over in that form.
void TDatabasePlaylistActionConfigForm::DoLoad() {
  inherited::DoLoad();
  if (auto action = std::dynamic_pointer_cast<TBaseDatabasePlaylistAction>(Object()))
    fPlaylistOptions->SetChecked(action->GetPlaylistOptions().Ordinals());
}

void TDatabasePlaylistActionConfigForm::DoSave() {
  inherited::DoSave();
  auto action = std::dynamic_pointer_cast<TBaseDatabasePlaylistAction>(Object());
  if (!action) return;
  action->SetPlaylistOptions(
      TDBPlaylistActionOptions::FromOrdinals(fPlaylistOptions->Checked(action->GetPlaylistOptions().Ordinals())));
}

// ---------------------------------------------------------------- commands

void TExecuteCommandActionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<IExecuteCommandAction>();
}

TExecuteCommandActionConfigForm::TExecuteCommandActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* page = AddActionPage("Action");
  QFormLayout* form = AddFormGroup(page, "Command");
  fCommand = new QComboBox(page);
  // The templates are suggestions to start from; the command itself is free text.
  fCommand->setEditable(true);
  fCommand->setMinimumContentsLength(40);
  // Without a command router the list just stays empty, and a command can still be typed.
  if (auto router = iInstance.GetService<ICommandRouter>())
    for (const std::string& command : router->GetTemplates()) fCommand->addItem(QString::fromStdString(command));
  form->addRow(ActionFormText("Command:"), fCommand);
  EndPage(page);
  Link(fCommand, "Command");
}

void TExecuteCommandActionConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  inherited::DoCanSave(oMessage, oControl);
  // An earlier complaint of the base form is kept, as only one message can be given. The text is
  // trimmed for the test, so a command of nothing but spaces is refused too.
  if (oMessage.empty() && fCommand->currentText().trimmed().isEmpty()) {
    oMessage = Translate("Please enter a command.");
    // Names the field that the message is about.
    oControl = fCommand;
  }
}

// ---------------------------------------------------------------- downloads and mail

void TDownloadFileActionConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDownloadFileAction>(); }

TDownloadFileActionConfigForm::TDownloadFileActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                             IInterfacePtr iObject, void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* page = AddActionPage("General");
  auto* sourceGroup = new QGroupBox(ActionFormText("Source URL"), page);
  fURL = new QLineEdit(sourceGroup);
  (new QVBoxLayout(sourceGroup))->addWidget(fURL);
  page->layout()->addWidget(sourceGroup);
  QFormLayout* auth = AddFormGroup(page, "Authentication (if required)");
  fUser = new QLineEdit(page);
  fPassword = new QLineEdit(page);
  fPassword->setEchoMode(QLineEdit::Password);
  auth->addRow(ActionFormText("User:"), fUser);
  auth->addRow(ActionFormText("Password:"), fPassword);
  auto* destGroup = new QGroupBox(ActionFormText("Destination Filename"), page);
  fLocalFilename = new QLineEdit();
  (new QVBoxLayout(destGroup))->addWidget(EditWithButton(destGroup, fLocalFilename, [this] {
    TFileDialogRequest request;
    // The file is the target of the download, so the dialog asks for a name to write to and not
    // for an existing file.
    request.Save = true;
    request.Filter = Translate("All files") + "|*.*";
    request.DefaultName = fLocalFilename->text().toStdString();
    const TFileDialogAnswer answer = RunFileDialog(request);
    if (answer.Accepted && !answer.Files.empty()) fLocalFilename->setText(QString::fromStdString(answer.Files.front()));
  }));
  page->layout()->addWidget(destGroup);
  auto* typeGroup = new QGroupBox(ActionFormText("Type"), page);
  fType = new QComboBox(typeGroup);
  for (TDownloadType t : {dtDirect, dtAtom}) fType->addItem(QString::fromStdString(Translate(TEnum<TDownloadType>::ToCaption(t))));
  (new QVBoxLayout(typeGroup))->addWidget(fType);
  page->layout()->addWidget(typeGroup);
  EndPage(page);
  // All five fields are linked, the type box included, so the form has no DoLoad or DoSave of its
  // own.
  Link(fURL, "URL");
  Link(fUser, "User");
  Link(fPassword, "Password");
  Link(fLocalFilename, "LocalFilename");
  Link(fType, "Type");
}

void TSendEmailActionConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISendEmailAction>(); }

TSendEmailActionConfigForm::TSendEmailActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                       void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* page = AddActionPage("General");
  auto* form = new QFormLayout();
  fRecipient = new QLineEdit(page);
  fSubject = new QLineEdit(page);
  fBody = new QPlainTextEdit(page);
  form->addRow(ActionFormText("Recipients:"), fRecipient);
  form->addRow(ActionFormText("Subject:"), fSubject);
  form->addRow(ActionFormText("Body:"), fBody);
  // The form gets all the stretch, so the height left over goes to the mail's fields. This takes
  // the place of the EndPage call other pages use.
  static_cast<QVBoxLayout*>(page->layout())->addLayout(form, 1);
  Link(fRecipient, "Recipient");
  Link(fSubject, "Subject");
  Link(fBody, "Body");
}

// ---------------------------------------------------------------- mixer

void TMixerActionConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseMixerAction>(); }

// The three boxes depend on each other from top to bottom: the device decides the destinations,
// and the destination decides the sources. Whoever changes one box must refill the ones below it
// in that order.
TMixerActionConfigForm::TMixerActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                               void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* page = AddActionPage("Mixer");
  QFormLayout* form = AddFormGroup(page, "Mixer Line");
  fDevice = new QComboBox(page);
  fDestination = new QComboBox(page);
  fSource = new QComboBox(page);
  for (QComboBox* box : {fDevice, fDestination, fSource}) box->setMinimumContentsLength(24);
  for (const std::string& name : ListMixerDevices()) fDevice->addItem(QString::fromStdString(name));
  form->addRow(ActionFormText("Device:"), fDevice);
  form->addRow(ActionFormText("Destination:"), fDestination);
  form->addRow(ActionFormText("Source:"), fSource);
  EndPage(page);
  // The activated signal comes only from a choice by the user and not from setCurrentIndex. DoLoad
  // can therefore set the boxes without these handlers replacing the stored choices with the first
  // entries.
  connect(fDevice, &QComboBox::activated, this, [this] {
    FillDestinations();
    // The destination must be chosen before the sources are filled, because FillSources reads the
    // current index. A device without destinations leaves the box at -1.
    fDestination->setCurrentIndex(fDestination->count() > 0 ? 0 : -1);
    FillSources();
    // There is at least the entry for all channels, so index 0 exists even without a destination.
    fSource->setCurrentIndex(0);
  });
  connect(fDestination, &QComboBox::activated, this, [this] {
    FillSources();
    fSource->setCurrentIndex(0);
  });
}

// Keeps the infos in fDestinations, because FillSources later takes the source names from them.
// Without a device the list is emptied, so no lines of the previous device remain.
void TMixerActionConfigForm::FillDestinations() {
  fDestination->clear();
  fDestinations = fDevice->currentIndex() >= 0 ? ListMixerDestinations(fDevice->currentIndex())
                                              : std::vector<TMixerDestinationInfo>{};
  // A destination without a name still gets an entry, so the box's index remains the index in
  // fDestinations.
  for (const auto& destination : fDestinations)
    fDestination->addItem(destination.Name.empty() ? ActionFormText("(none)") : QString::fromStdString(destination.Name));
}

void TMixerActionConfigForm::FillSources() {
  fSource->clear();
  // the first entry stands for the destination line itself (source -1)
  fSource->addItem(ActionFormText("(All channels)"));
  const int destination = fDestination->currentIndex();
  // Without a valid destination only the entry for all channels is left.
  if (destination < 0 || destination >= static_cast<int>(fDestinations.size())) return;
  // The names follow the entry for all channels, so source n stands at entry n + 1.
  for (const auto& name : fDestinations[static_cast<size_t>(destination)].Sources)
    fSource->addItem(QString::fromStdString(name));
}

void TMixerActionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto action = std::dynamic_pointer_cast<IBaseMixerAction>(Object());
  if (!action) return;
  // A stored device beyond the present ones leaves the box without a choice, and FillDestinations
  // then empties the next box.
  fDevice->setCurrentIndex(action->GetDevice() >= 0 && action->GetDevice() < fDevice->count() ? action->GetDevice() : -1);
  FillDestinations();
  // A number that is too high falls back to the last destination: 5 with three entries selects 2.
  // With an empty box the result is -1, no choice.
  fDestination->setCurrentIndex(std::min(action->GetDestination(), fDestination->count() - 1));
  FillSources();
  // Shifts the stored number to the box's entry: -1 for all channels becomes 0, and source 2
  // becomes 3.
  const int source = action->GetSource() + 1;
  // Without a destination no source is chosen either, although the box has its first entry. DoSave
  // relies on this to leave the stored source alone.
  fSource->setCurrentIndex(fDestination->currentIndex() >= 0 && source >= 0 && source < fSource->count() ? source : -1);
}

void TMixerActionConfigForm::DoSave() {
  inherited::DoSave();
  auto action = std::dynamic_pointer_cast<IBaseMixerAction>(Object());
  if (!action) return;
  // A box without a choice leaves the action's value as it is. Settings for a mixer that isn't
  // present thus survive opening and saving the form.
  if (fDevice->currentIndex() >= 0) action->SetDevice(fDevice->currentIndex());
  if (fDestination->currentIndex() >= 0) action->SetDestination(fDestination->currentIndex());
  // Undoes the shift of DoLoad, so entry 0 is stored as -1 and entry 3 as source 2.
  if (fSource->currentIndex() >= 0) action->SetSource(fSource->currentIndex() - 1);
}

// ---------------------------------------------------------------- action commands

void TActionCommandConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IActionCommand>(); }

// Derives from the general form and not from the one for actions, so it lays out the main panel
// itself. As with nested lists, the editor works on fActions, a list of the form's own, until
// DoSave.
TActionCommandConfigForm::TActionCommandConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                   void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData), fActions(CreateActionList(iInstance)) {
  setWindowTitle(ActionFormText("Edit Action Command"));
  auto* layout = new QVBoxLayout(MainPanel());
  auto* commandGroup = new QGroupBox(ActionFormText("Command"), MainPanel());
  fCommand = new QLineEdit(commandGroup);
  (new QVBoxLayout(commandGroup))->addWidget(fCommand);
  layout->addWidget(commandGroup);
  auto* actionsGroup = new QGroupBox(ActionFormText("Actions"), MainPanel());
  fActionForm = new TEditActionListForm(actionsGroup, iInstance);
  fActionForm->SetActionList(fActions);
  (new QVBoxLayout(actionsGroup))->addWidget(fActionForm);
  // The actions get the stretch, so a taller window enlarges the list and not the command group.
  layout->addWidget(actionsGroup, 1);
  Link(fCommand, "Command");
}

void TActionCommandConfigForm::DoLoad() {
  inherited::DoLoad();
  // Set again after the inherited load, so that this title is the one that remains whatever that
  // step does to it.
  setWindowTitle(ActionFormText("Edit Action Command"));
  if (auto command = std::dynamic_pointer_cast<IActionCommand>(Object())) fActions->Copy(command->GetActions());
  // The copy changed the list without the view, so the model is matched with it here.
  fActionForm->TreeView()->ListModel()->Reconcile();
}

void TActionCommandConfigForm::DoSave() {
  inherited::DoSave();
  // Copies, so that the working copy's actions never become the command's own.
  if (auto command = std::dynamic_pointer_cast<IActionCommand>(Object())) command->GetActions()->Copy(fActions);
}

void TActionCommandConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  inherited::DoCanSave(oMessage, oControl);
  // As with the command action, the base form's message comes first, and a command of only spaces
  // counts as empty.
  if (oMessage.empty() && fCommand->text().trimmed().isEmpty()) {
    oMessage = Translate("Please enter a command.");
    oControl = fCommand;
  }
}

// Offers each form under the same interface ID; the types a form can edit are told by its
// DescribeForm. A new form in this file needs both, its DescribeForm and an entry here.
void DescribeActionConfigForms(TModuleDescription& d) {
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TActionListActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseFileActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TPlaylistActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TComPortActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TURLActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TStreamActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDatabaseActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDatabasePlaylistActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TExecuteCommandActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDownloadFileActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TSendEmailActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TMixerActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TActionCommandConfigForm>, 0);
}

}  // namespace skarvel
