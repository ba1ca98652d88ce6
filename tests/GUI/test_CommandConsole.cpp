// "Remote Control Console": a typed command runs through the router and its
// answer shows ("ok" once handled, or why not); every command the instance
// runs is logged; the log keeps its last 50 lines.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "Classes/core/AsyncExecution.h"
#include "GUI/Main/CommandConsole.h"
#include "GUI/ScreenObjects/TextScreenObjects.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/InstanceData.h"

namespace skarvel::test {
namespace {

class CommandConsoleTest : public InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;
  std::unique_ptr<TStatusDisplayToolWindowForm> fLamp;
  std::unique_ptr<TRemoteControlConsoleForm> fConsole;
  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    // A status display that serves "LAMP ON" and "LAMP OFF" and refuses other words.
    fLamp = std::make_unique<TStatusDisplayToolWindowForm>(*fInstance);
    fLamp->SetRemoteID("LAMP");
    fConsole = std::make_unique<TRemoteControlConsoleForm>(*fInstance);
    fConsole->show();
  }
  void TearDown() override {
    fConsole.reset();
    fLamp.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TAsyncThread::WaitForAll(INFINITE_WAIT);
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  // Types the text and presses Enter; waits until its answer is in.
  void Type(const std::string& iText) {
    fConsole->CommandBox()->setCurrentText(QString::fromStdString(iText));
    QTest::keyClick(fConsole->CommandBox()->lineEdit(), Qt::Key_Return);
    // The answer comes from the thread that waits for the handlers.
    ASSERT_TRUE(WaitForWorkerEvents([&] { return fConsole->PendingCount() == 0; }));
  }
  // The log's lines without their time stamps ("hh:nn:ss.zzz: ").
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const std::string& line : fConsole->LogLines()) lines.push_back(line.size() > 14 ? line.substr(14) : line);
    return lines;
  }
  bool Logged(const std::string& iLine) {
    const auto lines = Lines();
    return std::find(lines.begin(), lines.end(), iLine) != lines.end();
  }
};

TEST_F(CommandConsoleTest, RunsACommandAndShowsItsAnswerAndTheFailureOfAnUnknownOne) {
  // The command box offers the router's templates, sorted.
  const std::vector<std::string> templates = fInstance->RequireService<ICommandRouter>()->GetTemplates();
  ASSERT_GT(fConsole->CommandBox()->count(), 0);
  for (int i = 0; i < fConsole->CommandBox()->count(); ++i) {
    const std::string offered = fConsole->CommandBox()->itemText(i).toStdString();
    EXPECT_NE(std::find(templates.begin(), templates.end(), offered), templates.end()) << offered;
    if (i > 0) {
      EXPECT_LT(fConsole->CommandBox()->itemText(i - 1).toStdString(), offered);
    }
  }

  Type("LAMP OFF");
  ASSERT_TRUE(ProcessEventsUntil([&] { return Logged("LAMP OFF"); })) << "the executed command is logged";
  EXPECT_FALSE(fLamp->GetState()) << "the command did its work";
  EXPECT_TRUE(Logged("\"LAMP OFF\": ok"));
  EXPECT_EQ(fConsole->CommandBox()->currentText(), "LAMP OFF") << "the text stays in the box";

  Type("LAMPS ON");
  EXPECT_TRUE(Logged("Unknown command \"LAMPS ON\" (did you mean LAMP ON?)")) << ::testing::PrintToString(Lines());
  EXPECT_FALSE(Logged("\"LAMPS ON\": ok"));
  EXPECT_FALSE(fLamp->GetState());

  // A known word whose handler refuses: the handler's reason comes back.
  Type("LAMP BLINK");
  bool refused = false;
  for (const std::string& line : Lines())
    if (line.find("LAMP BLINK") != std::string::npos && line.find("knows only ON and OFF") != std::string::npos)
      refused = true;
  EXPECT_TRUE(refused) << ::testing::PrintToString(Lines());
  EXPECT_FALSE(Logged("\"LAMP BLINK\": ok"));

  // "Execute" does what Enter does.
  fConsole->CommandBox()->setCurrentText("LAMP ON");
  QTest::mouseClick(fConsole->ExecuteButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForWorkerEvents([&] { return fConsole->PendingCount() == 0 && Logged("\"LAMP ON\": ok"); }));
  EXPECT_TRUE(fLamp->GetState());
}

// Commands from elsewhere are logged too; after 60 the log holds the last 50,
// the newest at the bottom and in sight; closing and opening keeps them.
TEST_F(CommandConsoleTest, KeepsTheLastFiftyLinesOfEveryCommandTheInstanceRuns) {
  auto router = fInstance->RequireService<ICommandRouter>();
  for (int i = 0; i < 60; ++i) router->ExecuteCommand(i % 2 ? "LAMP ON" : "LAMP OFF");
  ASSERT_TRUE(ProcessEventsUntil([&] { return fConsole->LogLines().size() == 50 && fLamp->GetState(); }));
  ProcessEventsUntil([] { return false; }, 50);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines.back(), "LAMP ON");
  EXPECT_EQ(lines.front(), "LAMP OFF");
  QScrollBar* bar = fConsole->Log()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  fConsole->close();
  fConsole->show();
  EXPECT_EQ(fConsole->LogLines().size(), 50u);
}

}  // namespace
}  // namespace skarvel::test
