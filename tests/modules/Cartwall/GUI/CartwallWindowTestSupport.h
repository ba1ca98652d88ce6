#pragma once
// The cartwall window over the cartwall fixture: a window made on the
// fixture's cartwall control, and the GUI thread's events run after every
// step of the virtual clock.
#include <QCoreApplication>

#include <memory>

#include "CartwallTestSupport.h"
#include "modules/Cartwall/GUI/CartwallForm.h"

namespace skarvel::test {

inline void PumpGUI(int iRounds = 30) {
  for (int i = 0; i < iRounds; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Three rounds of the dispatch threads (iSettle) and then the GUI thread:
// what one brings the other may answer.
template <class F>
void SettleAndPumpGUI(F iSettle) {
  for (int i = 0; i < 3; ++i) {
    iSettle();
    PumpGUI();
  }
}

class CartwallWindowFixture : public CartwallFixture {
 protected:
  std::unique_ptr<TCartwallForm> fWindow;

  void SetUp() override {
    CartwallFixture::SetUp();
    fWindow = std::make_unique<TCartwallForm>(nullptr, true, fCartwall, Instance());
    fWindow->resize(900, 300);
    fWindow->show();
    Step();
  }
  void TearDown() override {
    fWindow.reset();
    PumpGUI();
    CartwallFixture::TearDown();
  }
  // Lets the dispatch threads and then the GUI thread handle what is pending.
  void Step() {
    SettleAndPumpGUI([this] { Settle(); });
  }
  void PlayFor(int64_t iMilliseconds) {
    fDriver->Advance(iMilliseconds);
    Step();
  }
  TCartPlayerForm* Face(const ICartwallItemPtr& iCart) {
    return fWindow->PageForm() ? fWindow->PageForm()->FaceOf(iCart) : nullptr;
  }
  TPlayerState CoreState(int iNumber) {
    TCartwallPlayerStateInfoArray states;
    fCartwall->GetActivePagePlayerStates(states);
    return states.at(static_cast<size_t>(iNumber)).State;
  }
};

}  // namespace skarvel::test
