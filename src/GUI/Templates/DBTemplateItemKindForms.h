#pragma once
// The settings dialogs of the hour template item kinds, each the common
// "Edit Template Item" with the kind's own group on its first page: the
// folder a random pick draws from with its type and attribute filters, the
// one library item, the music block, the template to include, the
// placeholder's title and type.
#include <array>
#include <string>
#include <vector>

#include "DB/DBTemplateItems.h"
#include "GUI/DB/DBAttributeFilterGrid.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBTemplateItemConfigForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabBar;
class QTableWidget;

namespace skarvel {

class TBaseFolderDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseFolderDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseFolderDBTemplateItem>(); }
  TBaseFolderDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // "..." opens "Select Folder"; the choice is shown by name.
  void PickFolder();
  void SetFolder(const std::string& iID);
  const std::string& Folder() const { return fFolder; }
  QLabel* FolderLabel() const { return fFolderLabel; }
  QCheckBox* RecursiveBox() const { return fRecursive; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  std::vector<TDBFolderEntry> fFolders;
  std::string fFolder;
  QLabel* fFolderLabel;
  QCheckBox* fRecursive;
};

class TRandomDBTemplateItemConfigForm : public TBaseFolderDBTemplateItemConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TRandomDBTemplateItemConfigForm, TBaseFolderDBTemplateItemConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseRandomDBTemplateItem>(); }
  TRandomDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // "(any)", then the item types after "not set".
  QComboBox* TypeFilterBox() const { return fType; }
  // "Attribute" and "Filter": the standard attributes, then the filter's
  // own names; the values offered are the library's for the template's station.
  TDBAttributeFilterGrid* AttributeGrid() const { return fAttributes; }
  void SetAttributeFilter(const std::string& iName, const std::string& iValue);

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fType;
  TDBAttributeFilterGrid* fAttributes;
};

class TSpecificDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSpecificDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISpecificDBTemplateItem>(); }
  TSpecificDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // Choosing an item also sets the duration to the item's.
  void SetItem(const std::string& iID);
  const std::string& ItemID() const { return fItem; }
  QLineEdit* ItemEdit() const { return fItemEdit; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  std::string fItem;
  QLineEdit* fItemEdit;
};

class TBaseMusicDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseMusicDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IMusicDBTemplateItem>(); }
  TBaseMusicDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QSpinBox* BlockBox() const { return fBlock; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QSpinBox* fBlock;
};

class TIncludeDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TIncludeDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IIncludeDBTemplateItem>(); }
  TIncludeDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  // The hour templates by name in natural order (numbers as numbers, case ignored).
  QComboBox* TemplateBox() const { return fTemplate; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  std::vector<std::pair<std::string, std::string>> fTemplates;  // ID, name, as listed
  QComboBox* fTemplate;
};

class TDummyDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDummyDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseDummyDBTemplateItem>(); }
  TDummyDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* ArtistEdit() const { return fArtist; }
  QLineEdit* TitleEdit() const { return fTitle; }
  QComboBox* TypeBox() const { return fType; }
  // "Color:": none, the standard colours, and a colour of the item's own
  // that is none of them; each entry holds its TColor.
  QComboBox* ColorBox() const { return fColor; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QLineEdit* fArtist;
  QLineEdit* fTitle;
  QComboBox* fType;
  QComboBox* fColor;
};

// The sub-playlist an item draws from: the station (empty: the template's
// own), the sub-playlist, the hour offset, the region mapping and whether it
// restarts from its beginning.
class TBaseSubPlaylistDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseSubPlaylistDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISubPlaylistDBTemplateItem>(); }
  TBaseSubPlaylistDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                           void* iData);
  QLineEdit* StationEdit() const { return fStation; }
  QComboBox* SubPlaylistBox() const { return fSubPlaylist; }
  QSpinBox* HourOffsetBox() const { return fHourOffset; }
  QLineEdit* RegionMappingEdit() const { return fRegionMapping; }
  QCheckBox* ResetBox() const { return fReset; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  std::vector<std::string> fSubPlaylists;  // the database's, by number
  QLineEdit* fStation;
  QComboBox* fSubPlaylist;
  QSpinBox* fHourOffset;
  QLineEdit* fRegionMapping;
  QCheckBox* fReset;
};

// The sub-playlist as one container: its title, artist and type too.
class TSubPlaylistContainerDBTemplateItemConfigForm : public TBaseSubPlaylistDBTemplateItemConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSubPlaylistContainerDBTemplateItemConfigForm, TBaseSubPlaylistDBTemplateItemConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISubPlaylistContainerDBTemplateItem>(); }
  TSubPlaylistContainerDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                void* iData);
  QLineEdit* TitleEdit() const { return fTitle; }
  QLineEdit* ArtistEdit() const { return fArtist; }
  QComboBox* TypeBox() const { return fType; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QLineEdit* fTitle;
  QLineEdit* fArtist;
  QComboBox* fType;
};

// A container per region: its title, artist, type and how it is filled, and
// the sub-playlist each region's content comes from (one page tab per region
// of the instance; the settings of all 255 are kept).
class TRegionContainerDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TRegionContainerDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IRegionContainerDBTemplateItem>(); }
  TRegionContainerDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                           void* iData);
  QLineEdit* TitleEdit() const { return fTitle; }
  QLineEdit* ArtistEdit() const { return fArtist; }
  QComboBox* TypeBox() const { return fType; }
  QComboBox* AutoFillBox() const { return fAutoFill; }
  QLineEdit* FillerEdit() const { return fFillerEdit; }
  QTabBar* RegionTabs() const { return fRegionTabs; }
  QComboBox* SubPlaylistBox() const { return fSubPlaylist; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void ShowRegion();

  std::vector<std::string> fSubPlaylists;
  std::array<int, 256> fRegionSubPlaylists{};  // by region number 1 ... 255
  std::string fFiller;
  QLineEdit* fTitle;
  QLineEdit* fArtist;
  QComboBox* fType;
  QComboBox* fAutoFill;
  QLineEdit* fFillerEdit;
  QTabBar* fRegionTabs;
  QComboBox* fSubPlaylist;
};

class TPlaylistEditorForm;

// The items an external item plays, edited as a copy in a playlist editor
// and given back to the item on OK.
class TExternalDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TExternalDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IExternalDBTemplateItem>(); }
  TExternalDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TPlaylistEditorForm* Editor() const { return fEditor; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  TPlaylistEditorForm* fEditor;
};

// Natural order of names: digit runs compared as numbers, letter case ignored.
bool DBNaturalLess(const std::string& iLeft, const std::string& iRight);

}  // namespace skarvel
