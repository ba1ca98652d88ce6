#pragma once
// TCartwallControl: the cartwall of a running playout. It owns the pages
// (TCartwallPageControlList), the grid, the on-air mode, the numbering and
// the options; it answers the "CARTWALL" commands, publishes the state of
// every cart position of the active page (messages and logic parameters),
// opens the sink of each cart position and reads and writes the page list
// file.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Classes/lists/SerializableList.h"
#include "Classes/objects/UpdateObject.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel {

class TCartwallPageControlList : public TSerializableList, public virtual ICartwallPageControlList {
  SKARVEL_CLASS(TCartwallPageControlList, TSerializableList)

 public:
  static void DescribeClass(TClassDescription& d);
  TCartwallPageControlList(IInstanceData& iInstance, IMutexPtr iMutex);
  ICartwallPageControlPtr GetItem(int iIndex) override;

 protected:
  // A page on which a cart plays stays.
  void ItemDeleting(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex, bool& ioAllow) override;
};

class TCartwallControl : public TUpdateObject, public virtual ICartwallControl {
  SKARVEL_CLASS(TCartwallControl, TUpdateObject)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("CartwallControl")
        .Description("Cartwall")
        .MessageQueue(mqtAudio)
        .ObserveLogicEngine(true)
        .ChangeMessage(MSG_CARTWALLCONTROL_CHANGE);
  }
  explicit TCartwallControl(IInstanceData& iInstance);
  ~TCartwallControl() override;

  ICartwallPageControlListPtr GetPages() override { return fPages; }
  int GetGridWidth() override { return fGridWidth; }
  int GetGridHeight() override { return fGridHeight; }
  int GetPlayerCount() override { return fGridWidth * fGridHeight; }
  IAudioSinkPtr GetAudioSink(int iIndex, TCartwallSourceType iSinkType) override;
  int GetPadding() override { return ReadField(fPadding); }
  void SetPadding(int iValue) override { WriteFieldEx(fPadding, iValue, 16); }
  int GetDefaultWidth() override { return ReadField(fDefaultWidth); }
  void SetDefaultWidth(int iValue) override { WriteFieldEx(fDefaultWidth, iValue, 16); }
  int GetDefaultHeight() override { return ReadField(fDefaultHeight); }
  void SetDefaultHeight(int iValue) override { WriteFieldEx(fDefaultHeight, iValue, 16); }
  TCartwallOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TCartwallOptions iValue) override { WriteFieldEx(fOptions, iValue, 4); }
  TTimeValue GetEOFWarning() override { return ReadField(fEOFWarning); }
  void SetEOFWarning(TTimeValue iValue) override { WriteFieldEx(fEOFWarning, iValue, 16); }
  TCartwallNumbering GetNumbering() override { return ReadField(fNumbering); }
  void SetNumbering(TCartwallNumbering iValue) override { WriteFieldEx(fNumbering, iValue, 2); }
  TCartwallOnAirMode GetOnAirMode() override { return ReadField(fOnAirMode); }
  void SetOnAirMode(TCartwallOnAirMode iValue) override { SetOnAirModeEx(iValue, false); }
  void SetOnAirModeEx(TCartwallOnAirMode iValue, bool iForce) override;
  int GetActivePageIndex() override { return ReadField(fActivePageIndex); }
  void SetActivePageIndex(int iValue) override;
  ICartwallPageControlPtr GetActivePage() override;
  void GetActivePagePlayerStates(TCartwallPlayerStateInfoArray& oStates) override;
  int GetActiveItemCount() override;
  TGridPoint IndexToPosition(int iIndex) override;
  ICartwallPageControlPtr AddPage(bool iMakeActive) override;
  void DeletePage(int iIndex) override;
  void MovePage(int iOldIndex, int iNewIndex) override;
  void LoadPageListFromXML(const ISXMLNodePtr& iXML) override;
  ISXMLNodePtr SavePageListAsXML(const ISXMLDocumentPtr& iDocument) override;
  void LoadPageListFromFile(const std::string& iFilename) override;
  void SavePageListToFile(const std::string& iFilename) override;
  void StopAllPlayers() override;
  void AddPlaylistItems(const IPlaylistPtr& iItems) override;

  // The "CARTWALL" commands for a grid of iPlayerCount numbered carts, served
  // by the cartwall control. The cartwall module declares them for the
  // configured grid; a control declares its own when it comes first.
  static TCommandSet CommandSet(int iPlayerCount);

  // Clears the page list (pages with a playing cart stay) and leaves no page active.
  void CloseAllPages();

 protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoSetLogicParameter(const TSetLogicParameterInfo& iInfo) override;
  void CheckChanged(bool& ioNeedsUpdate) override;
  void NotifyChange() override;
  void DoUpdate() override;
  void AfterBeginUpdate() override { fOldOnAirMode = fOnAirMode; }

 private:
  void ReadSettings();
  void DeclareParameters();
  void SetParameter(const std::string& iID, const TParameterValue& iValue);
  void UpdatePlayerStates();
  bool AnyPageActive();
  void ModeCommand(size_t iIndex);
  void StepPage(int iStep);
  // The slots of the page that a target names: "ALL", "SELECTED" or a cart's number.
  std::vector<ICartwallItemPtr> SlotsOf(const ICartwallPageControlPtr& iPage, const std::string& iTarget);
  // iCall's outcome hears what became of a start that waits for its cart's load.
  void SlotCommand(const std::string& iTarget, TCartwallItemCommand iCommand, const TCommandCall& iCall);
  void SlotVolumeCommand(const std::string& iTarget, const std::string& iCommand);
  void ApplyColumnCommand(const ICartwallPageControlPtr& iPage, int iColumn, const std::string& iCommand);
  // iCall's outcome stays open until the cart's player has loaded the file.
  void LoadCart(int iNumber, const std::string& iFilename, const TCommandCall& iCall);

  ICartwallPageControlListPtr fPages;
  int fActivePageIndex = -1;
  int fGridWidth = 6;
  int fGridHeight = 6;
  int fPadding = 4;
  int fDefaultWidth = 1;
  int fDefaultHeight = 1;
  TCartwallOptions fOptions = DEFAULT_CARTWALL_OPTIONS;
  TTimeValue fEOFWarning = 10;
  TCartwallNumbering fNumbering = cnLeftToRight;
  TCartwallOnAirMode fOnAirMode = oamOnAir;
  TCartwallOnAirMode fOldOnAirMode = oamOnAir;
  TCartwallPlayerStateInfoArray fPlayerStates;
  bool fItemStatesMayHaveChanged = false;
  ICartwallPageControlPtr fLastActivePage;
  std::vector<std::array<IAudioSinkPtr, 3>> fAudioSinks;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
};

}  // namespace skarvel
