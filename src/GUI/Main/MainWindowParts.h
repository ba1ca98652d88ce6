#pragma once
// The windows the playout's main window holds but does not know by class:
// modules with windows of their own (the cartwall) register an adapter with
// the factory, and the main window asks the factory for it. So the main
// window stands in the window framework and includes no module.
#include <QWidget>

#include <memory>

#include "Classes/objects/ClassConfig.h"

namespace skarvel {

class IInstanceData;
class ICartwallControl;

class ICartwallWindowAdapter : public virtual IFactoryClass {
public:
  static constexpr TGUID IID = "{6C1F0B52-8D3E-4A77-9E21-3B5D8C47A190}"_guid;
  // The cartwall window over iCartwall: a window of its own (iOwnWindow) or
  // a pane the main window places. The caller owns it.
  virtual QWidget* CreateCartwallWindow(QWidget* iOwner, bool iOwnWindow, std::shared_ptr<ICartwallControl> iCartwall,
                                        IInstanceData& iInstance) = 0;
  // "default.scpx" of the configuration folder; a file that cannot be read is logged.
  virtual void LoadDefaultPreset(QWidget& iWindow) = 0;
  // The height its page needs.
  virtual void FitHeight(QWidget& iWindow) = 0;
  // Asks to save changed pages; false when the user cancelled.
  virtual bool ConfirmSave(QWidget& iWindow) = 0;
  // A cart plays on the window's cartwall.
  virtual bool HasActiveItem(QWidget& iWindow) = 0;
};
using ICartwallWindowAdapterPtr = std::shared_ptr<ICartwallWindowAdapter>;

// The registered adapter of the highest priority; none in a program without cartwall windows.
ICartwallWindowAdapterPtr FindCartwallWindowAdapter(IInstanceData& iInstance);

}  // namespace skarvel
