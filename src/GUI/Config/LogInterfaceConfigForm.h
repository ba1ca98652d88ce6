#pragma once
// The settings dialog that every now-playing output's dialog builds on: the
// events it reacts to and the item types it logs ("Filter"), the regions it
// logs (shown only where the instance plays regions) and its delay, "not
// playing" time, text encoding and options ("Options"). An output's own
// pages go before these.
#include "GUI/CheckList.h"
#include "GUI/Config/BaseConfigForm.h"

class QComboBox;
class QListWidget;
class QSpinBox;
class QTabWidget;

namespace skarvel {

class ILogInterface;

// The 32 item types under the user's own captions ("gui",
// "PlaylistItemTypeCaptions") where set, with the check-list popup menu.
void FillItemTypeCheckList(IInstanceData& iInstance, TCheckList& ioList);

class TBaseLogInterfaceConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseLogInterfaceConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TBaseLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QTabWidget* Pages() const { return fPages; }
  // Inserts an output's own page ahead of the common ones.
  QWidget* AddOwnPage(const std::string& iCaption);

  TCheckList* Scope() const { return fScope; }
  TCheckList* ItemTypes() const { return fItemTypes; }
  QListWidget* Regions() const { return fRegions; }
  QWidget* RegionsPage() const { return fRegionsPage; }
  QSpinBox* Delay() const { return fDelay; }
  QSpinBox* NotPlayingDelay() const { return fNotPlayingDelay; }
  QComboBox* TextEncoding() const { return fTextEncoding; }
  TCheckList* Options() const { return fOptions; }

protected:
  void DoLoad() override;
  void DoSave() override;
  std::shared_ptr<ILogInterface> LogInterface() const;

private:
  QTabWidget* fPages;
  int fOwnPages = 0;
  TCheckList* fScope;
  TCheckList* fItemTypes;
  QWidget* fRegionsPage;
  QListWidget* fRegions;
  QSpinBox* fDelay;
  QSpinBox* fNotPlayingDelay;
  QComboBox* fTextEncoding;
  TCheckList* fOptions;
};

}  // namespace skarvel
