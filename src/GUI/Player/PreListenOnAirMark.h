#pragma once
// The mark beside a pre-listen control (the cue editor's preview, a player's
// PFL button, the cartwall's PFL mode, the database preview) that says its
// sound goes on air: shown while one of its routing nodes resolves to the
// device of an on-air output, hidden otherwise, and following every change of
// the playback routing. The hint names the device and the remedy.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;

namespace skarvel {

class IInstanceData;
class TVCLMessageQueue;

// An icon and the words "PFL on air".
class TPreListenOnAirMark : public QWidget {
public:
  TPreListenOnAirMark(QWidget* iParent, IInstanceData& iInstance, std::vector<std::string> iNodeIDs);
  ~TPreListenOnAirMark() override;

  // The routing nodes the control plays on; any of them on air shows the mark.
  void SetNodes(std::vector<std::string> iNodeIDs);
  // Or those the test picks out of the routing's nodes (a window whose nodes
  // come and go, such as the cartwall's players).
  void SetNodeFilter(std::function<bool(const std::string& iNodeID)> iFilter);
  // Whether the control's sound goes on air now (the mark is shown).
  bool GoesOnAir() const { return fOnAir; }
  // Reads the routing again (a change of it does so by itself).
  void Refresh();
  QString Text() const;

private:
  IInstanceData& fInstance;
  std::function<bool(const std::string&)> fFilter;
  std::unique_ptr<TVCLMessageQueue> fQueue;
  QLabel* fIcon;
  QLabel* fText;
  bool fOnAir = false;
};

}  // namespace skarvel
