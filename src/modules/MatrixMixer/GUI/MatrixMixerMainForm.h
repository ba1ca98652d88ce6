#pragma once
// The matrix mixer's window: every input of the sound system against every
// output as a grid, one row per record device and one narrow column per
// playback device, their names written upwards. A click in a cell of the
// focused row, or Space on the current cell, switches that mix point on or
// off; the row and column under
// the mouse are highlighted. "Load" and "Save" read and write a set of mix
// points as a text file. The grid follows the module's changes, whoever
// made them (a command, a script, another window).
#include <string>
#include <vector>

#include "GUI/Framework/HelperWindow.h"
#include "Instance/core/Modules.h"
#include "modules/MatrixMixer/MatrixMixerModule.h"

class QAction;
class QTableWidget;

namespace skarvel {

class TMatrixMixerMainForm : public TBaseHelperWindowForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMatrixMixerMainForm, TBaseHelperWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("MatrixMixer").Description("Matrix Mixer"); }
  static bool IsAvailable(IInstanceData& iInstance);
  explicit TMatrixMixerMainForm(IInstanceData& iInstance, QWidget* iParent = nullptr);

  struct TDevice {
    std::string ID;
    std::string DisplayName;
  };
  const std::vector<TDevice>& Inputs() const { return fInputs; }
  const std::vector<TDevice>& Outputs() const { return fOutputs; }
  QTableWidget* Grid() const { return fGrid; }
  QAction* LoadAction() const { return fLoad; }
  QAction* SaveAction() const { return fSave; }
  // Whether the cell of the input's row and the output's column shows a mix point.
  bool ShowsMixPoint(int iInput, int iOutput) const;
  // The row and the grid column (1 for the first output) under the mouse; -1 for none.
  int HoverRow() const { return fHoverRow; }
  int HoverColumn() const { return fHoverColumn; }

  // A click in a cell: an output column of the focused row switches its mix point.
  void CellClicked(int iRow, int iColumn);
  void LoadClicked();
  void SaveClicked();

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  bool eventFilter(QObject* iObject, QEvent* iEvent) override;

private:
  void Refresh();
  void SetHover(int iRow, int iColumn);
  void ShowError(const std::string& iText);

  IMatrixMixerModulePtr fModule;
  std::vector<TDevice> fInputs;
  std::vector<TDevice> fOutputs;
  QTableWidget* fGrid;
  QAction* fLoad;
  QAction* fSave;
  int fHoverRow = -1;
  int fHoverColumn = -1;
};

// Registers the window; only the program with windows has it.
class TMatrixMixerGUIModule : public TModule {
  SKARVEL_CLASS(TMatrixMixerGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("MatrixMixerGUI").Description("Matrix mixer window"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
