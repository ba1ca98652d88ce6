// The list editors of standard attributes and automix rules that the
// pages of ListConfigPages.h embed; their items open the dialogs of
// CueDataConfigForms.h.
#include "GUI/Config/ListConfigPages.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/objects/InstanceObject.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Config/CueDataConfigForms.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

// ---------------------------------------------------------------- attribute list

IStandardAttributeListPtr CommonStandardAttributes(IInstanceData& iInstance) {
  auto list = CreateInstanceObject<TStandardAttributeList>(iInstance, true);
  // The names here are untranslated keys. Each goes through Translate on its way into the
  // attribute, so the stored name follows the language in use when the list is built.
  const std::pair<const char*, TAttributeKind> fields[] = {
      {"Year", akSingleLine},  {"Album", akSingleLine},  {"Track", akSingleLine},    {"Genre", akDropDown},
      {"Composer", akSingleLine}, {"Label", akDropDown}, {"Labelcode", akDropDown}, {"ISRC", akSingleLine},
      {"Language", akDropDown}, {"Speed", akDropDown}};
  for (const auto& [name, kind] : fields) {
    auto attribute = CreateInstanceObject<TStandardAttribute>(iInstance);
    attribute->SetName(Translate(name));
    attribute->SetKind(kind);
    // The test uses the untranslated key, because the translated name differs by language.
    // Wrapping it in std::string compares the text rather than two pointers. Genre, Label,
    // Labelcode and Language are drop-downs too but get no values here.
    if (std::string(name) == "Speed")
      for (const char* speed : {"Slow", "Medium", "Fast"}) attribute->GetValues()->Add(Translate(speed));
    list->Add(attribute);
  }
  return list;
}

TEditStandardAttributesForm::TEditStandardAttributesForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseListConfigPageForm(iOwner, iInstance, iRuntime) {
  SetClasses(Instance().GetFactory().GetClasses(IStandardAttribute::IID));
  // The button joins the toolbar that the base class has already built: the search takes a toolbar
  // from inside the main panel and relies on there being one.
  auto* toolbar = MainPanel()->findChild<QToolBar*>();
  toolbar->addSeparator();
  fAutoSetup = toolbar->addAction(QStr(Translate("Auto Setup...")), this, [this] { AutoSetup(); });
  // There is nothing to merge into until SetAttributes has supplied a list.
  fAutoSetup->setEnabled(false);
}

void TEditStandardAttributesForm::SetAttributes(IStandardAttributeListPtr iList) {
  fAttributes = std::move(iList);
  // A null pointer fails this cast as well, so SetList is not called with null.
  if (auto list = std::dynamic_pointer_cast<IObservableList>(fAttributes))
    SetList(list, {{Translate("Name"),
                    [](const IInterfacePtr& iItem) {
                      // An item that is not a standard attribute shows an empty cell.
                      auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(iItem);
                      return attribute ? attribute->GetName() : std::string();
                    }},
                   {Translate("Kind"), [](const IInterfacePtr& iItem) {
                      auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(iItem);
                      // The caption is translated for display only; the attribute itself keeps the
                      // enum value.
                      return attribute ? Translate(TEnum<TAttributeKind>::ToCaption(attribute->GetKind()))
                                       : std::string();
                    }}});
  SetClasses(Instance().GetFactory().GetClasses(IStandardAttribute::IID));
  // Column 0, the name, takes the spare width. Stretching of the last section is turned off so
  // that the kind column keeps the 300 pixels set below.
  TreeView()->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  TreeView()->header()->setStretchLastSection(false);
  TreeView()->header()->resizeSection(1, 300);
  fAutoSetup->setEnabled(fAttributes != nullptr);
}

void TEditStandardAttributesForm::AutoSetup() {
  if (!fAttributes) return;
  // Built once and used twice: the question takes its names from this very list, so what the user
  // agrees to is what gets merged.
  auto common = CommonStandardAttributes(Instance());
  std::string names;
  // The comma goes in front of every name but the first, as in "Year, Album, Track".
  for (int i = 0; i < common->GetCount(); ++i) names += (i ? ", " : "") + common->GetItem(i)->GetName();
  TMessageBoxRequest request;
  request.Caption = GetApplicationTitle();
  request.Text = Translate("The following commonly used fields will be added to the attribute list:") + "\n\n" +
                 names + "\n\n" + Translate("You can delete or rearrange the fields at any time.");
  request.Icon = mbiQuestion;
  request.Buttons = {mrYes, mrNo};
  request.DefaultButton = mrYes;
  auto service = GetMessageDialogService();
  // A missing dialog service counts as a refusal, like any answer other than Yes, and the list
  // stays untouched.
  if (!service || service->ShowMessageBox(request) != mrYes) return;
  fAttributes->Merge(common);
  // Reconciling after the merge lets the rows follow the list's new content.
  TreeView()->ListModel()->Reconcile();
}

// ---------------------------------------------------------------- automix rule list

TEditAutoMixRuleListForm::TEditAutoMixRuleListForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TConfigObjectListConfigPageForm(iOwner, iInstance, iRuntime) {}

}  // namespace skarvel
