#pragma once
// The run modes "nexusimporter" and "nexuseditor" in the program with
// windows: the connection chosen in "Select Nexus API", the files to import
// ticked in "Select Items", the song edited in the item properties dialog,
// and every message in a message box. Without a display they run as the
// headless program does.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "modules/Nexus/NexusRunModes.h"

class QCheckBox;
class QListWidget;

namespace skarvel {

// A multiple choice of lines with "Select all", which shows ticked when
// every line is selected, greyed when some are and unticked when none is.
class TSelectItems2Form : public QDialog {
  Q_OBJECT

public:
  explicit TSelectItems2Form(QWidget* iOwner);
  void SetItems(const std::vector<std::string>& iItems);
  void SelectAll();
  bool GetSelected(int iIndex) const;
  QListWidget* List() const { return fList; }
  QCheckBox* SelectAllBox() const { return fSelectAll; }

private:
  void UpdateSelectAll();
  QListWidget* fList;
  QCheckBox* fSelectAll;
};

// Runs the dialog modally; tests put in a runner of their own (nullptr restores exec).
using TSelectItems2Runner = std::function<int(TSelectItems2Form& ioDialog)>;
void SetSelectItems2Runner(TSelectItems2Runner iRunner);

class TNexusWindowRunModeUI final : public INexusRunModeUI {
public:
  explicit TNexusWindowRunModeUI(IInstanceData& iInstance) : fInstance(iInstance) {}
  void ShowMessage(const std::string& iFormat, const std::vector<std::string>& iArgs) override;
  bool ChooseBackend(const std::vector<std::string>& iCaptions, int& oIndex) override;
  bool ChooseFiles(const std::vector<std::string>& iFiles, std::vector<bool>& ioSelected) override;
  bool EditItem(const IPlaylistItemPtr& ioItem) override;
  // A progress window of its own.
  IProgressIndicatorPtr CreateProgress(const std::string& iTitle) override;

private:
  IInstanceData& fInstance;
};

class TNexusImporterWindowMainWindow : public TNexusImporterMainWindow {
public:
  void Run(const IStringsPtr& iParameters) override;
};

class TNexusEditorWindowMainWindow : public TNexusEditorMainWindow {
public:
  void Run(const IStringsPtr& iParameters) override;
};

}  // namespace skarvel
