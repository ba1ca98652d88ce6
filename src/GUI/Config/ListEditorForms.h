#pragma once
// The dialogs of a single standard attribute definition and of a single
// automix rule, which the list editors of ListConfigPages.h open.
#include "GUI/Config/BaseConfigForm.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/StandardAttributes.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace skarvel {

class TCheckList;
class TModuleDescription;

// ---------------------------------------------------------------- dialogs

// "Edit Standard Attribute": name, kind and the option values, one per line.
class TStandardAttributeConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TStandardAttributeConfigForm, TBaseConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IStandardAttribute>(); }
  TStandardAttributeConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* NameEdit() const { return fName; }
  QComboBox* KindBox() const { return fKind; }
  QPlainTextEdit* ValuesMemo() const { return fValues; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;

private:
  QLineEdit* fName;
  QComboBox* fKind;
  QPlainTextEdit* fValues;
};

// "Edit Auto Mix Rule": the item types the rule applies to, first and second item.
class TBaseAutoMixRuleConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseAutoMixRuleConfigForm, TBaseConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IAutoMixRule>(); }
  TBaseAutoMixRuleConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TCheckList* Item1Types() const { return fItem1Types; }
  TCheckList* Item2Types() const { return fItem2Types; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  TCheckList* fItem1Types;
  TCheckList* fItem2Types;
};

// An overlay rule also has its ducking, fade, margins and placement.
class TBaseOverlayAutoMixRuleConfigForm : public TBaseAutoMixRuleConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseOverlayAutoMixRuleConfigForm, TBaseAutoMixRuleConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d);
  TBaseOverlayAutoMixRuleConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QSpinBox* DuckLevel() const { return fDuckLevel; }
  QSpinBox* FadeDuration() const { return fFadeDuration; }
  QSpinBox* Margin() const { return fMargin; }
  QSpinBox* CueMargin() const { return fCueMargin; }
  QComboBox* Placement() const { return fPlacement; }

private:
  QSpinBox* fDuckLevel;
  QSpinBox* fFadeDuration;
  QSpinBox* fMargin;
  QSpinBox* fCueMargin;
  QComboBox* fPlacement;
};

// The dialogs above, for the core GUI module's registration.
void DescribeListEditorForms(TModuleDescription& d);

}  // namespace skarvel
