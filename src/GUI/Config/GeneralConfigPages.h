/*
 * Five settings pages share one shape here: a constructor taking the owner widget, the instance
 * and a runtime flag, a static DescribePage that gives the config path, and a SaveSettings
 * override. The pages whose description also calls RuntimeConfigPage override ApplySettings as
 * well; the other two leave it to the base class. Input widgets are kept as raw pointers and
 * handed out by const accessors as non-const widgets, so a caller can change a page's contents
 * through them. The colour page differs: it keeps its values in a member of its own, beside one
 * frame per item type.
 */
#pragma once
// The instance-wide option and user-interface pages: "GUI\General",
// "GUI\Cue Editor", "GUI\Item Colors", "Miscellaneous\Settings" and
// "Miscellaneous\Options".
#include <functional>

#include <array>

#include "GUI/Framework/GUITypes.h"
#include "GUI/Config/BaseConfigPage.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Framework/SkinManager.h"

// Forward declarations are enough because the pages only hold and return pointers; code that calls
// into a returned widget must include that widget's header itself.
class QComboBox;
class QLineEdit;
class QSpinBox;
class QFrame;

namespace skarvel {

class TCheckList;

class TGUIConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TGUIConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("GUI\\General"); }
  TGUIConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;
  // "This is monitor %d." for each monitor in turn.
  void IdentifyMonitors();

  QComboBox* Monitor() const { return fMonitor; }
  QComboBox* Locale() const { return fLocale; }
  QSpinBox* Interval() const { return fInterval; }
  QLineEdit* ClockFormat() const { return fClockFormat; }
  TCheckList* Options() const { return fOptions; }
  QLineEdit* DefaultLevel() const { return fDefaultLevel; }
  QLineEdit* SilenceLevel() const { return fSilenceLevel; }
  // Static and returned by value, so the option set can be had without building a page.
  static TStoredOptionSet MainFormOptions();

private:
  // These pointers have no initialiser, so the constructor has to assign each one before its
  // accessor is used.
  QComboBox* fMonitor;
  QComboBox* fLocale;
  QSpinBox* fInterval;
  QLineEdit* fClockFormat;
  TCheckList* fOptions;
  QLineEdit* fDefaultLevel;
  QLineEdit* fSilenceLevel;
};

class TCueEditorConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TCueEditorConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("GUI\\Cue Editor"); }
  TCueEditorConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;

  TCheckList* Favorites() const { return fFavorites; }
  TCheckList* Options() const { return fOptions; }
  TCheckList* Waveform() const { return fWaveform; }
  static TStoredOptionSet WaveformOptions();

private:
  TCheckList* fFavorites;
  TCheckList* fOptions;
  TCheckList* fWaveform;
};

class TItemTypeColorsConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TItemTypeColorsConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("GUI\\Item Colors").RuntimeConfigPage(); }
  TItemTypeColorsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
  void SaveSettings() override;

  // A left click: the colour dialog; a right click: no colour of its own.
  void ChooseColor(int iItemType);
  void ResetColor(int iItemType);
  // The reference points into the form, so it must not outlive the page.
  const TItemTypeColors& Colors() const { return fColors; }
  // iItemType must lie between 0 and PLAYLIST_ITEM_TYPE_COLOR_COUNT - 1. The array access does not
  // check it, and the cast turns -1 into a huge index.
  QFrame* Panel(int iItemType) const { return fPanels[static_cast<size_t>(iItemType)]; }
  // The colour dialog; tests answer it.
  std::function<TColor(TColor)> ColorDialog;

protected:
  // Qt calls this for objects on which the form was installed as event filter; returning true
  // keeps the event from reaching iWatched.
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  void PaintPanel(int iItemType);
  std::shared_ptr<ICoreGUIModule> CoreModule();
  TItemTypeColors fColors;
  // The braces make each entry null until a panel is stored in it.
  std::array<QFrame*, PLAYLIST_ITEM_TYPE_COLOR_COUNT> fPanels{};
};

class TSettingsConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSettingsConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Miscellaneous\\Settings").RuntimeConfigPage(); }
  TSettingsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
  void SaveSettings() override;

  QSpinBox* FadeTime() const { return fFadeTime; }
  QSpinBox* EndMonitor() const { return fEndMonitor; }
  QComboBox* Priority() const { return fPriority; }
  QSpinBox* RecycleBinSize() const { return fRecycleBinSize; }
  QSpinBox* SearchMinChars() const { return fSearchMinChars; }
  QSpinBox* SearchLimit() const { return fSearchLimit; }
  QLineEdit* ExportFormat() const { return fExportFormat; }
  QLineEdit* IconFolder() const { return fIconFolder; }
  QLineEdit* ExportFilenameFormat() const { return fExportFilenameFormat; }

private:
  QSpinBox* fFadeTime;
  QSpinBox* fEndMonitor;
  QComboBox* fPriority;
  QSpinBox* fRecycleBinSize;
  QSpinBox* fSearchMinChars;
  QSpinBox* fSearchLimit;
  QLineEdit* fExportFormat;
  QLineEdit* fIconFolder;
  QLineEdit* fExportFilenameFormat;
};

class TOptionsConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TOptionsConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Miscellaneous\\Options").RuntimeConfigPage(); }
  TOptionsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
  void SaveSettings() override;
  TCheckList* Options() const { return fOptions; }

private:
  TCheckList* fOptions;
};

}  // namespace skarvel
