/*
 * A small warning widget that appears while one of a chosen set of routing nodes plays on an
 * on-air device. SetNodes turns its ID list into a filter and hands it to SetNodeFilter, which
 * ends in Refresh. Refresh also runs when the message queue reports a routing change, and it alone
 * decides fOnAir, the tooltip and the visibility, so the three stay in step.
 */
#include "GUI/Player/PreListenOnAirMark.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "Instance/services/AudioRouting.h"

namespace skarvel {

TPreListenOnAirMark::TPreListenOnAirMark(QWidget* iParent, IInstanceData& iInstance, std::vector<std::string> iNodeIDs)
    : QWidget(iParent), fInstance(iInstance) {
  setObjectName(QStringLiteral("PreListenOnAirMark"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->setSpacing(4);
  fIcon = new QLabel(this);
  const int size = fontMetrics().height();
  fIcon->setPixmap(TSVGCache::Instance().GetSVG("timing", "warning", false)->Icon(size).pixmap(size, size));
  fText = new QLabel(QString::fromStdString(Translate("PFL on air")), this);
  fText->setTextFormat(Qt::PlainText);
  QFont bold = fText->font();
  bold.setBold(true);
  fText->setFont(bold);
  layout->addWidget(fIcon);
  layout->addWidget(fText);
  hide();
  fQueue = std::make_unique<TVCLMessageQueue>(fInstance, QtMessageLoop(), "TPreListenOnAirMark", false);
  fQueue->SetOnMessage([this](const TMessageRec& iMessage) {
    if (iMessage.MessageType == MSG_AUDIOROUTING_CHANGE) Refresh();
  });
  // Observation begins before SetNodes makes the first read, so no routing change can fall
  // unnoticed between the two.
  if (IPlaybackAudioRoutingPtr routing = fInstance.GetPlaybackRouting()) fQueue->BeginObserve(routing);
  SetNodes(std::move(iNodeIDs));
}

TPreListenOnAirMark::~TPreListenOnAirMark() {
  // Observation ends while the queue still exists; the queue goes next, because its handler
  // captures this.
  if (IPlaybackAudioRoutingPtr routing = fInstance.GetPlaybackRouting()) fQueue->EndObserve(routing);
  fQueue.reset();
}

void TPreListenOnAirMark::SetNodes(std::vector<std::string> iNodeIDs) {
  // The list lives inside the closure. An empty list matches no node, which keeps the mark hidden.
  SetNodeFilter([ids = std::move(iNodeIDs)](const std::string& iNodeID) {
    return std::find(ids.begin(), ids.end(), iNodeID) != ids.end();
  });
}

void TPreListenOnAirMark::SetNodeFilter(std::function<bool(const std::string& iNodeID)> iFilter) {
  fFilter = std::move(iFilter);
  Refresh();
}

void TPreListenOnAirMark::Refresh() {
  IPlaybackAudioRoutingPtr routing = fInstance.GetPlaybackRouting();
  std::vector<TPreListenOnAir> onAir;
  // Without a routing, or with an empty filter, onAir stays empty and the mark hides.
  if (routing)
    for (const TPreListenOnAir& node : FindPreListenOnAir(*routing))
      if (fFilter && fFilter(node.Node.NodeID)) onAir.push_back(node);
  fOnAir = !onAir.empty();
  if (fOnAir) {
    // With several matches the hint describes just the first one; the others still count towards
    // fOnAir.
    const TPreListenOnAir& first = onAir.front();
    const std::string device = first.DeviceCaption.empty() ? first.DeviceID : first.DeviceCaption;
    setToolTip(QString::fromStdString(Translate("Pre-listen plays on \"" + device +
                                                "\", the device of the on-air output " + first.OnAirNode.ReadablePath +
                                                ": the listeners hear it. Give " + first.Node.ReadablePath +
                                                " a device of its own on the page \"Audio Routing\".")));
  } else {
    setToolTip(QString());
  }
  setVisible(fOnAir);
}

QString TPreListenOnAirMark::Text() const { return fText->text(); }

}  // namespace skarvel
