#pragma once
// What the screen objects' tests share: an instance of their own, objects
// made by the factory and configured as the main window makes them, and
// commands run through the router until their handler has answered.
#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "Classes/core/AsyncExecution.h"
#include "Instance/services/CommandInterfaces.h"
#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUITestSupport.h"
#include "MakeScreenObject.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/InstanceData.h"

namespace skarvel::test {

class ScreenObjectFixture : public InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;
  std::vector<IToolWindowPtr> fObjects;

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
  }
  void TearDown() override {
    fObjects.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TAsyncThread::WaitForAll(INFINITE_WAIT);
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  // A configured object of the kind, made by the factory as the main window makes it.
  template <class W>
  W& Make(const std::string& iClassID, const std::string& iSettings = "") {
    return MakeScreenObject<W>(*fInstance, fObjects, iClassID, iSettings, 300, 150);
  }
  // Runs a command through the router and waits for its handler's answer.
  TCommandResult Command(const std::string& iText) {
    TCommandResult result = fInstance->RequireService<ICommandRouter>()->ExecuteCommand(iText);
    const bool handled = ProcessEventsUntil([&] {
      TCommandResult probe;
      probe.Outcome = result.Outcome;
      return !result.Outcome || probe.WaitHandled(0);
    });
    EXPECT_TRUE(handled) << iText;
    result.WaitHandled(0);
    return result;
  }
};

}  // namespace skarvel::test
