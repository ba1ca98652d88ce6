#pragma once
// The cartwall as the rest of the program sees it: the control that owns the
// pages (created by the playout engine through CreateCartwallControl), its
// pages with their slots and triggers, and the cart player of each audio
// slot. The classes live in modules/Cartwall; that module enters the control
// into the factory under ICartwallControl.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/SerializableList.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/SerializableObject.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

class IInstanceData;

// ---------------------------------------------------------------- vocabulary

// Which output a cart plays on; the key names the routing node's suffix.
enum TCartwallSourceType { cstOnAir, cstPFL, cstVT };
SKARVEL_DESCRIBE_ENUM(TCartwallSourceType, "cst", (cstOnAir), (cstPFL), (cstVT))

enum TCartwallOnAirMode { oamOnAir, oamOffAir, oamPFL, oamVT };
SKARVEL_DESCRIBE_ENUM(TCartwallOnAirMode, "oam", (oamOnAir, "ON"), (oamOffAir, "OFF"), (oamPFL, "PFL"), (oamVT, "VT"))

enum TCartwallNumbering { cnNone, cnLeftToRight, cnLeftToRightOccupied, cnTopToBottom, cnTopToBottomOccupied };
SKARVEL_DESCRIBE_ENUM(TCartwallNumbering, "cn", (cnNone, "None"), (cnLeftToRight, "Left to right"),
                      (cnLeftToRightOccupied, "Left to right (occupied positions only)"),
                      (cnTopToBottom, "Top to bottom"),
                      (cnTopToBottomOccupied, "Top to bottom (occupied positions only)"))

enum TCartwallOption {
  coLogging,
  coAlwaysShowGrid,
  coAlwaysShowGridNumbers,
  coOnAirButton,
  coPFLButton,
  coShowArtist,
  coShowRamp,
  coShowRampWhenIdle,
  coNearestRamp,
  coShowIcons,
  coVolumeSlider,
  coFlashEOFWarning,
  coSaveConfirmation,
  coPageCloseConfirmation,
  coLockOnAir,
  coLockPFL,
  coAutoOnAir,
  coIgnoreMouseClicks,
  coDragItems,
  coSelectionInterlockColumn,
  coSelectionInterlockColumnPlaying,
  coAutoReloadFavorites
};
SKARVEL_DESCRIBE_ENUM(TCartwallOption, "co", (coLogging, "Include in logging"), (coAlwaysShowGrid, "Always show grid"),
                      (coAlwaysShowGridNumbers, "Always show cart numbers in grid"),
                      (coOnAirButton, "Show ON button in toolbar"), (coPFLButton, "Show PFL button in toolbar"),
                      (coShowArtist, "Show artist"), (coShowRamp, "Show ramp"),
                      (coShowRampWhenIdle, "Show ramp when idle"), (coNearestRamp, "Show only nearest ramp"),
                      (coShowIcons, "Show icon instead of title when available"),
                      (coVolumeSlider, "Show volume slider"), (coFlashEOFWarning, "Flash during EOF warning"),
                      (coSaveConfirmation, "Show save confirmation"),
                      (coPageCloseConfirmation, "Ask for confirmation when closing pages"),
                      (coLockOnAir, "Prevent leaving ON mode when players are active"),
                      (coLockPFL, "Prevent leaving PFL mode when players are active"),
                      (coAutoOnAir, "Automatically switch to ON mode when player is started in OFF mode"),
                      (coIgnoreMouseClicks, "Ignore mouse clicks"),
                      (coDragItems, "Allow dragging of items to playlist"),
                      (coSelectionInterlockColumn, "Only one cart per column can be selected"),
                      (coSelectionInterlockColumnPlaying, "Selection per column is locked while cart is playing"),
                      (coAutoReloadFavorites, "Auto-reload Favorites"))
using TCartwallOptions = TSet<TCartwallOption>;
constexpr TCartwallOptions DEFAULT_CARTWALL_OPTIONS{
    coLogging,   coAlwaysShowGrid,  coAlwaysShowGridNumbers, coOnAirButton,
    coPFLButton, coShowIcons,       coFlashEOFWarning,       coSaveConfirmation};

enum TCartwallTriggerCondition { tcOnStart, tcOnStop, tcOnStartNext };
SKARVEL_DESCRIBE_ENUM(TCartwallTriggerCondition, "tc", (tcOnStart, "When item is started"),
                      (tcOnStop, "When item is stopped"), (tcOnStartNext, "When reaching START NEXT marker"))

enum TCartwallTriggerAction {
  taStartItem,
  taStopItem,
  taFadeOutItem,
  taStopAllOnThisPage,
  taFadeOutAllOnThisPage,
  taNothing
};
SKARVEL_DESCRIBE_ENUM(TCartwallTriggerAction, "ta", (taStartItem, "Start another item"),
                      (taStopItem, "Stop another item"), (taFadeOutItem, "Fade out another item"),
                      (taStopAllOnThisPage, "Stop all other items on this page"),
                      (taFadeOutAllOnThisPage, "Fade out all other items on this page"),
                      (taNothing, "Do nothing (only perform additional actions)"))

enum TCartwallItemOption { cioLoop, cioExitLoop, cioFadeOnStopCommand, cioNoIcon };
SKARVEL_DESCRIBE_ENUM(TCartwallItemOption, "cio", (cioLoop, "Enable loop"), (cioExitLoop, "Exit loop on click"),
                      (cioFadeOnStopCommand, "Fade out when stopped"), (cioNoIcon, "Don't use icon"))
using TCartwallItemOptions = TSet<TCartwallItemOption>;

// Every slot command, in the order of the enumeration (command lists name them so).
constexpr TCartwallItemCommand CARTWALL_ITEM_COMMANDS[] = {
    cicClick,          cicStart,     cicPause,        cicStop,  cicFadeOut, cicStartPause, cicPauseStop,
    cicStartPauseStop, cicStartStop, cicStartFadeOut, cicReset, cicClose,   cicSelect,     cicDeselect,
    cicSelectDeselect};

// What the cartwall publishes of one cart position.
struct TCartwallPlayerStateInfo {
  TPlayerState State = psEmpty;
  std::string Artist;
  std::string Title;
  bool Selected = false;
  bool operator==(const TCartwallPlayerStateInfo&) const = default;
};
using TCartwallPlayerStateInfoArray = std::vector<TCartwallPlayerStateInfo>;

// A grid cell (0-based column X, row Y) and a rectangle of cells whose right
// and bottom edges lie outside it.
struct TGridPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TGridPoint&) const = default;
};
struct TGridRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TGridRect&) const = default;
};

// ---------------------------------------------------------------- slots

class ICartwallTrigger : public virtual ISerializable {
 public:
  static constexpr TGUID IID = "{63539E24-F3A6-4F8B-AB11-7D06267F5A1F}"_guid;
  ~ICartwallTrigger() override;
  virtual TCartwallTriggerCondition GetCondition() = 0;
  virtual void SetCondition(TCartwallTriggerCondition iValue) = 0;
  virtual TCartwallTriggerAction GetAction() = 0;
  virtual void SetAction(TCartwallTriggerAction iValue) = 0;
  // The unique ID of the slot the action aims at.
  virtual std::string GetOtherItem() = 0;
  virtual void SetOtherItem(const std::string& iValue) = 0;
  // The trigger's own list, run after the action.
  virtual IActionListPtr GetAdditionalActions() = 0;
};
using ICartwallTriggerPtr = std::shared_ptr<ICartwallTrigger>;

class ICartwallTriggerList : public virtual ISerializableList {
 public:
  static constexpr TGUID IID = "{FEED639C-227B-43AA-A6F5-51DA681C65F6}"_guid;
  ~ICartwallTriggerList() override;
  virtual ICartwallTriggerPtr GetItem(int iIndex) = 0;
};
using ICartwallTriggerListPtr = std::shared_ptr<ICartwallTriggerList>;

// One slot of a page: a rectangle of cells with a stable ID, options and triggers.
class ICartwallItem : public virtual ISerializable {
 public:
  static constexpr TGUID IID = "{66ACA8E0-0D4A-4DE3-AF67-E620643F7F23}"_guid;
  ~ICartwallItem() override;
  // The cart number under the page's numbering; 0: none.
  virtual int GetIndex() = 0;
  virtual void SetIndex(int iValue) = 0;
  virtual std::string GetID() = 0;
  virtual void SetID(const std::string& iValue) = 0;
  virtual int GetLeft() = 0;
  virtual void SetLeft(int iValue) = 0;
  virtual int GetTop() = 0;
  virtual void SetTop(int iValue) = 0;
  virtual int GetWidth() = 0;
  virtual void SetWidth(int iValue) = 0;
  virtual int GetHeight() = 0;
  virtual void SetHeight(int iValue) = 0;
  virtual TGridRect GetRect() = 0;
  virtual void SetRect(const TGridRect& iValue) = 0;
  virtual TCartwallItemOptions GetOptions() = 0;
  virtual void SetOptions(TCartwallItemOptions iValue) = 0;
  virtual ICartwallTriggerListPtr GetTriggers() = 0;
  virtual std::string GetCaption() = 0;
  virtual bool GetSelected() = 0;
  virtual void SetSelected(bool iValue) = 0;
};
using ICartwallItemPtr = std::shared_ptr<ICartwallItem>;

class IAudioCartwallItem : public virtual ICartwallItem {
 public:
  static constexpr TGUID IID = "{D4037C62-495D-4190-AABB-2C7F533CAEB7}"_guid;
  ~IAudioCartwallItem() override;
  virtual IPlaylistItemPtr GetPlaylistItem() = 0;
};
using IAudioCartwallItemPtr = std::shared_ptr<IAudioCartwallItem>;

class ICartwallItemList;
using ICartwallItemListPtr = std::shared_ptr<ICartwallItemList>;

class ICartwallItemList : public virtual ISerializableList {
 public:
  static constexpr TGUID IID = "{F3B49EA0-E55A-4FEC-8312-39F729C5E116}"_guid;
  ~ICartwallItemList() override;
  virtual ICartwallItemPtr GetItem(int iIndex) = 0;
  virtual int IndexOfUniqueID(const std::string& iID) = 0;
  virtual ICartwallItemPtr FindByUniqueID(const std::string& iID) = 0;
  // By cart number, not list position.
  virtual ICartwallItemPtr FindByIndex(int iIndex) = 0;
  // A new, not owning list of every item but iThisItem.
  virtual ICartwallItemListPtr GetOtherItems(const ICartwallItemPtr& iThisItem) = 0;
};

// ---------------------------------------------------------------- players and pages

class ICartwallControl;
using ICartwallControlPtr = std::shared_ptr<ICartwallControl>;
class ICartwallPageControl;
using ICartwallPageControlPtr = std::shared_ptr<ICartwallPageControl>;

// The ExtData of MSG_CARTWALLCONTROL_ACTIVEPAGECHANGE: the page that was
// active (none at the first announcement) and the page that is now.
struct TCartwallActivePageChange {
  ICartwallPageControlPtr OldPage;
  ICartwallPageControlPtr NewPage;
};

// Plays one audio slot on the output the cartwall's on-air mode selects.
// Observers hear MSG_CARTPLAYERCONTROL_CHANGE (Data[0] the change bits),
// _START, _STOP (Data[0] the playback seconds), _FADEOUT, _EOFWARNING,
// _TRIGGERS (Data[0] the TCartwallTriggerCondition), each with the slot as
// ExtData, and MSG_LEVELINFO_CHANGE after a load.
class ICartPlayerControl : public virtual IUpdateObject {
 public:
  ~ICartPlayerControl() override;
  virtual IAudioCartwallItemPtr GetItem() = 0;
  // psLoading, psStopped, psPlaying, psFading, psPaused or psError.
  virtual TPlayerState GetState() = 0;
  virtual ISourceControlPtr GetCurrentSourceControl() = 0;
  virtual std::string GetErrorMessage() = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float iValue) = 0;
  virtual ILevelInfoPtr GetLevelInfo() = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void FadeOut() = 0;
  virtual void StopOrFadeOut() = 0;
  virtual void Click() = 0;
  // An item command text ("START", ...) or a volume command ("VOLUME 50%").
  virtual void ExecuteCommand(const std::string& iCommand) = 0;
  // A command that would start the cart while it loads waits for the load
  // in hand and runs once it is loaded.
  virtual void ExecuteItemCommand(TCartwallItemCommand iCommand) = 0;
  // Learns what a command came to: empty when it did its work, else why not.
  using TCartCommandDone = std::function<void(const std::string& iFailure)>;
  // The same; iDone hears when it ran, after the load it waited for: a
  // command that would start the cart and did not says why (the load
  // failed, the cartwall is off air, ...).
  virtual void ExecuteItemCommand(TCartwallItemCommand iCommand, TCartCommandDone iDone) = 0;
  // iDone hears once the load in hand has ended, at once when none is:
  // empty when the cart is loaded, else why it is not.
  virtual void WhenLoaded(TCartCommandDone iDone) = 0;
};
using ICartPlayerControlPtr = std::shared_ptr<ICartPlayerControl>;

class ICartwallPageControl : public virtual ISerializable {
 public:
  static constexpr TGUID IID = "{96953B3E-E4A8-418C-A0AB-B5692DB36F77}"_guid;
  ~ICartwallPageControl() override;
  virtual ICartwallControlPtr GetCartwallControl() = 0;
  virtual std::string GetCaption() = 0;
  virtual void SetCaption(const std::string& iValue) = 0;
  virtual std::string GetFilename() = 0;
  virtual void SetFilename(const std::string& iValue) = 0;
  virtual bool GetModified() = 0;
  virtual void SetModified(bool iValue) = 0;
  virtual ICartwallItemListPtr GetItems() = 0;
  virtual IStringsPtr GetSequence() = 0;
  virtual void SetSequence(const IStringsPtr& iValue) = 0;
  virtual ICartPlayerControlPtr GetPlayerControl(int iIndex) = 0;
  virtual ICartPlayerControlPtr GetPlayerControlOfItem(const ICartwallItemPtr& iItem) = 0;
  virtual ICartwallItemPtr GetCurrentItem() = 0;
  virtual void GetCurrentItemEx(ICartwallItemPtr& oItem, int64_t& oStartTickCount) = 0;
  // iNewRect holds the cells from (Left, Top) to (Right, Bottom), both included.
  virtual bool PositionItem(const ICartwallItemPtr& iItem, const TGridRect& iNewRect) = 0;
  virtual ICartwallItemPtr GetItemAtPos(TGridPoint iPosition) = 0;
  virtual bool GetFirstFreeSpot(TGridPoint iFrom, TGridPoint& oResult) = 0;
  virtual bool AddPlaylistItems(const IPlaylistPtr& iItems, TGridPoint iPoint, bool iAllowReplaceForFirst) = 0;
  virtual int GetActiveItemCount() = 0;
  virtual ICartwallItemPtr GetCurrentInSequence() = 0;
  virtual ICartwallItemPtr GetNextInSequence() = 0;
  virtual void StartNext() = 0;
  virtual void StopAll() = 0;
  virtual void FadeOutAll() = 0;
  virtual bool CanCloseItem(const ICartwallItemPtr& iItem) = 0;
  virtual void SelectItem(const ICartwallItemPtr& iItem) = 0;
  virtual void UnselectItem(const ICartwallItemPtr& iItem) = 0;
  // A page file, or a cart set file when the name ends in ".skc".
  virtual void LoadFromFile(const std::string& iFilename) = 0;
  virtual void LoadFromV4XML(const ISXMLNodePtr& iXML) = 0;
  // Written under a temporary name, then renamed.
  virtual void SaveToFile(const std::string& iFilename) = 0;
};

class ICartwallPageControlList : public virtual ISerializableList {
 public:
  static constexpr TGUID IID = "{6463F61E-379F-4C2D-8D62-7FE479250290}"_guid;
  ~ICartwallPageControlList() override;
  virtual ICartwallPageControlPtr GetItem(int iIndex) = 0;
};
using ICartwallPageControlListPtr = std::shared_ptr<ICartwallPageControlList>;

// The cartwall of a running playout: its pages, grid, on-air mode,
// numbering and options; it answers the "CARTWALL" commands and publishes
// the state of every position of the active page.
class ICartwallControl : public virtual IUpdateObject {
 public:
  static constexpr TGUID IID = "{2B02704A-1989-4B46-9357-FEB92160B975}"_guid;
  ~ICartwallControl() override;
  virtual ICartwallPageControlListPtr GetPages() = 0;
  virtual int GetGridWidth() = 0;
  virtual int GetGridHeight() = 0;
  virtual int GetPlayerCount() = 0;
  // Created on first use; iIndex 0 to GetPlayerCount(), else a range error.
  virtual IAudioSinkPtr GetAudioSink(int iIndex, TCartwallSourceType iSinkType) = 0;
  virtual int GetPadding() = 0;
  virtual void SetPadding(int iValue) = 0;
  virtual int GetDefaultWidth() = 0;
  virtual void SetDefaultWidth(int iValue) = 0;
  virtual int GetDefaultHeight() = 0;
  virtual void SetDefaultHeight(int iValue) = 0;
  virtual TCartwallOptions GetOptions() = 0;
  virtual void SetOptions(TCartwallOptions iValue) = 0;
  virtual TTimeValue GetEOFWarning() = 0;
  virtual void SetEOFWarning(TTimeValue iValue) = 0;
  virtual TCartwallNumbering GetNumbering() = 0;
  virtual void SetNumbering(TCartwallNumbering iValue) = 0;
  virtual TCartwallOnAirMode GetOnAirMode() = 0;
  virtual void SetOnAirMode(TCartwallOnAirMode iValue) = 0;
  // Only a forced change leaves voice tracking.
  virtual void SetOnAirModeEx(TCartwallOnAirMode iValue, bool iForce) = 0;
  virtual int GetActivePageIndex() = 0;
  virtual void SetActivePageIndex(int iValue) = 0;
  virtual ICartwallPageControlPtr GetActivePage() = 0;
  // GetPlayerCount() + 1 entries; entry 0 stays empty.
  virtual void GetActivePagePlayerStates(TCartwallPlayerStateInfoArray& oStates) = 0;
  virtual int GetActiveItemCount() = 0;
  // The cell of a 1-based cart number; (-1, -1) when the numbering ties no cell to it.
  virtual TGridPoint IndexToPosition(int iIndex) = 0;
  virtual ICartwallPageControlPtr AddPage(bool iMakeActive) = 0;
  virtual void DeletePage(int iIndex) = 0;
  virtual void MovePage(int iOldIndex, int iNewIndex) = 0;
  virtual void LoadPageListFromXML(const ISXMLNodePtr& iXML) = 0;
  virtual ISXMLNodePtr SavePageListAsXML(const ISXMLDocumentPtr& iDocument) = 0;
  virtual void LoadPageListFromFile(const std::string& iFilename) = 0;
  virtual void SavePageListToFile(const std::string& iFilename) = 0;
  virtual void StopAllPlayers() = 0;
  virtual void AddPlaylistItems(const IPlaylistPtr& iItems) = 0;
};

// The cartwall control of the class the cartwall module registered; raises
// "No cartwall is registered" when none is.
ICartwallControlPtr CreateCartwallControl(IInstanceData& iInstance);

// What a cart player needs of the playout's source controls. The playout
// module enters a class for it into the factory under this interface.
enum TSourceControlKind { sckOnAir, sckPFL, sckExtPFL, sckCartwallVT };

class ISourceControlClasses : public virtual IInterface {
 public:
  static constexpr TGUID IID = "{5C0B5E61-7A0B-4C51-9E2C-1D7C3B6A4F20}"_guid;
  ~ISourceControlClasses() override;
  virtual ISourceControlPtr CreateSourceControl(TSourceControlKind iKind, const IAudioSourcePtr& iSource,
                                                const IAudioSinkPtr& iSink) = 0;
};
using ISourceControlClassesPtr = std::shared_ptr<ISourceControlClasses>;

// A source control of the class the playout module registered; raises "No
// source controls are registered" when none is.
ISourceControlPtr CreateSourceControl(IInstanceData& iInstance, TSourceControlKind iKind,
                                      const IAudioSourcePtr& iSource, const IAudioSinkPtr& iSink);

}  // namespace skarvel

namespace skarvel {

// The cartwall module: declares the routing nodes of the cart players
// ("Cartwall_<n>_OnAir", "_PFL"; the voice-tracking ones when a
// voice-tracking cartwall is present) and publishes the "CARTWALL" commands.
class ICartwallModule : public virtual IModule {
 public:
  static constexpr TGUID IID = "{EBD60199-C060-43D0-8C94-2AB842B47C70}"_guid;
  ~ICartwallModule() override;
  // Rebuilds every "Cartwall" routing node for iPlayerCount numbered players.
  virtual void RecreateDeviceConfig(int iPlayerCount) = 0;
};
using ICartwallModulePtr = std::shared_ptr<ICartwallModule>;
SKARVEL_REGISTER_INTERFACE(ICartwallModule);

}  // namespace skarvel
