#pragma once
// Action commands: command texts of the station's own choosing, each bound
// to an action list. While the command list is active (the playout switches
// it), every command the router hands out whose whole text equals an enabled
// command starts that command's list in the background, besides whatever
// else serves that text. The list is kept in "ActionCommands.json", which
// holds XML.
#include <memory>
#include <string>

#include "Classes/lists/ConfigObjectList.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IActionCommand : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{82A4AD89-08A2-4164-9DDB-B3720FB2E715}"_guid;
  virtual IActionListPtr GetActions() = 0;
  virtual std::string GetCommand() = 0;
  virtual void SetCommand(const std::string& iValue) = 0;
};
using IActionCommandPtr = std::shared_ptr<IActionCommand>;

class IActionCommandList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{672CF232-84C7-4A89-A704-9E907399C429}"_guid;
  virtual IActionCommandPtr GetItem(int iIndex) = 0;
};
using IActionCommandListPtr = std::shared_ptr<IActionCommandList>;

class IActionCommandController : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{4E2B90C7-1D85-4F3A-B6E0-8C7A25D19F64}"_guid;
  // The same list every time.
  virtual IActionCommandListPtr GetCommands() = 0;
};
using IActionCommandControllerPtr = std::shared_ptr<IActionCommandController>;

class TActionCommand : public TConfigObject, public virtual IActionCommand {
  SKARVEL_CLASS(TActionCommand, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TActionCommand(IInstanceData& iInstance);

  IActionListPtr GetActions() override { return fActions; }
  std::string GetCommand() override { return ReadField(fCommand); }
  void SetCommand(const std::string& iValue) override { WriteField(fCommand, iValue); }

protected:
  std::string DoGetCaption() override { return GetCommand(); }
  // The actions travel as the text of their own XML document.
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoSaveXMLData(const std::shared_ptr<ISXMLNode>& iElement, uint32_t iFilter) override;

private:
  std::string fCommand;
  std::string fActionsText;  // only while loading and saving
  IActionListPtr fActions;
};

class TActionCommandList : public TConfigObjectList, public virtual IActionCommandList {
  SKARVEL_CLASS(TActionCommandList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("TActionCommandList").ListGUIDs(IActionCommandList::IID, IActionCommand::IID);
  }
  using TConfigObjectList::TConfigObjectList;
  IActionCommandPtr GetItem(int iIndex) override { return GetTypedItem<IActionCommand>(iIndex); }

protected:
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override {
    RequireItemInterface<IActionCommand>(iItem);
    TConfigObjectList::ValidateItem(iItem, iMetadata, iIndex);
  }
};

// The class name is spelled so in stored configurations and scripts.
class TAtionCommandController : public TUpdateObject, public virtual IActionCommandController {
  SKARVEL_CLASS(TAtionCommandController, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) { d.MessageQueue(mqtDefault); }
  // The commands' texts are known to iRouter from creation on, enabled or not.
  TAtionCommandController(IInstanceData& iInstance, const ICommandRouterPtr& iRouter);

  IActionCommandListPtr GetCommands() override { return fCommands; }
  void BeforeDestruction() override;

protected:
  void AfterMessageQueueCreated() override;

private:
  // Starts the list of every enabled command with exactly this text, in list order.
  void RunMatching(const std::string& iCommand);

  std::shared_ptr<TActionCommandList> fCommands;
  ICommandRouterPtr fRouter;
  ICommandSetRegistrationPtr fRegistration;
  TCommandToken fServed;
};

}  // namespace skarvel
