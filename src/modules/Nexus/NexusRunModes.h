#pragma once
// The two run modes that serve the scheduling server without the playout:
// "nexusimporter" imports the audio files of the server's audio folder that
// no song names yet, "nexuseditor" edits the item data of one song and writes
// it back. What they ask and tell goes through a user interface object: the
// program with windows shows dialogs, the headless program writes to
// standard error, takes every offered file, and cannot edit a song.
#include <memory>
#include <string>
#include <vector>

#include "Instance/core/MainWindow.h"
#include "Instance/core/RunModeHelp.h"
#include "modules/Nexus/NexusBackendSettings.h"

namespace skarvel {

class IPlaylistItem;
using IPlaylistItemPtr = std::shared_ptr<IPlaylistItem>;
class IProgressIndicator;
using IProgressIndicatorPtr = std::shared_ptr<IProgressIndicator>;

// The format with each "%s" or "%d" replaced by the next value and "%%" by "%"
// (untranslated; placeholders without a value stay).
std::string FillNexusMessage(const std::string& iFormat, const std::vector<std::string>& iArgs);

class INexusRunModeUI {
public:
  virtual ~INexusRunModeUI() = default;
  // A message with its values: iFormat is the untranslated text with a "%s"
  // or "%d" for each value, so that it is translated before they are filled in.
  virtual void ShowMessage(const std::string& iFormat, const std::vector<std::string>& iArgs) = 0;
  // The user picks one of the connections; false when cancelled.
  virtual bool ChooseBackend(const std::vector<std::string>& iCaptions, int& oIndex) = 0;
  // The user keeps the files to import ticked (all are at first); false when cancelled.
  virtual bool ChooseFiles(const std::vector<std::string>& iFiles, std::vector<bool>& ioSelected) = 0;
  // The item properties of the song; false when cancelled or not possible.
  virtual bool EditItem(const IPlaylistItemPtr& ioItem) = 0;
  // The progress of a stage of the run, titled iTitle; it ends when released.
  virtual IProgressIndicatorPtr CreateProgress(const std::string& iTitle) = 0;
};

// Headless: messages on standard error and in the system log, every file taken, no editing.
class THeadlessNexusRunModeUI final : public INexusRunModeUI {
public:
  explicit THeadlessNexusRunModeUI(IInstanceData& iInstance) : fInstance(iInstance) {}
  void ShowMessage(const std::string& iFormat, const std::vector<std::string>& iArgs) override;
  bool ChooseBackend(const std::vector<std::string>&, int&) override { return false; }
  bool ChooseFiles(const std::vector<std::string>&, std::vector<bool>&) override { return true; }
  bool EditItem(const IPlaylistItemPtr&) override;
  // No progress is shown: the messages tell the outcome.
  IProgressIndicatorPtr CreateProgress(const std::string&) override;

private:
  IInstanceData& fInstance;
};

// The value after iOption in the arguments; empty when the option is missing or last.
std::string NexusRunModeOption(const IStringsPtr& iParameters, const std::string& iOption);

// The connection named by "-database" (its default station ID, its alias or
// its full address followed by that ID, letter case ignored), else the only
// one, else (only when iInteractive) the user's choice. False with the
// reason told when there is none.
bool SelectNexusBackend(IInstanceData& iInstance, INexusRunModeUI& iUI, const IStringsPtr& iParameters,
                        bool iInteractive, INexusBackendSettingsPtr& oSettings);
// The number of files imported; -1 when the run gave up (with the reason told).
int RunNexusImporter(IInstanceData& iInstance, INexusRunModeUI& iUI, const IStringsPtr& iParameters);
// True when the song was written back.
bool RunNexusEditor(IInstanceData& iInstance, INexusRunModeUI& iUI, const IStringsPtr& iParameters);

TRunModeHelp NexusImporterRunModeHelp();
TRunModeHelp NexusEditorRunModeHelp();

// What both run modes share: no audio, encoder or remote settings; a
// failure of the server told to the user and exit status 1.
class TBaseNexusMainWindow : public TBaseMainWindow {
public:
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fExitCode; }

protected:
  TInstanceConfig ReadInstanceConfig() const override;
  // True when the run did its work.
  virtual bool DoRun(INexusRunModeUI& iUI, const IStringsPtr& iParameters) = 0;
  // The run through iUI: a failure of the server is told there, and the exit status set.
  void RunWith(INexusRunModeUI& iUI, const IStringsPtr& iParameters);

private:
  int fExitCode = 0;
};

class TNexusImporterMainWindow : public TBaseNexusMainWindow {
protected:
  bool DoRun(INexusRunModeUI& iUI, const IStringsPtr& iParameters) override {
    return RunNexusImporter(Instance(), iUI, iParameters) >= 0;
  }
};

class TNexusEditorMainWindow : public TBaseNexusMainWindow {
protected:
  bool DoRun(INexusRunModeUI& iUI, const IStringsPtr& iParameters) override {
    return RunNexusEditor(Instance(), iUI, iParameters);
  }
};

}  // namespace skarvel
