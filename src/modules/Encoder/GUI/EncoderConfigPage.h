#pragma once
// The "Encoder" configuration page of the running program: the connection
// list, the encoder's settings and options, and the sound processing of its
// mixers, busses and inputs.
#include <memory>
#include <string>

#include "GUI/Config/BaseConfigPage.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "modules/Encoder/api/EncoderInterfaces.h"

class QLineEdit;
class QSpinBox;
class QTabBar;
class QTabWidget;

namespace skarvel {

class TBaseListConfigPageForm;
class TBassDSPPluginsConfigPageForm;
class TCheckList;

enum TDSPPluginKind { pkMixes, pkBusses, pkInputs };
SKARVEL_DESCRIBE_ENUM(TDSPPluginKind, "pk", (pkMixes, "Mixes"), (pkBusses, "Busses"), (pkInputs, "Inputs"))

// Marks the page that the status window's double-click opens.
class IEncoderConfigPage {
public:
  static constexpr TGUID IID = "{86889DEB-D38E-4618-B53C-199C8B5EE25C}"_guid;
  virtual ~IEncoderConfigPage() = default;
};
SKARVEL_REGISTER_INTERFACE(IEncoderConfigPage);

// The connection state as the list shows it, and the listeners while connected.
std::string EncoderConnectionStateText(TEncoderConnectionState iState);

class TEncoderConfigPageForm : public TBaseConfigPageForm, public IEncoderConfigPage {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEncoderConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Encoder").RuntimeConfigPage(); }
  TEncoderConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  ~TEncoderConfigPageForm() override;
  void ApplySettings() override;
  void SaveSettings() override;

  QTabWidget* Pages() const { return fPages; }
  TBaseListConfigPageForm* ConnectionsPage() const { return fConnections; }
  QLineEdit* Samplerate() const { return fSamplerate; }
  QSpinBox* DuckLevel() const { return fDuckLevel; }
  QSpinBox* DuckSpeed() const { return fDuckSpeed; }
  QSpinBox* HighPriorityFadeDuration() const { return fFadeDuration; }
  QSpinBox* SilenceLevel() const { return fSilenceLevel; }
  QSpinBox* RegionCount() const { return fRegionCount; }
  TCheckList* Options() const { return fOptions; }
  QTabBar* DSPKinds() const { return fDSPKinds; }
  QTabBar* DSPChains() const { return fDSPChains; }
  TBassDSPPluginsConfigPageForm* DSPPage() const { return fDSPPage; }
  void SelectDSPKind(TDSPPluginKind iKind);

private:
  void ShowChain();
  IBassStreamingEncoderPtr fEncoder;
  QTabWidget* fPages;
  TBaseListConfigPageForm* fConnections = nullptr;
  QLineEdit* fSamplerate;
  QSpinBox* fDuckLevel;
  QSpinBox* fDuckSpeed;
  QSpinBox* fFadeDuration;
  QSpinBox* fSilenceLevel;
  QSpinBox* fRegionCount;
  TCheckList* fOptions;
  QTabBar* fDSPKinds;
  QTabBar* fDSPChains;
  TBassDSPPluginsConfigPageForm* fDSPPage;
  TDSPPluginKind fKind = pkMixes;
};

}  // namespace skarvel
