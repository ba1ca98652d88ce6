/*
 * Declares the playout settings pages as widgets that a config page framework creates and asks to
 * save. DescribePage gives the path under which a page appears, the constructor loads the values,
 * and SaveSettings stores them. The pages with an ordered list share a base class that owns the
 * list widget and its section. The accessors hand out the page's own controls, so code outside can
 * read or set them as a user would.
 */
#pragma once
// The playout window's pages: "Cartwall\General", "Cartwall\Options",
// "Cartwall\Favorites", "GUI\Browser", "GUI\Progress Bar" and "GUI\Screen
// Objects". They write the configuration only; the cartwall's routing nodes
// follow the grid size at once.
#include <functional>
#include <string>
#include <vector>

#include "GUI/Config/BaseConfigPage.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Config/ListConfigPages.h"

// Forward declarations are enough here because the classes hold and return these widgets as
// pointers.
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace skarvel {

class TCheckList;

// Its controls are created in the constructor and stay the same objects for the life of the page.
// The accessors return them without giving up ownership, so a caller must not delete them.
class TCartwallGeneralConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TCartwallGeneralConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Cartwall\\General"); }
  TCartwallGeneralConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;
  static TStoredOptionSet WindowOptions();

  QCheckBox* Enabled() const { return fEnabled; }
  QSpinBox* GridWidth() const { return fWidth; }
  QSpinBox* GridHeight() const { return fHeight; }
  QLabel* PlayerCount() const { return fPlayerCount; }
  QComboBox* Numbering() const { return fNumbering; }
  QComboBox* StartMode() const { return fStartMode; }
  QSpinBox* EOFWarning() const { return fEOFWarning; }
  QSpinBox* FadeDuration() const { return fFadeDuration; }
  QComboBox* TimeFormat() const { return fTimeFormat; }
  QComboBox* RampFormat() const { return fRampFormat; }
  QComboBox* Position() const { return fPosition; }
  TCheckList* Options() const { return fWindowOptions; }

private:
  // Updates the player count label and tells the cartwall module the new number of players. It
  // reads both spin boxes, so they must exist before it is called.
  void GridSizeChanged();
  QCheckBox* fEnabled;
  QSpinBox* fWidth;
  QSpinBox* fHeight;
  QLabel* fPlayerCount;
  QComboBox* fNumbering;
  // Has one entry fewer than a full list of modes would need for oamVT, which is loaded as entry
  // 0.
  QComboBox* fStartMode;
  QSpinBox* fEOFWarning;
  QSpinBox* fFadeDuration;
  QComboBox* fTimeFormat;
  QComboBox* fRampFormat;
  // Entry 0 is the embedded cartwall, entry 1 a free window, and later entries stand for monitors.
  // The index minus one is what gets stored.
  QComboBox* fPosition;
  TCheckList* fWindowOptions;
};

class TCartwallOptionsConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TCartwallOptionsConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Cartwall\\Options"); }
  TCartwallOptionsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;
  // General, progress bar, peak meter and waveform, in tab order.
  static std::vector<TStoredOptionSet> OptionSets();
  // iTab counts from 0 in the order of OptionSets() and is not checked, so a value outside 0 to 3
  // is an error of the caller.
  TCheckList* List(int iTab) const { return fLists[static_cast<size_t>(iTab)]; }

private:
  // One list per option set, in the same order. SaveSettings pairs the two by index.
  std::vector<TCheckList*> fLists;
};

// An ordered list of texts kept as "Item0", "Item1", ... in one section of "gui".
class TNumberedListConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TNumberedListConfigPageForm, TBaseConfigPageForm)
public:
  TNumberedListConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  QListWidget* Items() const { return fItems; }
  // Returns the texts as they stand in the widget now, including changes that have not been saved.
  std::vector<std::string> ItemTexts() const;
  void AddItem(const std::string& iText);
  void RemoveSelected();
  // Swaps two entries, as a drop of one on the other does.
  void SwapItems(int iFrom, int iTo);

protected:
  // To be called once by the derived constructor, before any other method of this class that
  // touches the list.
  QWidget* BuildList(QWidget* iParent, const std::string& iSection);
  void SaveList();
  std::string fSection;
  // Null until BuildList has run. The base constructor does not call it because the parent widget
  // and the section are known to the derived page.
  QListWidget* fItems = nullptr;
};

class TCartwallFavoritesConfigPageForm : public TNumberedListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TCartwallFavoritesConfigPageForm, TNumberedListConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Cartwall\\Favorites"); }
  TCartwallFavoritesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override { SaveList(); }
  void AddPage();
  void AddFolder();
};

class TBrowserConfigPageForm : public TNumberedListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBrowserConfigPageForm, TNumberedListConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("GUI\\Browser"); }
  TBrowserConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;
  static TStoredOptionSet BrowserOptions();
  TCheckList* Options() const { return fOptions; }
  QLineEdit* Extensions() const { return fExtensions; }

private:
  // Belongs to the options alone; the quick folders are in fItems of the base class.
  TCheckList* fOptions;
  QLineEdit* fExtensions;
};

class TGlobalProgressBarConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TGlobalProgressBarConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("GUI\\Progress Bar"); }
  TGlobalProgressBarConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;
  static TStoredOptionSet ProgressBarOptions();
  TCheckList* Options() const { return fOptions; }

private:
  TCheckList* fOptions;
};

// The screen objects of the playout window, read into a list of their own.
class TScreenObjectsConfigPageForm : public TConfigObjectListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TScreenObjectsConfigPageForm, TConfigObjectListConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("GUI\\Screen Objects"); }
  TScreenObjectsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
};

}  // namespace skarvel
