#pragma once
// How new items are cued and levelled, and which outside files the hook
// functions and the audio editor use: "Miscellaneous\Auto Cue",
// "Miscellaneous\Normalization", "Miscellaneous\Hooks" and
// "Miscellaneous\Audio Editor", all stored in the main category "Skarvel"
// where the engine and the items read them.
#include <array>
#include <string>
#include <vector>

#include "GUI/Config/BaseConfigPage.h"
#include "Playlist/PlaylistTypes.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace skarvel {

class TAutoCueConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAutoCueConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) {
    d.ConfigPath("Miscellaneous\\Auto Cue").RuntimeConfigPage();
  }
  TAutoCueConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;

  // Cue In, Fade Out, Cue Out.
  QCheckBox* EnabledBox(int iIndex) const { return fEnabled[static_cast<size_t>(iIndex)]; }
  QSpinBox* ThresholdBox(int iIndex) const { return fThreshold[static_cast<size_t>(iIndex)]; }
  QCheckBox* LimitBox() const { return fLimit; }
  QSpinBox* MaxFadeLengthBox() const { return fMaxFadeLength; }

private:
  std::array<QCheckBox*, 3> fEnabled{};
  std::array<QSpinBox*, 3> fThreshold{};
  QCheckBox* fLimit;
  QSpinBox* fMaxFadeLength;
};

// One row per level type: its target as a number with two decimals.
struct TNormalizationTargetRow {
  double Value = 0;
  QLineEdit* Edit = nullptr;
  QPushButton* Up = nullptr;
  QPushButton* Down = nullptr;
};

class TNormalizationConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TNormalizationConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) {
    d.ConfigPath("Miscellaneous\\Normalization").RuntimeConfigPage();
  }
  TNormalizationConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;

  // Takes the edit's text as the row's value ("," or "." as decimal
  // separator); a text that is not a number keeps the value.
  void EditChanged(int iRow);
  // Adds iStep and rounds to a whole number, ties to even.
  void Step(int iRow, int iStep);

  QComboBox* MethodBox() const { return fMethod; }
  const std::vector<TNormalizationTargetRow>& Rows() const { return fRows; }

private:
  QComboBox* fMethod;
  std::vector<TNormalizationTargetRow> fRows;
};

class THookConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(THookConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Miscellaneous\\Hooks"); }
  THookConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;

  // "Select File" for a repository row.
  void BrowseRepositoryItem(int iRow);

  // Start, duration, fade in, fade out.
  QLineEdit* HookEdit(int iIndex) const { return fHookEdits[static_cast<size_t>(iIndex)]; }
  QTableWidget* Repository() const { return fRepository; }

private:
  std::array<QLineEdit*, 4> fHookEdits{};
  QTableWidget* fRepository;
};

class TAudioEditorConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAudioEditorConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) {
    d.ConfigPath("Miscellaneous\\Audio Editor").RuntimeConfigPage();
  }
  TAudioEditorConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;

  void BrowseExecutable();
  QLineEdit* ExecutableEdit() const { return fExecutable; }
  QLineEdit* ParametersEdit() const { return fParameters; }

private:
  QLineEdit* fExecutable;
  QLineEdit* fParameters;
};

// The keys of the hook defaults in "Skarvel" [Options], with their defaults.
struct THookDefault {
  const char* Key;
  int Default;
};
extern const std::array<THookDefault, 4> kHookDefaults;

}  // namespace skarvel
