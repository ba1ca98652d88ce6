#pragma once
// "Layout Designer": the floating window of the "designer" run mode beside
// the main window in its designed layout. It lists every laid-out part in
// natural order, moves and resizes the selected one by numbers, sets its
// stacking order and whether it lives in a window of its own (from the next
// start), and writes all six keys of every part into "layout.ini" (atomic),
// into an exported file or into a preset "layout-<name>.ini".
#include <QWidget>

#include <string>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace skarvel {

class IInstanceData;
class TDesignedLayout;
class TLayoutMainForm;

class TLayoutDesignerForm : public QWidget {
  Q_OBJECT
public:
  TLayoutDesignerForm(TLayoutMainForm& iMainForm, IInstanceData& iInstance);

  // The sections as the list shows them.
  std::vector<std::string> Sections() const;
  // Selects a part by its section; false when there is none.
  bool Select(const std::string& iSection);
  std::string Selected() const;
  bool Changed() const { return fChanged; }

  // "Save layout", "Discard layout", "Automatic layout" after their questions.
  void SaveLayoutAsked();
  void DiscardLayoutAsked();
  void AutomaticLayoutAsked();
  // Writes every part's six keys into layout.ini at once (atomically).
  void SaveLayout();
  void ExportLayout(const std::string& iFileName);
  void ImportLayout(const std::string& iFileName);
  void SavePreset(const std::string& iName);
  void LoadPreset(const std::string& iName);
  // True when the main window may close: nothing changed, or the user saved or dropped it.
  bool SaveConfirmation();

  QListWidget* Objects() const { return fObjects; }
  QSpinBox* LeftBox() const { return fLeft; }
  QSpinBox* TopBox() const { return fTop; }
  QSpinBox* WidthBox() const { return fWidth; }
  QSpinBox* HeightBox() const { return fHeight; }
  QSpinBox* ZOrderBox() const { return fZOrder; }
  QCheckBox* DetachBox() const { return fDetach; }

private:
  void ShowSelection();
  void BoundsEdited();
  void ZOrderEdited();
  void DetachEdited();
  void ApplyLayout(const TDesignedLayout& iLayout);
  TDesignedLayout CurrentLayout() const;

  TLayoutMainForm& fMainForm;
  IInstanceData& fInstance;
  QListWidget* fObjects;
  QSpinBox* fLeft;
  QSpinBox* fTop;
  QSpinBox* fWidth;
  QSpinBox* fHeight;
  QSpinBox* fZOrder;
  QCheckBox* fDetach;
  std::vector<std::string> fSections;
  std::vector<bool> fDetached;  // what is saved, by section index
  bool fChanged = false;
  bool fShowing = false;
  std::string fLastPresetName;
};

}  // namespace skarvel
