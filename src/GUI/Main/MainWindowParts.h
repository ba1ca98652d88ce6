#pragma once
// The windows the playout's main window holds but does not know by class:
// modules with windows of their own (the cartwall) register an adapter with
// the factory, and the main window asks the factory for it. So the main
// window stands in the window framework and includes no module.
#include <QWidget>

#include <functional>
#include <memory>

#include "Classes/objects/ClassConfig.h"

namespace skarvel {

class IInstanceData;
class ICartwallControl;
class IPlaylistItem;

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

// What a saved voice track hands back: copies of A and B with their new cue
// points and levels (nil where there was no item), what goes between them,
// and the voice's own file item (ItemVT itself, or the track in it that
// carries the voice beside the carts), already written to its file.
struct TVoiceTrackResult {
  std::shared_ptr<IPlaylistItem> ItemA;
  std::shared_ptr<IPlaylistItem> ItemB;
  std::shared_ptr<IPlaylistItem> ItemVT;
  std::shared_ptr<IPlaylistItem> ItemMic;
};

class IVTRecorderWindowAdapter : public virtual IFactoryClass {
public:
  static constexpr TGUID IID = "{0D7E3A61-2C94-4B5F-8A13-E6B29F05C4D8}"_guid;
  // Opens the voice-track recorder's window for A (the item that ends) and B
  // (the one that follows), either may be nil, and shows it. Raises "Voice
  // tracking is already active, please close all dialogs first." while a
  // recorder is open. On SAVE the voice is encoded first (a failure is told
  // the user and nothing is handed back); iOnSaved then runs on the GUI
  // thread. The window deletes itself once saved or cancelled.
  virtual QWidget* OpenRecorderWindow(QWidget* iOwner, IInstanceData& iInstance,
                                      const std::shared_ptr<IPlaylistItem>& iItemA,
                                      const std::shared_ptr<IPlaylistItem>& iItemB,
                                      std::function<void(const TVoiceTrackResult&)> iOnSaved) = 0;
};
using IVTRecorderWindowAdapterPtr = std::shared_ptr<IVTRecorderWindowAdapter>;

// The registered adapter; none in a program without voice tracking.
IVTRecorderWindowAdapterPtr FindVTRecorderWindowAdapter(IInstanceData& iInstance);

}  // namespace skarvel
