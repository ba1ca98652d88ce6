/*
 * Implements the settings pages that edit whole lists: databases, remotes, action commands,
 * automix rules, standard attributes and standard actions. Each constructor fetches its list and
 * hands it to a list form. What happens to the edits then differs by page. Automix and standard
 * attributes edit a copy that ApplySettings carries over to the running instance, while the action
 * pages write their files in ApplySettings. Databases and remotes rely on the shared SaveSettings,
 * which writes the list's configuration into numbered-style sections of a category and prefix.
 */
#include "GUI/Config/ListConfigPages.h"

#include <QAction>
#include <QComboBox>
#include <QVBoxLayout>
#include <QHeaderView>
#include <QTabWidget>
#include <QToolBar>

#include <filesystem>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/objects/ConfigObject.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/text/PathTools.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Framework/Translate.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Playlist/Actions.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/FileNames.h"
#include "Playlist/StandardAttributes.h"
#include "GUI/Config/ConfigPageTools.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

namespace {

// An empty iKind selects the default text, the class description of a TInstanceObject; items of
// other types then show an empty type.
std::vector<TListColumn> ListPageCaptionColumns(TConfigObjectListConfigPageForm::TKindText iKind = {}) {
  if (!iKind)
    iKind = [](const IInterfacePtr& iItem) {
      auto object = std::dynamic_pointer_cast<TInstanceObject>(iItem);
      return object ? object->GetObjectClassDescription() : std::string();
    };
  return {{Translate("Name"),
           [](const IInterfacePtr& iItem) {
             auto object = std::dynamic_pointer_cast<IConfigObject>(iItem);
             return object ? object->GetCaption() : std::string();
           }},
          {Translate("Type"), std::move(iKind)}};
}

// What a list holds, to tell whether it was edited.
std::string ActionListFingerprint(const IActionListPtr& iList) {
  // The count comes first, so two items with hashes a and b give "2/a/b" and an empty list gives
  // "0". The result is therefore never an empty string, which leaves that value free to mean
  // "loaded without error" in fUnreadable.
  std::string text = std::to_string(iList->GetCount());
  for (int i = 0; i < iList->GetCount(); ++i) text += "/" + iList->GetItemHash(i, 0, true);
  return text;
}

void ShowListPageMessage(const std::string& iText) {
  TMessageBoxRequest request;
  request.Caption = GetApplicationTitle();
  request.Text = iText;
  request.Icon = mbiInformation;
  request.Buttons = {mrOK};
  request.DefaultButton = mrOK;
  GetMessageDialogService()->ShowMessageBox(request);
}

}  // namespace

TConfigObjectListConfigPageForm::TConfigObjectListConfigPageForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 bool iRuntime)
    : TBaseListConfigPageForm(iOwner, iInstance, iRuntime) {}

void TConfigObjectListConfigPageForm::SetConfigObjectList(IConfigObjectListPtr iList, std::string iCategory,
                                                          std::string iPrefix, TKindText iKind) {
  // Kept even when the list is not observable: the view then gets no list from here, but
  // SaveSettings still writes it.
  fList = std::move(iList);
  fCategory = std::move(iCategory);
  fPrefix = std::move(iPrefix);
  if (auto observable = std::dynamic_pointer_cast<IObservableList>(fList)) SetList(observable, ListPageCaptionColumns(std::move(iKind)));
  // The kind as wide as its longest text, the name in all the room left: a
  // rule's or device's name, which says what it does, is not cut while there is space.
  QHeaderView* header = TreeView()->header();
  // With a single column, count() - 1 is 0, and the last call below would replace the stretch mode
  // of the name column.
  if (header->count() < 2) {
    header->resizeSection(0, 260);
    return;
  }
  // Qt lets a stretched last section override its own resize mode, so this must be off for
  // ResizeToContents to work on the type column.
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->setSectionResizeMode(header->count() - 1, QHeaderView::ResizeToContents);
}

void TConfigObjectListConfigPageForm::SaveSettings() {
  // A null list writes nothing, so the stored sections stay as they are.
  if (fList) Instance().GetConfig()->WriteMultiSectionValues(fCategory, fPrefix, fList->GetConfig());
}

// ---------------------------------------------------------------- databases

TDatabasesConfigPageForm::TDatabasesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TConfigObjectListConfigPageForm(iOwner, iInstance, iRuntime) {
  SetConfigObjectList(Instance().GetDatabases(), "database", "Database");
  fTest = new QAction(QStr(Translate("Test")), this);
  if (auto* toolbar = findChild<QToolBar*>()) toolbar->addAction(fTest);
  connect(fTest, &QAction::triggered, this, [this] { TestSelected(); });
  auto update = [this] { fTest->setEnabled(TreeView()->currentIndex().isValid()); };
  // Connected after the list is set, because a Qt view gets a new selection model along with a new
  // model. The check covers a view that has none.
  if (TreeView()->selectionModel()) connect(TreeView()->selectionModel(), &QItemSelectionModel::currentChanged, this, update);
  // No selection signal has reached the lambda yet, so the button's first state is set by hand.
  update();
}

bool TDatabasesConfigPageForm::TestSelected() {
  const QModelIndex current = TreeView()->currentIndex();
  auto list = std::dynamic_pointer_cast<IBaseList>(List());
  // The view's row doubles as the index into the list, so the view must keep the list's order. The
  // upper bound rejects a row that the list no longer has.
  if (!current.isValid() || !list || current.row() >= list->GetCount()) return false;
  auto database = std::dynamic_pointer_cast<IDatabase>(list->GetListItem(current.row()));
  if (!database) return false;
  // a database the running instance uses stays connected; one connected for the test goes again
  const bool wasActive = database->GetActive();
  try {
    database->SetActiveSync();
  } catch (const std::exception& e) {
    // The earlier state is restored before the message appears, so a connection made for the test
    // is not held while the user reads it.
    if (!wasActive) database->SetActive(false);
    ShowConfigError(e.what());
    return false;
  }
  if (!wasActive) database->SetActive(false);
  ShowListPageMessage(Translate("Database connection OK!"));
  return true;
}

// ---------------------------------------------------------------- remotes

TRemotesConfigPageForm::TRemotesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TConfigObjectListConfigPageForm(iOwner, iInstance, iRuntime) {
  // Without a remote controller service the pointer is null, and SaveSettings then has nothing to
  // write.
  SetConfigObjectList(Instance().GetService<IRemoteController>(), "remote", "Remote");
}

// ---------------------------------------------------------------- action commands

TActionCommandsConfigPageForm::TActionCommandsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseListConfigPageForm(iOwner, iInstance, iRuntime) {
  if (auto controller = Instance().GetService<IActionCommandController>())
    if (auto list = std::dynamic_pointer_cast<IObservableList>(controller->GetCommands()))
      SetList(list, ListPageCaptionColumns());
  TreeView()->header()->resizeSection(0, 260);
  SetClasses(Instance().GetFactory().GetClasses(IActionCommand::IID));
}

void TActionCommandsConfigPageForm::ApplySettings() {
  // The file is written from the controller's own command list, not from anything kept by the
  // page, so edits must already be in that list. Without the service no file is written.
  if (auto controller = Instance().GetService<IActionCommandController>())
    controller->GetCommands()->SaveToFile(IncludeTrailingPathDelimiter(Instance().GetRootFolder()) +
                                          "config/ActionCommands.json");
}

// ---------------------------------------------------------------- automix

TAutoMixConfigPageForm::TAutoMixConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto copy = CreateInstanceObject<TAutoMixRuleList>(Instance(), true);
  // Only the configuration is copied, so editing the page's rules leaves the running ones alone
  // until ApplySettings.
  if (auto rules = Instance().GetAutoMixRules()) copy->SetConfig(rules->GetConfig());
  fRules = copy;
  auto* tabs = new QTabWidget(MainPanel());
  (new QVBoxLayout(MainPanel()))->addWidget(tabs);
  auto* rulesTab = new QWidget(tabs);
  tabs->addTab(rulesTab, QStr(Translate("Rules")));
  fRuleForm = new TEditAutoMixRuleListForm(rulesTab, Instance(), iRuntime);
  (new QVBoxLayout(rulesTab))->addWidget(fRuleForm);
  // The embedded form shares fRules with this page, so its edits are what ApplySettings reads.
  fRuleForm->SetConfigObjectList(fRules, "automix", "Rule");
  // a rule's caption names the item types it joins: the name takes the room
  fRuleForm->TreeView()->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  fRuleForm->TreeView()->header()->setStretchLastSection(false);
  fRuleForm->TreeView()->header()->resizeSection(1, 150);
}

void TAutoMixConfigPageForm::ApplySettings() {
  if (auto rules = Instance().GetAutoMixRules(); rules && fRules) rules->SetConfig(fRules->GetConfig());
}

// The embedded form was given fRules, not the running list, so saving does not depend on
// ApplySettings having run first.
void TAutoMixConfigPageForm::SaveSettings() { fRuleForm->SaveSettings(); }

// ---------------------------------------------------------------- standard attributes

TStandardAttributesConfigPageForm::TStandardAttributesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     bool iRuntime)
    : TEditStandardAttributesForm(iOwner, iInstance, iRuntime) {
  if (auto attributes = Instance().GetStandardAttributes())
    SetAttributes(std::dynamic_pointer_cast<IStandardAttributeList>(attributes->CloneList()));
}

void TStandardAttributesConfigPageForm::ApplySettings() {
  // A second clone is handed over, so whatever Assign keeps of it, the page goes on editing items
  // of its own.
  if (auto attributes = Instance().GetStandardAttributes(); attributes && Attributes())
    attributes->Assign(Attributes()->CloneList());
}

void TStandardAttributesConfigPageForm::SaveSettings() {
  auto attributes = Instance().GetStandardAttributes();
  if (!attributes) return;
  // This saves the instance's attributes, not the page's copy: ApplySettings must run first for
  // the edits to reach the file.
  attributes->SaveToFile(IncludeTrailingPathDelimiter(Instance().GetRootFolder()) + "config/StandardAttributes.xml");
  // Erased only after the file is written; if saving throws, the section is still there.
  Instance().GetConfig()->EraseSection("gui", "Attributes");
}

// ---------------------------------------------------------------- standard actions

TStandardActionsConfigPageForm::TStandardActionsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance,
                                                               bool iRuntime)
    : TEditActionListForm(iOwner, iInstance, iRuntime) {
  fSelector = new QComboBox(MainPanel());
  fSelector->setMaxVisibleItems(24);
  // The enum value, the selector's row and the index into fLists and fUnreadable are one and the
  // same number. This needs enum values that run from 0 without gaps, and exactly one entry added
  // to each per pass.
  for (int i = 0; i < EnumTypeInfo<TStandardActionList>().Count(); ++i) {
    const auto kind = static_cast<TStandardActionList>(i);
    fSelector->addItem(QStr(Translate(TEnum<TStandardActionList>::ToCaption(kind))));
    // A missing file starts empty; one that fails to load is logged and the others go on.
    const std::string filename = GetStandardActionListFilename(Instance(), TEnum<TStandardActionList>::ToKey(kind));
    IActionListPtr list = CreateActionList(Instance());
    std::string unreadable;
    std::error_code missing;
    // This overload reports a failed query through the error code and returns false instead of
    // throwing out of the constructor.
    if (std::filesystem::exists(filename, missing)) {
      try {
        list->LoadFromFile(filename);
      } catch (const std::exception& e) {
        if (auto log = Instance().GetSystemLog()) log->Log(lcError, "Error loading " + filename + ": " + e.what());
        // Taken after the failed load, so it also covers items that were read before the error.
        unreadable = ActionListFingerprint(list);
      }
    }
    fLists.push_back(list);
    fUnreadable.push_back(unreadable);
  }
  if (auto* layout = qobject_cast<QVBoxLayout*>(MainPanel()->layout())) layout->insertWidget(0, fSelector);
  // Connected only after filling, since adding the first item already moves the current index from
  // -1 to 0. The first list is therefore shown by the explicit call below.
  connect(fSelector, &QComboBox::currentIndexChanged, this, [this](int iIndex) { ShowList(iIndex); });
  ShowList(0);
}

void TStandardActionsConfigPageForm::ShowList(int iIndex) {
  // Qt reports -1 when a combo box has no current item.
  if (iIndex < 0 || iIndex >= static_cast<int>(fLists.size())) return;
  // The form receives the pointer held in fLists, and ApplySettings goes through all of fLists,
  // not just the list on show.
  SetActionList(fLists[static_cast<size_t>(iIndex)]);
}

void TStandardActionsConfigPageForm::ApplySettings() {
  for (size_t i = 0; i < fLists.size(); ++i) {
    // Keeps a file that could not be read from being overwritten by the list standing in for it.
    // If loading failed before any item, the fingerprint is "0"; an untouched list still gives "0"
    // and is skipped, while one added item makes it start with "1/" and the list is saved.
    if (!fUnreadable[i].empty() && fUnreadable[i] == ActionListFingerprint(fLists[i])) continue;
    SaveStandardActionList(Instance(), TEnum<TStandardActionList>::ToKey(static_cast<TStandardActionList>(i)),
                           fLists[i]);
    // The file now holds this list, so the protection ends. Otherwise, removing that one added
    // item would bring back "0", and the removal would not be saved.
    fUnreadable[i].clear();
  }
}

}  // namespace skarvel
