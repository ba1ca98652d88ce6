/*
 * Makes the helper windows, shows them on request and keeps their places. CreateHelperWindows asks
 * the factory's adapters for the windows, and ShowHelperWindow checks the user's task before it
 * shows one. The first show restores the stored place and the destructor saves it, both under
 * fSection, so the instance must outlive its windows.
 */
#include "GUI/Framework/HelperWindow.h"

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SkinManager.h"
#include "Instance/services/UserSession.h"

namespace skarvel {

TBaseHelperWindowForm::TBaseHelperWindowForm(IInstanceData& iInstance, QWidget* iParent)
    : QWidget(iParent, Qt::Window), TBaseInstanceForm(iInstance, QtMessageLoop()), fPlacement(*this) {
  FollowSkinChanges(*this);
}

TBaseHelperWindowForm::~TBaseHelperWindowForm() {
  // An exception leaving a destructor would end the program, so a failed save is dropped.
  try {
    if (auto config = Instance().GetConfig(); config && !fSection.empty())
      SaveFormPosition(*config, fSection, fPlacement);
  } catch (const std::exception&) {
    // its place is a convenience
  }
}

void TBaseHelperWindowForm::showEvent(QShowEvent* iEvent) {
  QWidget::showEvent(iEvent);
  // Qt sends a show event at every reopening; restoring again would undo a move made since the
  // first.
  if (fShown) return;
  fShown = true;
  FormShow();
  if (fSection.empty()) fSection = GetClassConfig(ClassInfo()).ID;
  if (auto config = Instance().GetConfig()) RestoreFormPosition(*config, fSection, fPlacement);
}

std::vector<THelperWindow> CreateHelperWindows(IInstanceData& iInstance) {
  std::vector<THelperWindow> windows;
  for (const auto& c : iInstance.GetFactory().GetClasses(IHelperFormAdapter::IID)) {
    auto adapter = std::dynamic_pointer_cast<IHelperFormAdapter>(c);
    if (!adapter || !adapter->IsAvailable(iInstance)) continue;
    // The adapter returns a raw pointer, and the unique_ptr takes ownership of it.
    windows.push_back({adapter, std::unique_ptr<TBaseHelperWindowForm>(adapter->CreateHelperWindow(iInstance)),
                       adapter->GetClassDescription()});
  }
  return windows;
}

bool ShowHelperWindow(IInstanceData& iInstance, THelperWindow& iWindow, const TSignInRunner& iSignIn) {
  const TUserTask task = iWindow.Adapter->GetUserTask();
  if (task != utNone) {
    // A window kept for some users stays hidden where nobody can sign in.
    if (!iInstance.GetService<IUserSession>()) return false;
    try {
      EnsureUserCanPerformTask(iInstance, task, iSignIn);
    } catch (const EAbort&) {
      return false;  // the sign-in was cancelled: the window stays hidden
    }
  }
  iWindow.Window->show();
  // Brings a window forward that was already open behind others.
  iWindow.Window->raise();
  return true;
}

}  // namespace skarvel
