#pragma once
// The encoder at a glance: a screen object with the connection state and the
// listeners, the connect button, a level meter (its source picked from the
// pop-up menu) and the MIC and LINE switches; its settings dialog; and the
// helper window that shows the same on its own.
#include <QWidget>

#include <memory>
#include <string>

#include "GUI/Framework/ButtonSkin.h"
#include "GUI/Framework/HelperWindow.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Framework/ToolWindowConfigForm.h"
#include "modules/Encoder/api/EncoderInterfaces.h"

class QLabel;
class QMenu;
class QPushButton;

namespace skarvel {

class TCheckList;
class TPeakmeter;

enum TStreamingToolWindowOption { stwoShowMicButton, stwoShowLineButton, stwoAlwaysShowLevel };
SKARVEL_DESCRIBE_ENUM(TStreamingToolWindowOption, "stwo", (stwoShowMicButton, "Show MIC button"),
                      (stwoShowLineButton, "Show LINE button"), (stwoAlwaysShowLevel, "Show audio level when offline"))
using TStreamingToolWindowOptions = TSet<TStreamingToolWindowOption>;

// The state line of the encoder and its connections: "Online (c/n)",
// "Connecting... (c/n)" or "No connections" with " - Listeners: s" where a
// connection counts, or "Offline"; and one hint line per connection.
struct TEncoderStatusText {
  std::string State;
  std::string Hint;
  bool Connected = false;
};
TEncoderStatusText DescribeEncoderStatus(IBassStreamingEncoder& iEncoder);

class TEncoderStatusToolWindowForm : public TBaseToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TEncoderStatusToolWindowForm, TBaseToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EncoderStatus").OtherClassID("BassStreamingStatus").Description("Encoder Status");
  }
  // "BassStreaming module not found." without the encoder module.
  explicit TEncoderStatusToolWindowForm(IInstanceData& iInstance);
  ~TEncoderStatusToolWindowForm() override;

  TStreamingToolWindowOptions GetOptions() const { return fOptions; }
  void SetOptions(TStreamingToolWindowOptions iOptions);
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  int GetPreferredHeight() override;

  void Refresh();
  // The connect button: connects a disconnected encoder, else disconnects it.
  void ConnectClicked();
  void MicClicked();
  void LineClicked();

  QPushButton* ConnectButton() const { return fConnect; }
  QLabel* StateLabel() const { return fState; }
  QLabel* StateImage() const { return fImage; }
  QWidget* MiddlePanel() const { return fMiddle; }
  QWidget* ButtonPanel() const { return fButtons; }
  TSKGraphicButton* MicButton() const { return fMic; }
  TSKGraphicButton* LineButton() const { return fLine; }
  TPeakmeter* Peakmeter() const { return fPeakmeter; }
  QMenu* PeakmeterSources() const { return fSources; }

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoLoadSkin() override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  void ShowLevel(ILevelInfoPtr iLevel);
  void UpdateButtons();
  void ArrangeButtons();

  IBassStreamingEncoderPtr fEncoder;
  IObservablePtr fObserved;
  QWidget* fMiddle;
  QPushButton* fConnect;
  QLabel* fState;
  QLabel* fImage;
  QWidget* fMeterPanel;
  QWidget* fButtons;
  TSKGraphicButton* fMic;
  TSKGraphicButton* fLine;
  QMenu* fSources;
  std::unique_ptr<TSKButtonSkin> fMicButtonSkin;
  std::unique_ptr<TSKButtonSkin> fLineButtonSkin;
  TPeakmeter* fPeakmeter;
  TStreamingToolWindowOptions fOptions{stwoShowMicButton, stwoShowLineButton};
};

class TEncoderStatusToolWindowConfigForm : public TBaseToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEncoderStatusToolWindowConfigForm, TBaseToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TEncoderStatusToolWindowForm>(d); }
  TEncoderStatusToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TCheckList* Options() const { return fOptions; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  TCheckList* fOptions;
};

class TEncoderStatusHelperWindowForm : public TBaseHelperWindowForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEncoderStatusHelperWindowForm, TBaseHelperWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EncoderStatusHelper").Description("Encoder Status"); }
  // Only where the instance runs an encoder.
  static bool IsAvailable(IInstanceData& iInstance);
  explicit TEncoderStatusHelperWindowForm(IInstanceData& iInstance, QWidget* iParent = nullptr);
  TEncoderStatusToolWindowForm* ToolWindow() const { return fToolWindow; }

private:
  TEncoderStatusToolWindowForm* fToolWindow;
};

}  // namespace skarvel
