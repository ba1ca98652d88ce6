#pragma once
// Objects and a fixture shared by the GUI tests: an instance with a real
// dispatcher on a virtual clock, and a settings object with fields of the
// kinds that dialogs edit.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <string>

#include "Classes/ListFixtures.h"
#include "Classes/core/Clock.h"
#include "Classes/messages/Messages.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUITestSupport.h"

namespace skarvel::test {

class ISettingsTarget : public virtual ISerializable {
public:
  static constexpr TGUID IID = "{4B0E3D27-6A1C-4F58-9E2B-7C3D1A0F5E61}"_guid;
};

class TSettingsObject : public TSerializableObject, public virtual ISettingsTarget {
  SKARVEL_CLASS(TSettingsObject, TSerializableObject)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Settings").Description("Remote Settings");
    TFieldDeclarer<TSettingsObject> f(d);
    f.String("Hostname", &TSettingsObject::fHostname);
    f.Integer("FaderChannel", &TSettingsObject::fFaderChannel);
    f.OnOff("Enabled", &TSettingsObject::fEnabled);
    f.Integer("CommunicationMode", &TSettingsObject::fMode);
    f.String("Notes", &TSettingsObject::fNotes);
  }
  using TSerializableObject::TSerializableObject;
  std::string fHostname;
  int32_t fFaderChannel = 0;
  bool fEnabled = false;
  int32_t fMode = 0;
  std::string fNotes;
};

// Counts the change messages an object sends, on the GUI thread.
class TChangeCounter {
public:
  TChangeCounter(IInstanceData& iInstance, const IObservablePtr& iObject, TMessageType iType)
      : fObject(iObject), fQueue(std::make_unique<TVCLMessageQueue>(iInstance, QtMessageLoop(), "TChangeCounter", false)) {
    fQueue->SetOnMessage([this, iType](const TMessageRec& m) {
      if (m.MessageType == iType) ++fCount;
    });
    fQueue->BeginObserve(fObject);
  }
  ~TChangeCounter() { fQueue->EndObserve(fObject); }
  int Count() const { return fCount; }

private:
  IObservablePtr fObject;
  std::unique_ptr<TVCLMessageQueue> fQueue;
  std::atomic<int> fCount{0};
};

// Runs the GUI thread's pending events a fixed number of rounds (nothing
// else is waited for: what was posted before is delivered).
inline void DrainEvents(int iRounds = 50) {
  for (int i = 0; i < iRounds; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  // The tests run no event loop of their own: windows released with
  // deleteLater go here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class GUITestBase : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;

  std::shared_ptr<TSettingsObject> NewSettings() { return CreateInstanceObject<TSettingsObject>(fInstance); }
  // Windows released with deleteLater go while the instance they belong to is still here.
  void TearDown() override { DrainEvents(); }
};

}  // namespace skarvel::test
