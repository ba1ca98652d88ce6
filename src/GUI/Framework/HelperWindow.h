#pragma once
// Helper windows: free-standing windows that modules add to the playout's
// menu (remote console, encoder status, ...). Each class is entered into the
// factory under IHelperWindow; the main window makes one window of every
// class that says it is available and shows it when the user may perform
// the class's user task. A helper window has its own taskbar entry and keeps
// its place under its class ID.
#include <QWidget>

#include <memory>
#include <type_traits>
#include <vector>

#include "Classes/interfaces/UserTypes.h"
#include "GUI/Framework/GUIForm.h"
#include "GUI/Framework/SignIn.h"
#include "GUI/Framework/WindowPlacement.h"

namespace skarvel {

struct THelperWindowDescription {
  TUserTask UserTask = utNone;
  THelperWindowDescription& RequiresUserTask(TUserTask iTask) {
    UserTask = iTask;
    return *this;
  }
};

class TBaseHelperWindowForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseHelperWindowForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) { d.TypeDescription("Helper window"); }
  static void DescribeHelperWindow(THelperWindowDescription&) {}
  // Whether a window of the class can be used in the instance.
  static bool IsAvailable(IInstanceData&) { return true; }

  TBaseHelperWindowForm(IInstanceData& iInstance, QWidget* iParent = nullptr);
  // Saves its place under the class ID.
  ~TBaseHelperWindowForm() override;
  // The class ID, kept while the whole object is there: the destructor of
  // this base no longer sees the derived class.
  void SetPositionSection(std::string iSection) { fSection = std::move(iSection); }

protected:
  void showEvent(QShowEvent* iEvent) override;

private:
  TQtFormPlacement fPlacement;
  std::string fSection;
  bool fShown = false;
};

template <class W>
THelperWindowDescription DescribeHelperWindowClass() {
  THelperWindowDescription d;
  if constexpr (!std::is_same_v<W, TBaseHelperWindowForm>) {
    d = DescribeHelperWindowClass<typename W::inherited>();
    if (&W::DescribeHelperWindow != &W::inherited::DescribeHelperWindow) W::DescribeHelperWindow(d);
  }
  return d;
}

// The interface the helper window classes are entered under.
class IHelperFormAdapter : public virtual IFactoryClass {
public:
  static constexpr TGUID IID = "{933D9117-1F02-48E6-A3EA-80468009E309}"_guid;
  virtual bool IsAvailable(IInstanceData& iInstance) = 0;
  virtual TUserTask GetUserTask() = 0;
  virtual TBaseHelperWindowForm* CreateHelperWindow(IInstanceData& iInstance) = 0;
};
using IHelperFormAdapterPtr = std::shared_ptr<IHelperFormAdapter>;

template <class W>
class THelperWindowFormAdapter final : public TBaseFactoryClassAdapter, public IHelperFormAdapter {
public:
  THelperWindowFormAdapter()
      : TBaseFactoryClassAdapter(GetClassConfig(W::StaticClassInfo())), fDescription(DescribeHelperWindowClass<W>()) {}
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override { throw Exception("Use CreateHelperWindow."); }
  bool IsAvailable(IInstanceData& iInstance) override { return W::IsAvailable(iInstance); }
  TUserTask GetUserTask() override { return fDescription.UserTask; }
  TBaseHelperWindowForm* CreateHelperWindow(IInstanceData& iInstance) override {
    auto* window = new W(iInstance);
    window->SetPositionSection(GetClassID());
    return window;
  }

private:
  const THelperWindowDescription fDescription;
};

template <class W>
IFactoryClassPtr HelperWindowAdapter() {
  static_assert(std::is_base_of_v<TBaseHelperWindowForm, W>);
  return std::make_shared<THelperWindowFormAdapter<W>>();
}

struct THelperWindow {
  IHelperFormAdapterPtr Adapter;
  std::unique_ptr<TBaseHelperWindowForm> Window;
  std::string Caption;  // the menu entry: the class description
};

// One window of every registered class that is available, in factory order.
std::vector<THelperWindow> CreateHelperWindows(IInstanceData& iInstance);
// Shows the window once the user may perform its class's task (asking to
// sign in first); false when the sign-in was cancelled, or when the window is
// kept for some users and the instance has no user session to sign in to.
bool ShowHelperWindow(IInstanceData& iInstance, THelperWindow& iWindow, const TSignInRunner& iSignIn = nullptr);

}  // namespace skarvel
