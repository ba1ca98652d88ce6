// The guard where Qt delivers events: an error that a window's handler lets
// through (from a slot, a timer, an event handler of a widget) is logged and
// shown, and the program goes on with the next event.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "GUI/Framework/GuardedApplication.h"
#include "GUITestSupport.h"
#include "support/RecordingLog.h"

namespace skarvel::test {
namespace {

// A widget whose key handler fails.
class TFailingKeyWidget : public QWidget {
protected:
  void keyPressEvent(QKeyEvent*) override { throw std::runtime_error("the key's command failed"); }
};

class GuardedApplicationTest : public ::testing::Test {
protected:
  void SetUp() override { SetWindowErrorLog(fLog); }
  void TearDown() override { SetWindowErrorLog(nullptr); }
  std::vector<std::string> LoggedErrors() {
    std::vector<std::string> lines;
    for (const TLogEntry& entry : fLog->Entries())
      if (entry.Category == lcError) lines.push_back(entry.Message);
    return lines;
  }

  TDialogServiceScope fDialogs;
  std::shared_ptr<TRecordingSystemLog> fLog = std::make_shared<TRecordingSystemLog>();
};

TEST_F(GuardedApplicationTest, TheProgramsApplicationObjectIsTheGuardedOne) {
  EXPECT_NE(dynamic_cast<TGuardedApplication*>(QCoreApplication::instance()), nullptr);
}

// Every window of the program carries its icon, at a desktop's sizes: the
// red lamp in the middle on the dark ground at the corner.
TEST_F(GuardedApplicationTest, EveryWindowCarriesTheProgramsIcon) {
  QWidget window;
  const QIcon icon = window.windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 32, 48}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(size, size).toImage();
    ASSERT_EQ(image.width(), size);
    const QColor middle = image.pixelColor(size / 2, size / 2);
    EXPECT_GT(middle.red(), 180);
    EXPECT_LT(middle.green(), 90);
    const QColor ground = image.pixelColor(size / 2, size / 8);
    EXPECT_LT(ground.red(), 80);
    EXPECT_LT(ground.blue(), 100);
  }
}

TEST_F(GuardedApplicationTest, AnErrorFromASlotATimerOrAnEventHandlerIsLoggedShownAndTheProgramGoesOn) {
  struct TCase {
    const char* Name;
    std::string Shown;
    // Makes the handler fail through Qt's delivery; the window lives for the case.
    std::function<std::unique_ptr<QWidget>()> Fail;
  };
  const std::vector<TCase> cases = {
      {"a button's slot", "Cannot create file \"/srv/x.scp\": Not a directory",
       [] {
         auto button = std::make_unique<QPushButton>("Save");
         QObject::connect(button.get(), &QPushButton::clicked,
                          [] { throw std::runtime_error("Cannot create file \"/srv/x.scp\": Not a directory"); });
         button->show();
         QTest::mouseClick(button.get(), Qt::LeftButton);
         return std::unique_ptr<QWidget>(std::move(button));
       }},
      {"a timer", "the tick failed",
       [] {
         QTimer::singleShot(0, [] { throw std::runtime_error("the tick failed"); });
         QCoreApplication::processEvents();
         return std::unique_ptr<QWidget>();
       }},
      {"a key handler", "the key's command failed",
       [] {
         auto widget = std::make_unique<TFailingKeyWidget>();
         widget->show();
         QTest::keyClick(widget.get(), Qt::Key_Space);
         return std::unique_ptr<QWidget>(std::move(widget));
       }},
      {"something that is no error class", "An unknown error occurred.",
       [] {
         QTimer::singleShot(0, [] { throw 42; });
         QCoreApplication::processEvents();
         return std::unique_ptr<QWidget>();
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fDialogs->MessageBoxes.clear();
    const size_t logged = LoggedErrors().size();
    std::unique_ptr<QWidget> window = c.Fail();
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    EXPECT_EQ(fDialogs->MessageBoxes[0].Text, c.Shown);
    EXPECT_EQ(fDialogs->MessageBoxes[0].Icon, mbiError);
    ASSERT_EQ(LoggedErrors().size(), logged + 1);
    EXPECT_EQ(LoggedErrors().back(), "A window's action failed: " + c.Shown);
    // The next event is delivered as ever.
    bool delivered = false;
    QTimer::singleShot(0, [&] { delivered = true; });
    EXPECT_TRUE(ProcessEventsUntil([&] { return delivered; }));
  }
}

TEST_F(GuardedApplicationTest, AnErrorWhileTheLastOneIsShownIsLoggedButNotShownAgain) {
  // A handler that fails again while the user reads the box (a repaint under it).
  int shown = 0;
  struct TNested : IMessageDialogService {
    std::function<void()> Inside;
    int* Shown;
    int ShowCommandLinkDialog(const TCommandLinkDialogRequest&) override { return DIALOG_CANCEL_ID; }
    TModalResult ShowMessageBox(const TMessageBoxRequest&) override {
      ++*Shown;
      Inside();
      return mrOK;
    }
  };
  auto nested = std::make_shared<TNested>();
  nested->Shown = &shown;
  nested->Inside = [] {
    QTimer::singleShot(0, [] { throw std::runtime_error("again"); });
    QCoreApplication::processEvents();
  };
  SetMessageDialogService(nested);
  QTimer::singleShot(0, [] { throw std::runtime_error("first"); });
  QCoreApplication::processEvents();
  SetMessageDialogService(fDialogs.Service());
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(LoggedErrors(), (std::vector<std::string>{"A window's action failed: first", "A window's action failed: again"}));
}

}  // namespace
}  // namespace skarvel::test
