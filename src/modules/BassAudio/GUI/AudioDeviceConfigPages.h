#pragma once
// The audio engine's settings pages under "Audio Settings": the engine's
// general settings ("General", applied at once), the ALSA PCMs and the
// JACK servers with their channel groups, and the PulseAudio server's
// devices. The device pages write category "bass" where the back-ends read
// it when the engine next starts; device lists are taken once, when a page
// is made.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Config/BaseConfigPage.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "platform/audio/Devices.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace skarvel {

class TCheckList;
class TPeakmeter;

// One number box of the general page and the library option or module value behind it.
struct TBassGeneralSetting {
  const char* Key;
  const char* Caption;
  uint32_t Option;  // the library option; 0 for the module's values
  int Min, Max, Step;
  int Scale;  // the box shows option / Scale (1000 for seconds, 1024 for kB)
};

class TBassAudioConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBassAudioConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) {
    d.ConfigPath("Audio Settings\\General").RuntimeConfigPage();
  }
  TBassAudioConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);

  void ApplySettings() override;
  void SaveSettings() override;
  // The "..." of the default recording format: the format's dialog on the page's copy.
  void EditDefaultFormat();

  static const std::vector<TBassGeneralSetting>& Settings();
  QSpinBox* SettingBox(const std::string& iKey) const;
  QComboBox* ClockSourceBox() const { return fClockSource; }
  TCheckList* OptionsList() const { return fOptions; }
  QLineEdit* DefaultFormatEdit() const { return fDefaultFormat; }
  QListWidget* InfoList() const { return fInfo; }
  const IBassFileEncoderSettingsPtr& DefaultFormatCopy() const { return fFormatCopy; }

private:
  IBassAudioModule* fModule = nullptr;
  IBassFileEncoderSettingsPtr fFormatCopy;
  std::vector<QSpinBox*> fBoxes;
  QComboBox* fClockSource;
  TCheckList* fOptions;
  QLineEdit* fDefaultFormat;
  QListWidget* fInfo;
};

class TEditChannelGroupsForm;
// Runs the channel-pair dialog in place of its modal run (tests); true for OK.
using TChannelGroupsDialogRunner = std::function<bool(TEditChannelGroupsForm& iDialog)>;

// "Channel 1", "Channel 2", ...: the names of a device's channels where it has none of its own.
std::vector<std::string> NumberedChannelNames(int iCount);
// Checks a group text against a side's channel count as the pages do before
// saving: the reason it cannot be used, or empty.
std::string CheckChannelGroupText(const std::string& iText, int iChannels);

// An ALSA PCM as the page edits it ("bass" [ALSA Device <pcm>]).
struct TAlsaDeviceSettings {
  std::string Name;         // the PCM
  std::string Description;  // as the system names it; empty when it is not there now
  int Outputs = 0, Inputs = 0;
  bool Used = false;  // listed in "bass" [ALSA] "Devices"
  int Channels = 2;
  bool Input = false;
  bool EnableMultichannelDevice = false;
  std::string OutputChannelGroups, InputChannelGroups;
};

class TBassAlsaConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBassAlsaConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Audio Settings\\ALSA").RuntimeConfigPage(); }
  TBassAlsaConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  // The PCMs the system has, then the configured ones it has not.
  TBassAlsaConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime,
                          const std::vector<audio::DeviceInfo>& iPresent);
  // Refuses group texts that do not parse or name channels twice or past
  // "Channels" of a PCM it writes: the message names the PCM and the side.
  void SaveSettings() override;

  // "..." beside a group text: the channel-pair dialog over the selected
  // PCM's channels; tests replace the run.
  void EditGroups(bool iOutput);
  void SetGroupsDialogRunner(TChannelGroupsDialogRunner iRunner) { fRunGroupsDialog = std::move(iRunner); }

  const std::vector<TAlsaDeviceSettings>& Devices() const { return fDevices; }
  QComboBox* DeviceBox() const { return fDevice; }
  QCheckBox* UsedBox() const { return fUsed; }
  QSpinBox* ChannelsBox() const { return fChannels; }
  QCheckBox* InputBox() const { return fInput; }
  QCheckBox* MultichannelBox() const { return fMultichannel; }
  QLineEdit* OutputGroupsEdit() const { return fOutputGroups; }
  QLineEdit* InputGroupsEdit() const { return fInputGroups; }

private:
  void Build(const std::vector<audio::DeviceInfo>& iPresent);
  void DeviceChanged();
  void StoreControls();
  TAlsaDeviceSettings* Selected();

  std::vector<TAlsaDeviceSettings> fDevices;
  bool fShowing = false;
  QComboBox* fDevice;
  QLabel* fInfo;
  QCheckBox* fUsed;
  QSpinBox* fChannels;
  QCheckBox* fInput;
  QCheckBox* fMultichannel;
  QLineEdit* fOutputGroups;
  QPushButton* fOutputGroupsButton = nullptr;
  QLineEdit* fInputGroups;
  QPushButton* fInputGroupsButton = nullptr;
  TChannelGroupsDialogRunner fRunGroupsDialog;
};

// The PulseAudio server's sinks and sources as the engine offers them; the
// server itself is set up with the desktop's tools.
class TBassPulseConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBassPulseConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) {
    d.ConfigPath("Audio Settings\\PulseAudio").RuntimeConfigPage();
  }
  TBassPulseConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  TBassPulseConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime,
                           const std::vector<audio::DeviceInfo>& iPresent, bool iReachable);
  QTableWidget* DeviceTable() const { return fTable; }
  QLabel* StatusLabel() const { return fStatus; }

private:
  void Build(const std::vector<audio::DeviceInfo>& iPresent, bool iReachable);
  QTableWidget* fTable;
  QLabel* fStatus;
};

// A JACK server as the page edits it ("bass" [JACK Device <server>]).
struct TJackServerSettings {
  std::string Server;
  bool Running = false;
  int Rate = 0, Period = 0;
  std::vector<std::string> PhysicalOutputs, PhysicalInputs;
  std::string ClientName = "Skarvel";
  bool AutoConnect = true;
  int OutputChannels = 2, InputChannels = 2;
  std::string OutputChannelGroups, InputChannelGroups;
};

class TBassJackConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBassJackConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Audio Settings\\JACK").RuntimeConfigPage(); }
  TBassJackConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  // The servers as given, without asking JACK.
  TBassJackConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime,
                          std::vector<TJackServerSettings> iServers);
  // Refuses group texts that do not parse or name channels twice or past the
  // channel count: the message names the server and the side.
  void SaveSettings() override;

  // The server's names of our channels on one side ("Channel n" past the physical ports).
  static std::vector<std::string> ChannelNames(const TJackServerSettings& iServer, bool iOutput);
  // Checks one side's group text against its channel count; the reason, or empty.
  static std::string CheckGroups(const std::string& iText, int iChannels);
  // "..." beside a group text: the channel-pair dialog; tests replace the run.
  void EditGroups(bool iOutput);
  using TGroupsDialogRunner = TChannelGroupsDialogRunner;
  void SetGroupsDialogRunner(TGroupsDialogRunner iRunner) { fRunGroupsDialog = std::move(iRunner); }
  // Adds a server by name (a configured server that does not run now).
  void AddServer(const std::string& iName);

  const std::vector<TJackServerSettings>& Servers() const { return fServers; }
  QComboBox* ServerBox() const { return fServer; }
  QLabel* InfoLabel() const { return fInfo; }
  QLineEdit* ClientNameEdit() const { return fClientName; }
  QCheckBox* AutoConnectBox() const { return fAutoConnect; }
  QSpinBox* OutputChannelsBox() const { return fOutputs; }
  QSpinBox* InputChannelsBox() const { return fInputs; }
  QLineEdit* OutputGroupsEdit() const { return fOutputGroups; }
  QLineEdit* InputGroupsEdit() const { return fInputGroups; }
  TPeakmeter* OutputMeter() const { return fMeterOut; }
  TPeakmeter* InputMeter() const { return fMeterIn; }
  QLabel* LevelsNote() const { return fLevelsNote; }

private:
  void Build();
  void ShowLevels(const TJackServerSettings& iServer);
  void ServerChanged();
  void StoreControls();
  TJackServerSettings* Selected();

  std::vector<TJackServerSettings> fServers;
  bool fShowing = false;
  QComboBox* fServer;
  QLabel* fInfo;
  QLineEdit* fClientName;
  QCheckBox* fAutoConnect;
  QSpinBox* fOutputs;
  QSpinBox* fInputs;
  QLineEdit* fOutputGroups;
  QLineEdit* fInputGroups;
  QGroupBox* fLevels;
  QLabel* fLevelsNote;
  TPeakmeter* fMeterIn = nullptr;
  TPeakmeter* fMeterOut = nullptr;
  IBassAudioModulePtr fModule;
  TChannelGroupsDialogRunner fRunGroupsDialog;
};

// "Select Channels": the stereo pairs of one side as check boxes. All
// ticked is the empty text (every pair), none is "-", else the ticked pairs
// as "1,2;5,6". A text that names anything but whole pairs opens with
// nothing ticked.
class TEditChannelGroupsForm : public QDialog {
  Q_OBJECT

public:
  TEditChannelGroupsForm(QWidget* iOwner, const std::vector<std::string>& iChannelNames, const std::string& iGroups);
  // Runs the dialog over ioGroups (through iRunner when given); on OK
  // ioGroups takes its text and the result is true.
  static bool Edit(QWidget* iOwner, const std::vector<std::string>& iChannelNames, std::string& ioGroups,
                   const TChannelGroupsDialogRunner& iRunner);
  std::string GetGroups() const;
  QListWidget* Channels() const { return fChannels; }

private:
  QListWidget* fChannels;
};

}  // namespace skarvel
