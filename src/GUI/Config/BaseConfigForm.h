#pragma once
// Configuration dialogs: a modal dialog per kind of object, found by how well
// it fits the object. A dialog class declares the interfaces an object must
// implement (DescribeForm: SupportsObject<I>(), added to its ancestors'); the
// score is their number, 0 when one is missing, so the most specific dialog
// wins. Controls are linked to the object's fields (ControlBinding.h); the
// object is written only on OK or Apply, in one update bracket either way.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "GUI/Framework/ControlBinding.h"
#include "GUI/Framework/GUIForm.h"

class QPushButton;

namespace skarvel {

struct TConfigFormDescription {
  std::vector<std::function<bool(const IInterface*)>> Supported;

  template <class I>
  TConfigFormDescription& SupportsObject() {
    Supported.push_back([](const IInterface* iObject) { return dynamic_cast<const I*>(iObject) != nullptr; });
    return *this;
  }
};

class IConfigForm {
public:
  virtual ~IConfigForm() = default;
  virtual bool GetEmbedded() const = 0;
  virtual void SetEmbedded(bool iValue) = 0;
  virtual void Save() = 0;
};

class TBaseConfigForm : public QDialog, public TBaseInstanceForm, public IConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseConfigForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) { d.TypeDescription("Configuration dialog"); }
  static void DescribeForm(TConfigFormDescription&) {}
  // Asked before a new object is configured for the first time; false refuses it.
  static bool PreConfigureObject(IInstanceData&, const IInterfacePtr&, void*) { return true; }

  TBaseConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // The form-creation step: the caption, DoLoad, AfterLoad. The adapters call
  // it once the dialog is whole.
  void Load();

  bool GetEmbedded() const override { return fEmbedded; }
  // Embedded: no buttons and no border; OK, Apply and Cancel are the host's.
  void SetEmbedded(bool iValue) override;
  // DoSave inside the object's update bracket, closed also when DoSave raises.
  void Save() override;

  // The buttons' handlers.
  void OkClicked();
  void ApplyClicked();
  void CancelClicked();

  QWidget* MainPanel() const { return fMainPanel; }
  QPushButton* OkButton() const { return fOk; }
  QPushButton* CancelButton() const { return fCancel; }
  QPushButton* ApplyButton() const { return fApply; }
  const IInterfacePtr& Object() const { return fObject; }
  void* Data() const { return fData; }

protected:
  // Tells the user why a save failed; the dialog stays open.
  void ShowSaveError(const std::string& iReason);
  // A message box over the form with an OK button.
  void ShowFormMessage(const std::string& iText);
  // Links a control to a field of the configured object.
  void Link(QWidget* iControl, std::string iField, std::string iDefaultValue = "", int iEnumValue = 0) {
    fLinks.Link(iControl, std::move(iField), std::move(iDefaultValue), iEnumValue);
  }
  virtual void DoLoad();
  virtual void AfterLoad() {}
  virtual void DoSave();
  virtual void DoCancel() {}
  // A non-empty message refuses the save; with a control the control is
  // shown and focused.
  virtual void DoCanSave(std::string& oMessage, QWidget*& oControl);
  // Asks DoCanSave; on a message with a control, shows the control's tab,
  // focuses it, shows the message and clears ioCanSave.
  void CanSave(bool& ioCanSave);
  void reject() override;

private:
  IInterfacePtr fObject;
  void* fData;
  bool fEmbedded = false;
  TLinkedControls fLinks;
  QWidget* fMainPanel;
  QWidget* fButtonPanel;
  QPushButton* fOk;
  QPushButton* fCancel;
  QPushButton* fApply;
};

template <class F>
TConfigFormDescription DescribeConfigForm() {
  TConfigFormDescription d;
  if constexpr (!std::is_same_v<F, TBaseConfigForm>) {
    d = DescribeConfigForm<typename F::inherited>();
    if (&F::DescribeForm != &F::inherited::DescribeForm) F::DescribeForm(d);
  }
  return d;
}

class IConfigFormAdapter : public virtual IFactoryClass {
public:
  static constexpr TGUID IID = "{0D3C5A7E-2B9F-4E61-8A47-93C1F5E0B6D2}"_guid;
  // 0: the dialog cannot configure the object.
  virtual int SupportsObject(const IInterfacePtr& iObject) = 0;
  virtual bool PreConfigureObject(IInstanceData& iInstance, const IInterfacePtr& iObject, void* iData) = 0;
  // Shows the dialog modally; true when OK closed it.
  virtual bool ConfigureObject(IInstanceData& iInstance, const IInterfacePtr& iObject, void* iData) = 0;
  // A loaded dialog without buttons for a host window.
  virtual TBaseConfigForm* CreateEmbeddedConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                    const IInterfacePtr& iObject, void* iData) = 0;
  // A loaded dialog with its buttons, not shown (for hosts and screenshots).
  virtual TBaseConfigForm* CreateConfigForm(QWidget* iOwner, IInstanceData& iInstance, const IInterfacePtr& iObject,
                                            void* iData) = 0;
};
using IConfigFormAdapterPtr = std::shared_ptr<IConfigFormAdapter>;

int ScoreConfigForm(const TConfigFormDescription& iDescription, const IInterfacePtr& iObject);

template <class F>
class TConfigFormAdapter final : public TBaseFactoryClassAdapter, public IConfigFormAdapter {
public:
  TConfigFormAdapter()
      : TBaseFactoryClassAdapter(GetClassConfig(F::StaticClassInfo())), fDescription(DescribeConfigForm<F>()) {}
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override { throw Exception("Use ConfigureObject."); }
  int SupportsObject(const IInterfacePtr& iObject) override { return ScoreConfigForm(fDescription, iObject); }
  bool PreConfigureObject(IInstanceData& iInstance, const IInterfacePtr& iObject, void* iData) override {
    return F::PreConfigureObject(iInstance, iObject, iData);
  }
  bool ConfigureObject(IInstanceData& iInstance, const IInterfacePtr& iObject, void* iData) override {
    std::unique_ptr<TBaseConfigForm> form(CreateConfigForm(nullptr, iInstance, iObject, iData));
    return form->exec() == QDialog::Accepted;
  }
  TBaseConfigForm* CreateEmbeddedConfigForm(QWidget* iOwner, IInstanceData& iInstance, const IInterfacePtr& iObject,
                                            void* iData) override {
    TBaseConfigForm* form = CreateConfigForm(iOwner, iInstance, iObject, iData);
    form->SetEmbedded(true);
    return form;
  }
  TBaseConfigForm* CreateConfigForm(QWidget* iOwner, IInstanceData& iInstance, const IInterfacePtr& iObject,
                                    void* iData) override {
    auto* form = new F(iOwner, iInstance, iObject, iData);
    form->Load();
    return form;
  }

private:
  const TConfigFormDescription fDescription;
};

template <class F>
IFactoryClassPtr ConfigFormAdapter() {
  static_assert(std::is_base_of_v<TBaseConfigForm, F>);
  return std::make_shared<TConfigFormAdapter<F>>();
}

// The first adapter with the highest score above 0, in the factory's order;
// none when no dialog fits.
IConfigFormAdapterPtr FindConfigFormAdapter(IInstanceData& iInstance, const IInterfacePtr& iObject);
// Shows the best dialog for the object; an object without one counts as configured.
bool ShowObjectConfigDialog(IInstanceData& iInstance, const IInterfacePtr& iObject, void* iData = nullptr);

}  // namespace skarvel
