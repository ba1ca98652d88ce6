#pragma once
// Screen objects: small windows that modules add to the playout window
// (clocks, countdowns, buttons, texts ...). Each kind is a form class derived
// from TBaseToolWindowForm and entered into the factory under IToolWindow; a
// configured screen object is a TToolWindowWrapper, a configuration object
// that owns its form and stores the form's settings beside its own. Kinds
// that take remote commands answer to their remote ID: a command that begins
// with the ID and a blank is handed to the window.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/GUITypes.h"
#include "Classes/lists/ConfigObjectList.h"
#include "GUI/Framework/GUIForm.h"
#include "GUI/Framework/WindowPlacement.h"
#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

enum TToolWindowPlacement {
  twcBrowserTop,
  twcBrowserBottom,
  twcToolsWindowTop,
  twcToolsWindowBottom,
  twcToolsWindowLeft,
  twcToolsWindowRight,
  twcToolsWindowFill,
  twcSeparateWindow,
  twcSeparateWindowTop
};
SKARVEL_DESCRIBE_ENUM(TToolWindowPlacement, "twc", (twcBrowserTop, "Above Browser"),
                      (twcBrowserBottom, "Below Browser"), (twcToolsWindowTop, "Tools window - top"),
                      (twcToolsWindowBottom, "Tools window - bottom"), (twcToolsWindowLeft, "Tools window - left"),
                      (twcToolsWindowRight, "Tools window - right"), (twcToolsWindowFill, "Tools window - middle"),
                      (twcSeparateWindow, "Separate window"),
                      (twcSeparateWindowTop, "Separate window - always on top"))
using TToolWindowPositions = TSet<TToolWindowPlacement>;

enum TToolWindowCapability { twcAutoHide, twcExecuteCommand };
SKARVEL_DESCRIBE_ENUM(TToolWindowCapability, "twc", (twcAutoHide), (twcExecuteCommand))
using TToolWindowCapabilities = TSet<TToolWindowCapability>;

// What a kind declares beside its class description; ancestors' capabilities count.
struct TToolWindowDescription {
  TToolWindowCapabilities Capabilities;
  TToolWindowDescription& Capability(TToolWindowCapability iCapability) {
    Capabilities.Include(iCapability);
    return *this;
  }
};

class TBaseToolWindowForm;

class IToolWindow : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{6E2F0B3A-94C7-4D15-8B6E-1A7C3D9F2E40}"_guid;
  virtual TBaseToolWindowForm* GetForm() = 0;
};
using IToolWindowPtr = std::shared_ptr<IToolWindow>;

// Sender, the page of the control panel to open.
using TRunControlPanelEvent = std::function<void(TBaseToolWindowForm*, const TGUID&)>;

class TBaseToolWindowForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseToolWindowForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) { d.TypeDescription("Screen object"); }
  static void DescribeToolWindow(TToolWindowDescription&) {}

  explicit TBaseToolWindowForm(IInstanceData& iInstance);
  ~TBaseToolWindowForm() override;

  // The kind's capabilities (SKARVEL_TOOL_WINDOW_FORM gives every kind its own).
  virtual TToolWindowCapabilities Capabilities() const { return {}; }
  bool HasCapability(TToolWindowCapability iCapability) const { return Capabilities().Contains(iCapability); }

  bool GetActive() const { return fActive; }
  void SetActive(bool iValue) { fActive = iValue; }
  bool GetAutoHide() const { return fAutoHide; }
  void SetAutoHide(bool iValue) { fAutoHide = iValue; }
  TToolWindowPlacement GetPlacement() const { return fPlacement; }
  void SetPlacement(TToolWindowPlacement iValue) { fPlacement = iValue; }
  const std::string& GetRemoteID() const { return fRemoteID; }
  // A command that begins with the ID and a blank reaches DoExecuteCommand.
  void SetRemoteID(std::string iValue);
  const std::string& GetAlternativeID() const { return fAlternativeID; }
  void SetAlternativeID(std::string iValue) { fAlternativeID = std::move(iValue); }
  const std::string& GetCustomCaption() const { return fCustomCaption; }
  void SetCustomCaption(std::string iValue) { fCustomCaption = std::move(iValue); }
  int GetBorderWidth() const { return fBorderWidth; }
  // The border colour: the form's own, seen around the inset main panel.
  TColor GetColor() const { return fColor; }
  void SetColor(TColor iValue);
  QWidget* MainPanel() const { return fMainPanel; }
  TRunControlPanelEvent OnRunControlPanel;

  virtual void SetBorderWidth(int iValue);
  virtual std::string GetDefaultCaption();
  // The custom caption, or the kind's default one.
  std::string GetCaption();
  virtual int GetPreferredHeight() { return height(); }
  // The main window tells every screen object when a playlist's selection changes.
  virtual void PlaylistItemsSelected(const IInterfacePtr&, const IInterfacePtr&) {}
  virtual IConfigValuesPtr GetConfig();
  virtual void SetConfig(const IConfigValuesPtr& iValues);
  void RunControlPanel(const TGUID& iDefaultPage);

protected:
  // A command addressed to this window, its remote ID removed.
  virtual void DoExecuteCommand(const std::string&) {}
  void showEvent(QShowEvent* iEvent) override;

private:
  void ServeRemoteCommands();

  bool fActive = false;
  bool fAutoHide = false;
  TToolWindowPlacement fPlacement = twcBrowserTop;
  std::string fRemoteID;
  std::string fCustomCaption;
  int fBorderWidth = 0;
  TColor fColor = 0;
  std::string fAlternativeID;
  QWidget* fMainPanel;
  TQtFormPlacement fFormPlacement;
  std::string fServedRemoteID;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
  bool fShown = false;
};

template <class W>
TToolWindowDescription DescribeToolWindowClass() {
  TToolWindowDescription d;
  if constexpr (!std::is_same_v<W, TBaseToolWindowForm>) {
    d = DescribeToolWindowClass<typename W::inherited>();
    if (&W::DescribeToolWindow != &W::inherited::DescribeToolWindow) W::DescribeToolWindow(d);
  }
  return d;
}

}  // namespace skarvel

// Inside the class body of every screen-object kind (in place of SKARVEL_GUI_FORM).
#define SKARVEL_TOOL_WINDOW_FORM(Class, ParentClass)                                  \
  SKARVEL_GUI_FORM(Class, ParentClass)                                                \
 public:                                                                              \
  ::skarvel::TToolWindowCapabilities Capabilities() const override {                 \
    static const auto capabilities = ::skarvel::DescribeToolWindowClass<Class>().Capabilities; \
    return capabilities;                                                              \
  }                                                                                   \
                                                                                      \
 private:

namespace skarvel {

class TToolWindowWrapper : public TConfigObject, public virtual IToolWindow {
  SKARVEL_CLASS(TToolWindowWrapper, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d) { d.XMLNodeName("ScreenObject"); }
  // Takes the form (new, hidden, without parent) and gives it its default caption.
  TToolWindowWrapper(IInstanceData& iInstance, TBaseToolWindowForm* iForm);
  ~TToolWindowWrapper() override;

  TBaseToolWindowForm* GetForm() override { return fForm; }
  // The kind's class ID, so that the list stores the kind under "Type".
  std::string GetObjectClassID() const override;

protected:
  std::string DoGetCaption() override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

private:
  TBaseToolWindowForm* fForm;
};

class IToolWindowList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{B3D87A14-5C2E-4F96-A0D1-7E49C6B2F853}"_guid;
};

class TToolWindowList : public TConfigObjectList, public virtual IToolWindowList {
  SKARVEL_CLASS(TToolWindowList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("ScreenObjects").ListGUIDs(IToolWindowList::IID, IToolWindow::IID);
  }
  explicit TToolWindowList(IInstanceData& iInstance, bool iOwnsObjects = true)
      : TConfigObjectList(iInstance, iOwnsObjects) {}
};

// The factory class of one kind: makes a wrapper around a new form.
template <class W>
class TToolWindowAdapter final : public TBaseFactoryClassAdapter {
public:
  TToolWindowAdapter() : TBaseFactoryClassAdapter(GetClassConfig(W::StaticClassInfo())) {}
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData& iInstance) override {
    IToolWindowPtr window = CreateInstanceObject<TToolWindowWrapper>(iInstance, new W(iInstance));
    return window;
  }
};

template <class W>
IFactoryClassPtr ToolWindowAdapter() {
  static_assert(std::is_base_of_v<TBaseToolWindowForm, W>);
  return std::make_shared<TToolWindowAdapter<W>>();
}

}  // namespace skarvel
