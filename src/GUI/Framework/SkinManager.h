#pragma once
// The skin manager of a running instance: reads "skin.ini" from the
// configuration folder, turns colour settings into screen colours for the
// current mode and hands out the skin's sections with their light or dark
// overlay. It belongs to the GUI's core module, so only programs with windows
// have one.
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/ObservableInterface.h"
#include "GUI/Framework/ColorConfig.h"

namespace skarvel {

class IInstanceData;
class TBaseInstanceForm;
}  // namespace skarvel
class QFont;
namespace skarvel {

constexpr int PLAYLIST_ITEM_TYPE_COLOR_COUNT = 32;
using TItemTypeColors = std::array<TColor, PLAYLIST_ITEM_TYPE_COLOR_COUNT>;

class ISkinManager : public ISkinColors {
public:
  // Reads "skin.ini" again and tells the windows.
  virtual void Reload() = 0;
  virtual std::string GetFilename() = 0;
  virtual TSkinMode GetMode() = 0;
  // Switches the look; the same mode again changes nothing and tells nobody.
  virtual void SetMode(TSkinMode iMode) = 0;
  // A new list with the values of the skin's section and, over them, those of
  // "<section>.Light" or "<section>.Dark" for the current mode (empty when the
  // skin has neither).
  virtual IConfigValuesPtr GetSectionValues(const std::string& iSection) = 0;
  // The sections merged in the order given, each followed by its overlay: a
  // later key replaces an earlier one ("Playlist", then "Playlist2").
  virtual IConfigValuesPtr GetSectionValuesEx(const std::vector<std::string>& iSections) = 0;
  virtual TColor GetEffectiveColorForMode(const TColorConfig& iConfig, TSkinMode iMode) = 0;
  // The colour text resolved for the current mode; an empty text gives iDefault.
  virtual TColor GetEffectiveColorFromString(const std::string& iText, TColor iDefault) = 0;
  // Sets the font's name, size (points) and style from the configuration
  // (an empty name or a size of 0 keeps the font's own) and returns the
  // configured colour for the current mode (a Qt font carries none).
  virtual TColor AssignFont(QFont& ioFont, const TFontConfig& iConfig) = 0;
  // The height in pixels of that font on the screen.
  virtual int GetFontHeight(const TFontConfig& iConfig) = 0;
};
using ISkinManagerPtr = std::shared_ptr<ISkinManager>;

class ICoreGUIModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{7F4C2B19-D3A6-4E58-91B0-6A2E8C5D1F37}"_guid;
  // The change bit of the module's change message when the item-type colours changed.
  static constexpr uint32_t ITEM_TYPE_COLORS_CHANGE = 2;
  // None in a module that manages no skin.
  virtual ISkinManagerPtr GetSkinManager() = 0;
  // The configured colour of each playlist item type; clNone for a type without one.
  virtual TItemTypeColors GetItemTypeColors() { return FilledItemTypeColors(); }
  virtual void SetItemTypeColors(const TItemTypeColors&) {}
  static TItemTypeColors FilledItemTypeColors() {
    TItemTypeColors colors;
    colors.fill(clNone);
    return colors;
  }
};
SKARVEL_REGISTER_INTERFACE(ICoreGUIModule);
using ICoreGUIModulePtr = std::shared_ptr<ICoreGUIModule>;

struct TMessageRec;
// The module as its observers see it; none for a module that tells nothing.
IObservablePtr ObservableOf(const ICoreGUIModulePtr& iModule);
// Whether the message is the module's own news of new item-type colours.
bool IsItemTypeColorsChange(const ICoreGUIModulePtr& iModule, const TMessageRec& iMessage);

// The built-in colours of the 60 skin colours, light and dark.
const TSkinColorTable& DefaultSkinColorTable();

// A skin held in memory: a colour table, the mode and named sections read
// from "skin.ini". A change of mode or colours is told to the instance's
// windows (MSG_SKIN_CHANGE).
class TSkinManager final : public ISkinManager {
public:
  // Without an instance there is no file: the skin keeps its built-in look.
  explicit TSkinManager(IInstanceData* iInstance = nullptr);
  TColor GetEffectiveColor(const TColorConfig& iConfig) override;
  TColorPair GetEffectiveColors(const TColorConfig& iConfig) override;
  std::vector<std::string> GetCustomColors() override;
  void Reload() override;
  std::string GetFilename() override { return fFilename; }
  TSkinMode GetMode() override;
  void SetMode(TSkinMode iMode) override;
  IConfigValuesPtr GetSectionValues(const std::string& iSection) override;
  IConfigValuesPtr GetSectionValuesEx(const std::vector<std::string>& iSections) override;
  TColor GetEffectiveColorForMode(const TColorConfig& iConfig, TSkinMode iMode) override;
  TColor GetEffectiveColorFromString(const std::string& iText, TColor iDefault) override;
  TColor AssignFont(QFont& ioFont, const TFontConfig& iConfig) override;
  int GetFontHeight(const TFontConfig& iConfig) override;
  // Reads the skin from this text in place of the file (the file's name stays).
  void LoadFromText(const std::string& iText);
  // What the last reading skipped, one line each (also in the system log).
  std::vector<std::string> GetLoadProblems();
  // Replaces the built-in colours (both modes) that the file's colours override.
  void SetTable(const TSkinColorTable& iTable);
  // A section given in code; it stands across reloads until the file has a
  // section of that name.
  void SetSection(const std::string& iSection, const IConfigValuesPtr& iValues);

private:
  using TSection = std::vector<std::pair<std::string, std::string>>;
  void Load(const std::vector<std::string>& iLines, const std::string& iSource);
  void MergeSectionLocked(TSection& ioInto, const std::string& iSection) const;
  void Changed();

  IInstanceData* fInstance;
  std::string fFilename;
  std::mutex fMutex;
  TSkinPalette fPalette;
  TSkinColorTable fBaseTable;
  std::map<std::string, TSection> fSections;  // by the exact name written
  std::map<std::string, TSection> fBaseSections;
  std::vector<std::string> fProblems;
};

// Tells every window that follows the skin that it changed (MSG_SKIN_CHANGE).
void BroadcastSkinChange(IInstanceData& iInstance);
// From now on the window loads its skin again, on the GUI thread, whenever it changes.
void FollowSkinChanges(TBaseInstanceForm& iForm);

// The skin manager of the instance's core GUI module; "Module not found"
// when the instance runs without it.
ISkinManagerPtr GetInstanceSkinManager(IInstanceData& iInstance);
// The skin manager's colours; the skin's default colours for an instance
// that runs without the GUI's core module.
ISkinColorsPtr GetInstanceSkinColors(IInstanceData& iInstance);
// The section's values, or an empty list when the module has no skin manager.
IConfigValuesPtr GetSkinSectionValues(IInstanceData& iInstance, const std::string& iSection);

}  // namespace skarvel
