#include "GUI/Config/ListEditorForms.h"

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
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/objects/InstanceObject.h"
#include "GUI/CheckList.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Config/ListConfigPages.h"
#include "GUI/ListTreeView.h"
#include "GUI/Translate.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

namespace {

QGroupBox* EditorGroup(QWidget* iParent, const std::string& iTitle) {
  return new QGroupBox(QStr(Translate(iTitle)), iParent);
}

QSpinBox* EditorSpin(QWidget* iParent, int iMin, int iMax) {
  auto* spin = new QSpinBox(iParent);
  spin->setRange(iMin, iMax);
  return spin;
}

}  // namespace

// ---------------------------------------------------------------- one attribute

TStandardAttributeConfigForm::TStandardAttributeConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                           IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(QStr(Translate("Edit Standard Attribute")));
  auto* layout = new QVBoxLayout(MainPanel());
  auto* general = EditorGroup(MainPanel(), "General");
  auto* form = new QFormLayout(general);
  fName = new QLineEdit(general);
  fKind = new QComboBox(general);
  for (int i = 0; i < EnumTypeInfo<TAttributeKind>().Count(); ++i)
    fKind->addItem(QStr(Translate(TEnum<TAttributeKind>::ToCaption(static_cast<TAttributeKind>(i)))));
  form->addRow(QStr(Translate("Name:")), fName);
  form->addRow(QStr(Translate("Kind:")), fKind);
  layout->addWidget(general);
  auto* values = EditorGroup(MainPanel(), "Values (one per line)");
  fValues = new QPlainTextEdit(values);
  (new QVBoxLayout(values))->addWidget(fValues);
  layout->addWidget(values, 1);
}

void TStandardAttributeConfigForm::DoLoad() {
  inherited::DoLoad();
  setWindowTitle(QStr(Translate("Edit Standard Attribute")));
  auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(Object());
  if (!attribute) return;
  fName->setText(QStr(attribute->GetName()));
  fKind->setCurrentIndex(static_cast<int>(attribute->GetKind()));
  QStringList lines;
  if (auto values = attribute->GetValues())
    for (int i = 0; i < values->GetCount(); ++i) lines << QStr(values->GetItem(i));
  fValues->setPlainText(lines.join('\n'));
}

void TStandardAttributeConfigForm::DoSave() {
  inherited::DoSave();
  auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(Object());
  if (!attribute) return;
  attribute->SetName(fName->text().trimmed().toStdString());
  attribute->SetKind(static_cast<TAttributeKind>(fKind->currentIndex()));
  if (auto values = attribute->GetValues()) {
    values->Clear();
    for (const QString& line : fValues->toPlainText().split('\n'))
      if (!line.trimmed().isEmpty()) values->Add(line.trimmed().toStdString());
  }
}

void TStandardAttributeConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  inherited::DoCanSave(oMessage, oControl);
  if (oMessage.empty() && fName->text().trimmed().isEmpty()) {
    oMessage = Translate("Please enter a name.");
    oControl = fName;
  }
}

// ---------------------------------------------------------------- automix rules

TBaseAutoMixRuleConfigForm::TBaseAutoMixRuleConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                       IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(QStr(Translate("Edit Auto Mix Rule")));
  auto* grid = new QGridLayout(MainPanel());
  auto typeList = [this](const std::string& iTitle, int iColumn) {
    auto* group = EditorGroup(MainPanel(), iTitle);
    auto* list = new TCheckList(group);
    list->SetMembers(EnumTypeInfo<TPlaylistItemType>(), TEnumSet<TPlaylistItemTypes>::AllValues().Ordinals());
    (new QVBoxLayout(group))->addWidget(list);
    static_cast<QGridLayout*>(MainPanel()->layout())->addWidget(group, 0, iColumn);
    return list;
  };
  fItem1Types = typeList("Item 1 Conditions", 0);
  fItem2Types = typeList("Item 2 Conditions", 1);
  grid->setRowStretch(0, 1);
}

void TBaseAutoMixRuleConfigForm::DoLoad() {
  inherited::DoLoad();
  setWindowTitle(QStr(Translate("Edit Auto Mix Rule")));
  if (auto rule = std::dynamic_pointer_cast<IAutoMixRule>(Object())) {
    fItem1Types->SetChecked(rule->GetItem1Types().Ordinals());
    fItem2Types->SetChecked(rule->GetItem2Types().Ordinals());
  }
}

void TBaseAutoMixRuleConfigForm::DoSave() {
  inherited::DoSave();
  if (auto rule = std::dynamic_pointer_cast<IAutoMixRule>(Object())) {
    rule->SetItem1Types(TPlaylistItemTypes::FromOrdinals(fItem1Types->Checked(rule->GetItem1Types().Ordinals())));
    rule->SetItem2Types(TPlaylistItemTypes::FromOrdinals(fItem2Types->Checked(rule->GetItem2Types().Ordinals())));
  }
}

void TBaseOverlayAutoMixRuleConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<IOverlayAutoMixRule>();
}

TBaseOverlayAutoMixRuleConfigForm::TBaseOverlayAutoMixRuleConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseAutoMixRuleConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* settings = EditorGroup(MainPanel(), "Settings");
  auto* form = new QFormLayout(settings);
  fDuckLevel = EditorSpin(settings, -100, 0);
  fFadeDuration = EditorSpin(settings, 0, 60000);
  fMargin = EditorSpin(settings, 0, 60000);
  fCueMargin = EditorSpin(settings, 0, 60000);
  fPlacement = new QComboBox(settings);
  for (int i = 0; i < EnumTypeInfo<TAutoMixPlacement>().Count(); ++i)
    fPlacement->addItem(QStr(Translate(TEnum<TAutoMixPlacement>::ToCaption(static_cast<TAutoMixPlacement>(i)))));
  form->addRow(QStr(Translate("Ducking level (dB):")), fDuckLevel);
  form->addRow(QStr(Translate("Fade duration (ms):")), fFadeDuration);
  form->addRow(QStr(Translate("Extra ramp/outro margin (ms):")), fMargin);
  form->addRow(QStr(Translate("Minimum cue margin (ms):")), fCueMargin);
  form->addRow(QStr(Translate("Placement:")), fPlacement);
  static_cast<QGridLayout*>(MainPanel()->layout())->addWidget(settings, 1, 0, 1, 2);
  Link(fDuckLevel, "DuckLevel");
  Link(fFadeDuration, "FadeDuration");
  Link(fMargin, "Margin");
  Link(fCueMargin, "CueMargin");
  Link(fPlacement, "Placement");
}

void DescribeListEditorForms(TModuleDescription& d) {
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TStandardAttributeConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseOverlayAutoMixRuleConfigForm>, 0);
}

// ---------------------------------------------------------------- attribute list

IStandardAttributeListPtr CommonStandardAttributes(IInstanceData& iInstance) {
  auto list = CreateInstanceObject<TStandardAttributeList>(iInstance, true);
  const std::pair<const char*, TAttributeKind> fields[] = {
      {"Year", akSingleLine},  {"Album", akSingleLine},  {"Track", akSingleLine},    {"Genre", akDropDown},
      {"Composer", akSingleLine}, {"Label", akDropDown}, {"Labelcode", akDropDown}, {"ISRC", akSingleLine},
      {"Language", akDropDown}, {"Speed", akDropDown}};
  for (const auto& [name, kind] : fields) {
    auto attribute = CreateInstanceObject<TStandardAttribute>(iInstance);
    attribute->SetName(Translate(name));
    attribute->SetKind(kind);
    if (std::string(name) == "Speed")
      for (const char* speed : {"Slow", "Medium", "Fast"}) attribute->GetValues()->Add(Translate(speed));
    list->Add(attribute);
  }
  return list;
}

TEditStandardAttributesForm::TEditStandardAttributesForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseListConfigPageForm(iOwner, iInstance, iRuntime) {
  SetClasses(Instance().GetFactory().GetClasses(IStandardAttribute::IID));
  auto* toolbar = MainPanel()->findChild<QToolBar*>();
  toolbar->addSeparator();
  fAutoSetup = toolbar->addAction(QStr(Translate("Auto Setup...")), this, [this] { AutoSetup(); });
  fAutoSetup->setEnabled(false);
}

void TEditStandardAttributesForm::SetAttributes(IStandardAttributeListPtr iList) {
  fAttributes = std::move(iList);
  if (auto list = std::dynamic_pointer_cast<IObservableList>(fAttributes))
    SetList(list, {{Translate("Name"),
                    [](const IInterfacePtr& iItem) {
                      auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(iItem);
                      return attribute ? attribute->GetName() : std::string();
                    }},
                   {Translate("Kind"), [](const IInterfacePtr& iItem) {
                      auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(iItem);
                      return attribute ? Translate(TEnum<TAttributeKind>::ToCaption(attribute->GetKind()))
                                       : std::string();
                    }}});
  SetClasses(Instance().GetFactory().GetClasses(IStandardAttribute::IID));
  TreeView()->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  TreeView()->header()->setStretchLastSection(false);
  TreeView()->header()->resizeSection(1, 300);
  fAutoSetup->setEnabled(fAttributes != nullptr);
}

void TEditStandardAttributesForm::AutoSetup() {
  if (!fAttributes) return;
  auto common = CommonStandardAttributes(Instance());
  std::string names;
  for (int i = 0; i < common->GetCount(); ++i) names += (i ? ", " : "") + common->GetItem(i)->GetName();
  TMessageBoxRequest request;
  request.Caption = GetApplicationTitle();
  request.Text = Translate("The following commonly used fields will be added to the attribute list:") + "\n\n" +
                 names + "\n\n" + Translate("You can delete or rearrange the fields at any time.");
  request.Icon = mbiQuestion;
  request.Buttons = {mrYes, mrNo};
  request.DefaultButton = mrYes;
  auto service = GetMessageDialogService();
  if (!service || service->ShowMessageBox(request) != mrYes) return;
  fAttributes->Merge(common);
  TreeView()->ListModel()->Reconcile();
}

// ---------------------------------------------------------------- automix rule list

TEditAutoMixRuleListForm::TEditAutoMixRuleListForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TConfigObjectListConfigPageForm(iOwner, iInstance, iRuntime) {}

}  // namespace skarvel
