#pragma once
// "Layout Designer": the floating window of the "designer" run mode beside
// the main window in its designed layout. It lists every laid-out part in
// natural order, moves and resizes the selected one by numbers, sets its
// stacking order and whether it lives in a window of its own (from the next
// start), and writes all six keys of every part into "layout.ini" (atomic),
// into an exported file or into a preset "layout-<name>.ini".
#include <QDialog>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace skarvel {

class IInstanceData;
class TDesignedLayout;
class TLayoutMainForm;

// "Save Layout Preset": a name, typed or one of the presets there are
// (which it then replaces); OK only with a name.
class TSaveLayoutPresetForm : public QDialog {
  Q_OBJECT
public:
  TSaveLayoutPresetForm(QWidget* iOwner, const std::string& iDefaultName, const std::vector<std::string>& iPresets);
  std::string GetName() const;
  QComboBox* NameBox() const { return fName; }
  QPushButton* OKButton() const { return fOK; }

private:
  QComboBox* fName;
  QPushButton* fOK;
};

class TLayoutDesignerForm : public QWidget {
  Q_OBJECT
public:
  // The handles around a part in the main window: 0 top left, then clockwise
  // (1 top, 2 top right, 3 right, 4 bottom right, 5 bottom, 6 bottom left,
  // 7 left) and 8 in the middle, which moves the whole part.
  static constexpr int RESIZE_NODE_COUNT = 9;

  TLayoutDesignerForm(TLayoutMainForm& iMainForm, IInstanceData& iInstance);
  ~TLayoutDesignerForm() override;

  // The sections as the list shows them.
  std::vector<std::string> Sections() const;
  // Selects a part by its section; false when there is none.
  bool Select(const std::string& iSection);
  std::string Selected() const;
  bool Changed() const { return fChanged; }

  // "Save layout", "Discard layout", "Automatic layout" after their questions.
  void SaveLayoutAsked();
  // "Save Preset..." and "Load Preset...": the name asked for, then SavePreset or LoadPreset.
  void SavePresetAsked();
  void LoadPresetAsked();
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
  QCheckBox* ResizingBox() const { return fResizing; }
  // A handle of a part; nullptr for a part in a window of its own (it has none).
  QWidget* ResizeNode(const std::string& iSection, int iIndex) const;
  // Drags a handle by the mouse: iGlobal is the cursor, iLastGlobal where it was before.
  void NodeDragged(size_t iPart, int iIndex, QPoint iGlobal, QPoint iLastGlobal);
  void NodePressed(size_t iPart);
  // Re-stacks the handles after the parts were: each part's handles lie directly in front of it.
  void ZOrderChanged();

protected:
  // The designer goes only with the main window; the user cannot close it alone.
  void closeEvent(QCloseEvent* iEvent) override;
  // Handles follow their parts wherever a part is moved from.
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  void ShowSelection();
  void BoundsEdited(QSpinBox* iBox);
  void ZOrderEdited();
  void DetachEdited();
  void ApplyLayout(const TDesignedLayout& iLayout);
  void PositionNodes(size_t iPart);
  void ColourNodes();
  // The main window's modal run, which tests replace.
  int RunModal(QDialog& iDialog);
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
  QCheckBox* fResizing;
  std::vector<std::string> fSections;
  std::vector<std::array<QWidget*, RESIZE_NODE_COUNT>> fNodes;  // by section index; none for a detached part
  std::vector<bool> fDetached;  // what is saved, by section index
  bool fChanged = false;
  bool fShowing = false;
  std::string fLastPresetName;
};

}  // namespace skarvel
