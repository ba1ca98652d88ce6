#pragma once
// The run mode "playout" in the program with windows: one playout per root
// folder, its main window in the automatic layout over the running engine,
// the playout's start at the window's first showing and its end after the
// window closed. A second start on the same root folder asks the first to
// show its window and ends quietly. Without a display it runs headless like
// the program without windows.
#include <QObject>

#include <memory>
#include <string>

#include "Instance/core/Modules.h"
#include "modules/Playout/PlayoutModule.h"
#include "Instance/core/RootFolderLock.h"

class QSocketNotifier;

namespace skarvel {

class TAcceptBackoff;
class TMainForm;

// The name under which the playout of a root folder answers: the same for
// spellings of one folder that differ in letter case or a trailing slash.
std::string PlayoutWindowName(const std::string& iRootFolder);

// The playout window's doorbell: a local socket (in the abstract namespace,
// no file) named after the root folder. The first process listens; a second
// start rings and learns that the first one is there.
class TPlayoutWindowBeacon : public QObject {
  Q_OBJECT

public:
  explicit TPlayoutWindowBeacon(const std::string& iName);
  ~TPlayoutWindowBeacon() override;
  // Starts listening; false (with the reason) when the name is taken.
  bool Listen(std::string& oFailure);
  // Rings the playout that listens under the name; false when none does.
  static bool Ring(const std::string& iName);

signals:
  void Rung();

private:
  void Accept();
  std::string fName;
  int fSocket = -1;
  QSocketNotifier* fNotifier = nullptr;
  std::unique_ptr<TAcceptBackoff> fBackoff;
};

class TPlayoutWindowMainWindow : public TPlayoutMainWindow {
public:
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fWindowed ? fExitCode : TPlayoutMainWindow::ExitCode(); }

protected:
  // The "designer" run mode: the designed layout with its designer beside it.
  virtual bool DesignerMode() const { return false; }

private:
  TRootFolderLock fLock;
  bool fWindowed = false;
  int fExitCode = 0;
};

// The whole playout with the designed main window and the layout designer
// beside it, which writes "layout.ini".
class TDesignerWindowMainWindow : public TPlayoutWindowMainWindow {
protected:
  bool DesignerMode() const override { return true; }
};

// Makes the main window over the running playout's engine: the designed
// layout when "layout.ini" is in the configuration folder or iDesigner is
// set (the designer then opens beside it), else the automatic layout.
// Raises "Engine not found" when the playout does not run.
std::unique_ptr<TMainForm> CreatePlayoutMainForm(IInstanceData& iInstance, bool iDesigner = false);

class TPlayoutGUIModule : public TModule {
  SKARVEL_CLASS(TPlayoutGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PlayoutGUI").Description("Playout window"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
  // Declares the main window's commands, so that command pickers offer them.
  void Initialize() override;
};

}  // namespace skarvel
