/*
 * Edits an hour template: TEditDBTemplateForm is the page with the item list and its palette,
 * TDBAdminTemplateEditForm the dialog that puts the general fields around it. Both work on the
 * same template object, so item changes go into it at once, while the general fields wait for OK,
 * which writes them, calls fOnStore and only then closes. Palette, menu and drops name a class by
 * its index into fClasses. Methods that change items first end an open cell edit and afterwards
 * rebuild the tree's rows. DescribeDBTemplateForms registers the dialogs RunItemDialog looks up.
 */
#include "GUI/Templates/DBTemplateEditForms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDrag>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Templates/DBMusicTemplateItemForms.h"
#include "GUI/Templates/DBTemplateItemKindForms.h"
#include "GUI/Templates/DBTemplateTreeView.h"
#include "Instance/core/Modules.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {

void ShowTemplateError(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiError, {mrOK}, mrOK});
}

// A palette entry: a click inserts its kind, pressing and moving drags it onto the grid.
class TPaletteButton : public QPushButton {
 public:
  TPaletteButton(const QString& iText, int iIndex, QWidget* iParent) : QPushButton(iText, iParent), fIndex(iIndex) {}

 protected:
  void mousePressEvent(QMouseEvent* iEvent) override {
    if (iEvent->button() == Qt::LeftButton) fPressed = iEvent->position().toPoint();
    QPushButton::mousePressEvent(iEvent);
  }
  void mouseMoveEvent(QMouseEvent* iEvent) override {
    // Below the platform's drag distance a move still belongs to a click. The distance is the sum
    // of both directions: with a limit of 10, 4 across and 5 down is not yet a drag, 5 and 5 is.
    if (!(iEvent->buttons() & Qt::LeftButton) ||
        (iEvent->position().toPoint() - fPressed).manhattanLength() < QApplication::startDragDistance()) {
      QPushButton::mouseMoveEvent(iEvent);
      return;
    }
    // Releases the button before the drag takes over; left down, it could take the mouse release
    // as a click and insert a second item.
    setDown(false);
    auto* drag = new QDrag(this);
    drag->setMimeData(TDBTemplateTreeView::PaletteMimeData(fIndex));
    drag->exec(Qt::CopyAction);
  }

 private:
  int fIndex;
  QPoint fPressed;
};

}  // namespace

// ------------------------------------------------------------ item page

TEditDBTemplateForm::TEditDBTemplateForm(QWidget* iOwner, const std::string& iStation,
                                         std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance)
    : QWidget(iOwner), fInstance(iInstance), fDatabase(iDatabase) {
  // The order of this list must stay as it is from here on: palette buttons, menu entries and drag
  // data all carry an index into it.
  fClasses = iInstance.GetFactory().GetClasses(IDBTemplateItem::IID);
  // The tree comes first because fData, which the item dialogs receive, takes its template names,
  // folders and sub-playlists from it.
  fTree = new TDBTemplateTreeView(this, iStation, iDatabase, iInstance);
  fData.Database = iDatabase;
  fData.Station = iStation;
  fData.HourTemplateNames = fTree->GetHourTemplateNames();
  fData.Folders = fTree->Context().Folders;
  fData.SubPlaylists = fTree->Context().SubPlaylists;

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(this);
  layout->addWidget(splitter);

  // The palette: one full-width button per kind, in the kind's colour.
  auto* paletteArea = new QScrollArea(splitter);
  paletteArea->setWidgetResizable(true);
  auto* paletteHost = new QWidget(paletteArea);
  auto* paletteLayout = new QVBoxLayout(paletteHost);
  paletteLayout->setContentsMargins(2, 2, 2, 2);
  paletteLayout->setSpacing(2);
  ISkinManagerPtr skin = DBTemplateSkin(iInstance);
  for (size_t i = 0; i < fClasses.size(); ++i) {
    auto* button =
        new TPaletteButton(QString::fromStdString(Translate(fClasses[i]->GetClassDescription())), int(i), paletteHost);
    const std::string colorText = fClasses[i]->GetClassColor();
    if (!colorText.empty() && skin) {
      // clNone is the fallback for a text that yields no colour; the button then keeps its
      // ordinary look, as it does without a skin.
      const TColor color = skin->GetEffectiveColorFromString(colorText, clNone);
      if (color != clNone) {
        const QColor background = ColorToQColor(color);
        // Light backgrounds get black text, dark ones white, split at a lightness of 140 out of
        // 255: 200 gives black, 140 itself white.
        const QColor text = background.lightness() > 140 ? QColor(Qt::black) : QColor(Qt::white);
        button->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; padding: 4px; }")
                                  .arg(background.name(), text.name()));
      }
    }
    button->setToolTip(DBText("Drag into the list, or click to insert before the selected item"));
    connect(button, &QPushButton::clicked, this, [this, i] { PaletteClicked(int(i)); });
    paletteLayout->addWidget(button);
    fPalette.push_back(button);
  }
  paletteLayout->addStretch(1);
  paletteArea->setWidget(paletteHost);

  auto* right = new QWidget(splitter);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QToolBar(right);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  fAdd = new QToolButton(toolbar);
  fAdd->setText(DBText("Add..."));
  fAddMenu = new QMenu(fAdd);
  for (size_t i = 0; i < fClasses.size(); ++i)
    fAddMenu->addAction(QString::fromStdString(Translate(fClasses[i]->GetClassDescription())), this,
                        [this, i] { AddOfClass(int(i)); });
  fAdd->setMenu(fAddMenu);
  fAdd->setPopupMode(QToolButton::InstantPopup);
  toolbar->addWidget(fAdd);
  fRemove = toolbar->addAction(DBText("Remove"), this, [this] { RemoveSelected(); });
  // No cell was clicked here, so colNumber is passed in place of one; a double click in the tree
  // passes the real column.
  fConfigure = toolbar->addAction(DBText("Configure"), this, [this] { ConfigureSelected(DBTemplateColumn::colNumber); });
  toolbar->addSeparator();
  fImport = toolbar->addAction(DBText("Import"), this, [this] { ImportClicked(); });
  fExport = toolbar->addAction(DBText("Export"), this, [this] { ExportClicked(); });
  rightLayout->addWidget(toolbar);
  rightLayout->addWidget(fTree, 1);
  splitter->addWidget(paletteArea);
  splitter->addWidget(right);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({170, 700});

  // A dropped item goes in as its class creates it, without a dialog. A null answer means nothing
  // was inserted, and the focus stays where it is.
  fTree->SetOnPaletteDrop([this](int iClass, int iInsert) {
    if (auto item = InsertOfClass(iClass, iInsert)) fTree->FocusItem(item);
  });
  connect(fTree, &QTreeView::doubleClicked, this, [this](const QModelIndex& iIndex) {
    // A cell that can be edited in place keeps the double click for its editor; on the others it
    // opens the item's dialog for that column.
    if (!fTree->Model()->CanEditCell(iIndex.row(), iIndex.column())) ConfigureSelected(iIndex.column());
  });
  UpdateActions();
}

TEditDBTemplateForm::~TEditDBTemplateForm() = default;

bool TEditDBTemplateForm::CanEdit() const { return fTree->Context().UserLevel >= dbulManager; }

// A null template switches all actions off. The selection watch is made anew on the model the tree
// has after SetTemplate; the old connection is dropped first, so repeated calls do not run
// UpdateActions several times per change.
void TEditDBTemplateForm::SetList(IDBTemplatePtr iTemplate) {
  fTemplate = std::move(iTemplate);
  fTree->SetTemplate(fTemplate);
  disconnect(fSelectionWatch);
  if (fTree->selectionModel())
    fSelectionWatch =
        connect(fTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
  UpdateActions();
}

int TEditDBTemplateForm::ClassIndex(const std::string& iClassID) const {
  for (size_t i = 0; i < fClasses.size(); ++i)
    if (fClasses[i]->GetClassID() == iClassID) return static_cast<int>(i);
  return -1;
}

// Export needs only a template, everything else editing rights too, and Remove and Configure a
// selection besides.
void TEditDBTemplateForm::UpdateActions() {
  const bool shown = fTemplate != nullptr;
  const bool edit = CanEdit();
  const bool selected = shown && !fTree->SelectedItems().empty();
  fAdd->setEnabled(shown && edit);
  fRemove->setEnabled(selected && edit);
  fConfigure->setEnabled(selected && edit);
  fImport->setEnabled(shown && edit);
  fExport->setEnabled(shown);
  for (QPushButton* button : fPalette) button->setEnabled(shown && edit);
}

// Answers true when the item may be kept: the dialog was accepted, or the kind has none.
// ClickedColumn is set before the form is made, because the form gets fData by pointer. The form
// is deleted on return, whatever the answer.
bool TEditDBTemplateForm::RunItemDialog(const IDBTemplateItemPtr& iItem, int iColumn) {
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, iItem);
  if (!adapter) return true;  // a kind without settings
  fData.ClickedColumn = iColumn;
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(this, fInstance, iItem, &fData));
  return RunDBDialog(*form) == QDialog::Accepted;
}

// Asks first and inserts afterwards: the new item joins the template only once its dialog is
// accepted, so Cancel adds nothing. False means nothing was added.
bool TEditDBTemplateForm::AddOfClass(int iIndex) {
  if (!fTemplate || !CanEdit() || iIndex < 0 || iIndex >= static_cast<int>(fClasses.size())) return false;
  fTree->EndEditNode();  // the rows are made anew: a cell's pick goes in first
  auto item = std::dynamic_pointer_cast<IDBTemplateItem>(fClasses[iIndex]->CreateInstance(fInstance));
  if (!item || !RunItemDialog(item, DBTemplateColumn::colNumber)) return false;
  const IDBTemplateItemPtr focused = fTree->FocusedItem();
  // The new item goes in front of the focused one: with the focus on index 2 it takes 2 and the
  // old item moves to 3. With no focused item, or an index below 0, it goes to the end.
  const int at = focused ? fTemplate->IndexOf(focused) : -1;
  if (at >= 0)
    fTemplate->Insert(at, item);
  else
    fTemplate->Add(item);
  // The rows must be rebuilt before the focus is set, as the new item has no row until then.
  fTree->Model()->Rebuild();
  fTree->FocusItem(item);
  UpdateActions();
  return true;
}

// Serves clicks and drops from the palette: no dialog, and an index outside the list appends. With
// 5 items, 4 goes before the last, 5 and -1 to the end. The caller sets the focus from the
// returned item, which is null if nothing was inserted.
IDBTemplateItemPtr TEditDBTemplateForm::InsertOfClass(int iIndex, int iInsertIndex) {
  if (!fTemplate || !CanEdit() || iIndex < 0 || iIndex >= static_cast<int>(fClasses.size())) return nullptr;
  fTree->EndEditNode();
  auto item = std::dynamic_pointer_cast<IDBTemplateItem>(fClasses[iIndex]->CreateInstance(fInstance));
  if (!item) return nullptr;
  if (iInsertIndex < 0 || iInsertIndex >= fTemplate->GetCount())
    fTemplate->Add(item);
  else
    fTemplate->Insert(iInsertIndex, item);
  fTree->Model()->Rebuild();
  UpdateActions();
  return item;
}

void TEditDBTemplateForm::PaletteClicked(int iIndex) {
  if (!fTemplate) return;
  const IDBTemplateItemPtr focused = fTree->FocusedItem();
  // Without a focused item the count is passed, which InsertOfClass takes as append; a focused
  // item gives its own index, so the new one goes before it.
  const int at = focused ? fTemplate->IndexOf(focused) : fTemplate->GetCount();
  if (auto item = InsertOfClass(iIndex, at)) fTree->FocusItem(item);
}

bool TEditDBTemplateForm::ConfigureSelected(int iColumn) {
  if (!fTemplate || !CanEdit()) return false;
  fTree->EndEditNode();
  const IDBTemplateItemPtr item = fTree->FocusedItem();
  if (!item) return false;
  const bool done = RunItemDialog(item, iColumn);
  // Rebuilt whatever the dialog answers, so the rows show the item as it is now.
  fTree->Model()->Rebuild();
  return done;
}

void TEditDBTemplateForm::RemoveSelected() {
  if (!fTemplate || !CanEdit()) return;
  fTree->EndEditNode();
  // The selection is copied before anything is removed, and its pointers keep the items alive
  // until the loop is through.
  const std::vector<IDBTemplateItemPtr> selected = fTree->SelectedItems();
  if (selected.empty() || !ConfirmYesNo(Translate("Remove selected items?"))) return;
  fTemplate->BeginUpdate();
  for (const auto& item : selected) fTemplate->Remove(item);
  fTemplate->EndUpdate();
  fTree->Model()->Rebuild();
  UpdateActions();
}

namespace {

// Loading and saving each have their own default folder, chosen by iSave like the title. The
// filter lists captions and masks in pairs, parted by bars.
TFileDialogRequest HourTemplateFileRequest(IInstanceData& iInstance, bool iSave) {
  TFileDialogRequest request;
  request.Save = iSave;
  request.Title = Translate(iSave ? "Save Hour Template" : "Load Hour Template");
  request.Filter = Translate("XML file (*.xml)") + "|*.xml|" + Translate("All files") + "|*.*";
  request.DefaultExtension = "ske";
  request.Folder = GetDefaultDirectory(iInstance.GetConfig(), iSave ? ddSaveHourTemplate : ddLoadHourTemplate, "");
  return request;
}

}  // namespace

// Only asks for the file; ImportFrom does the work. A cancelled dialog gives false without a
// message.
bool TEditDBTemplateForm::ImportClicked() {
  if (!fTemplate || !CanEdit()) return false;
  const TFileDialogAnswer answer = RunFileDialog(HourTemplateFileRequest(fInstance, false));
  if (!answer.Accepted || answer.Files.empty()) return false;
  return ImportFrom(answer.Files.front());
}

bool TEditDBTemplateForm::ExportClicked() {
  if (!fTemplate) return false;
  const TFileDialogAnswer answer = RunFileDialog(HourTemplateFileRequest(fInstance, true));
  if (!answer.Accepted || answer.Files.empty()) return false;
  return ExportTo(answer.Files.front());
}

bool TEditDBTemplateForm::ImportFrom(const std::string& iFileName) {
  if (!fTemplate || !CanEdit()) return false;
  fTree->EndEditNode();
  try {
    fTemplate->LoadFromFile(iFileName);
  } catch (const std::exception& e) {
    // Loading may have changed part of the template before it failed, so the rows are rebuilt here
    // as well and do not go on showing the state before it.
    fTree->Model()->Rebuild();
    ShowTemplateError(TranslateFmt("Error loading %s: %s", {iFileName, e.what()}));
    return false;
  }
  fTree->Model()->Rebuild();
  UpdateActions();
  return true;
}

// Writing a file changes nothing in the template, so CanEdit is not asked here.
bool TEditDBTemplateForm::ExportTo(const std::string& iFileName) {
  if (!fTemplate) return false;
  try {
    fTemplate->SaveToFile(iFileName);
  } catch (const std::exception& e) {
    ShowTemplateError(TranslateFmt("Error writing %s: %s", {iFileName, e.what()}));
    return false;
  }
  return true;
}

// ------------------------------------------------------------ "Edit Hour Template"

TDBAdminTemplateEditForm::TDBAdminTemplateEditForm(QWidget* iOwner, bool iIsNew, IDBTemplatePtr iTemplate,
                                                   const std::string& iStation, std::shared_ptr<TDBAccess> iDatabase,
                                                   IInstanceData& iInstance)
    : QDialog(iOwner), fInstance(iInstance), fTemplate(std::move(iTemplate)), fIsNew(iIsNew) {
  setWindowTitle(DBText("Edit Hour Template"));
  auto* layout = new QVBoxLayout(this);
  fTabs = new QTabWidget(this);
  layout->addWidget(fTabs, 1);

  auto* general = new QWidget(fTabs);
  auto* form = new QFormLayout(general);
  fName = new QLineEdit(general);
  form->addRow(DBText("Name:"), fName);
  fDescription = new QPlainTextEdit(general);
  // Tab moves on to the next field instead of going into the text.
  fDescription->setTabChangesFocus(true);
  form->addRow(DBText("Description:"), fDescription);
  auto* scriptRow = new QHBoxLayout;
  fScript = new QLineEdit(general);
  fScriptButton = new QPushButton("...", general);
  fScriptButton->setFixedWidth(30);
  scriptRow->addWidget(fScript, 1);
  scriptRow->addWidget(fScriptButton);
  form->addRow(DBText("Postprocessing Script"), scriptRow);
  connect(fScriptButton, &QPushButton::clicked, this, [this] {
    TFileDialogRequest request;
    request.Title = Translate("Postprocessing Script");
    request.Filter = GetScriptFileFilter();
    request.Folder = fScript->text().toStdString();  // the dialog opens at the script named
    const TFileDialogAnswer answer = RunFileDialog(request);
    if (answer.Accepted && !answer.Files.empty()) fScript->setText(QString::fromStdString(answer.Files.front()));
  });
  for (int option = toAutoFloat; option <= toAutoMix; ++option) {
    fOptions[option] =
        new QCheckBox(QString::fromStdString(Translate(DBEnumCaption(static_cast<TDBTemplateOption>(option)))), general);
    form->addRow(fOptions[option]);
  }
  fTabs->addTab(general, DBText("General"));

  // The page gets the very template this dialog holds, so what is done on the Items tab is in
  // fTemplate before OK is pressed.
  fItems = new TEditDBTemplateForm(fTabs, iStation, iDatabase, iInstance);
  fTabs->addTab(fItems, DBText("Items"));
  fItems->SetList(fTemplate);

  fOk = AddDBDialogButtons(*this, *layout);
  // OK checks and stores before the window may close.
  if (auto* box = qobject_cast<QDialogButtonBox*>(fOk->parent())) {
    // Left connected, accept would close the dialog without waiting for the name check and the
    // store.
    disconnect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::accepted, this, [this] { OkClicked(); });
  }

  fName->setText(QString::fromStdString(fTemplate->GetName()));
  fDescription->setPlainText(QString::fromStdString(fTemplate->GetDescription()));
  fScript->setText(QString::fromStdString(fTemplate->GetPostprocessingScript()));
  for (int option = toAutoFloat; option <= toAutoMix; ++option)
    fOptions[option]->setChecked(fTemplate->GetOptions().Contains(static_cast<TDBTemplateOption>(option)));
  if (!fTemplate->GetName().empty())
    setWindowTitle(QString::fromStdString(TranslateFmt("Edit Hour Template - %s", {fTemplate->GetName()})));

  // Below manager the template can be browsed and exported, not changed.
  const bool edit = fItems->CanEdit();
  for (QWidget* control : std::initializer_list<QWidget*>{fOk, fName, fDescription, fScript, fScriptButton})
    control->setEnabled(edit);
  // A new template opens on General, where its name is entered, an existing one on its items.
  fTabs->setCurrentIndex(fIsNew ? 0 : 1);
  resize(900, 620);
}

TDBAdminTemplateEditForm::~TDBAdminTemplateEditForm() = default;

// Carries the General tab into the template within one update. The option set starts empty and
// takes in the boxes that are checked, so an option the user unchecked drops out.
void TDBAdminTemplateEditForm::WriteFields() {
  fTemplate->BeginUpdate();
  fTemplate->SetName(fName->text().trimmed().toStdString());
  fTemplate->SetDescription(fDescription->toPlainText().toStdString());
  fTemplate->SetPostprocessingScript(fScript->text().toStdString());
  TDBTemplateOptions options;
  for (int option = toAutoFloat; option <= toAutoMix; ++option)
    if (fOptions[option]->isChecked()) options.Include(static_cast<TDBTemplateOption>(option));
  fTemplate->SetOptions(options);
  fTemplate->EndUpdate();
}

// The order matters: the open cell edit is taken in, the name checked, the fields written, then
// stored, and the dialog accepted last. Spaces alone do not count as a name, in line with the
// trimming in WriteFields.
void TDBAdminTemplateEditForm::OkClicked() {
  if (!fItems->CanEdit()) return;
  // A cell still being edited in the grid is taken first.
  fItems->TreeView()->EndEditNode();
  if (fName->text().trimmed().isEmpty()) {
    ShowTemplateError(Translate("You must enter a name."));
    fTabs->setCurrentIndex(0);
    fName->setFocus();
    return;
  }
  WriteFields();
  // Without a store handler the dialog is accepted with the changes in fTemplate alone. If the
  // handler throws, the fields are already written to fTemplate, and the next OK writes them
  // again.
  if (fOnStore) {
    try {
      fOnStore(fTemplate);
    } catch (const std::exception& e) {
      // Nothing of what was entered is lost: the window stays as it is.
      ShowTemplateError(TranslateFmt("The template could not be saved: %s", {e.what()}));
      return;
    }
  }
  accept();
}

// Registers the adapters that lead from an item to its config form. RunItemDialog finds its dialog
// through them; an item with no matching adapter is taken to have no settings and gets no dialog,
// so a new config form has to be listed here too.
void DescribeDBTemplateForms(TModuleDescription& d) {
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseDBTemplateItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseFolderDBTemplateItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TRandomDBTemplateItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TSpecificDBTemplateItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseMusicDBTemplateItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TIncludeDBTemplateItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDummyDBTemplateItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseSubPlaylistDBTemplateItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TSubPlaylistContainerDBTemplateItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TRegionContainerDBTemplateItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TExternalDBTemplateItemConfigForm>, 0);
  // The entries of music templates and the transition rules.
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDBMusicBlockConfigItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDBTransitionRuleConfigForm>, 0);
}

}  // namespace skarvel
