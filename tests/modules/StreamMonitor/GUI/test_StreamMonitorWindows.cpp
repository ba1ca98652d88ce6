// The stream monitor's windows offscreen on test-signal streams: the list
// view's rows and colours, the status window's way to the configuration
// page, the stream dialog and the configuration page.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "StreamMonitorTestSupport.h"
#include "modules/StreamMonitor/GUI/StreamMonitorGUIModule.h"
#include "modules/StreamMonitor/GUI/StreamMonitorWindows.h"

namespace skarvel::test {
namespace {

// Builds one ini section per stream, so a test's settings are just these strings joined.
// Section(4, "sine:500", "Spare", 3, false) gives [Stream4] with Priority=3 and Enabled=off. No
// CheckInterval is written, so the streams keep the module's own default, which the dialog test
// below sees as 5.
std::string Section(int iIndex, const std::string& iURL, const std::string& iDescription, int iPriority,
                    bool iEnabled = true) {
  return "[Stream" + std::to_string(iIndex) + "]\nType=Stream\nURL=" + iURL + "\nDescription=" + iDescription +
         "\nPriority=" + std::to_string(iPriority) + "\nEnabled=" + (iEnabled ? "on" : "off") + "\n";
}

// Adds the GUI module to the stream monitor fixture and supplies five streams that between them
// cover four states: on air, available, offline and disabled. Tests address the streams by their
// position here, so the order of the sections matters.
class StreamMonitorWindowTest : public StreamMonitorFixture {
protected:
  // Repeats the base fixture's modules and adds the GUI module. As a member of the derived class
  // it is constructed after the base's scope and destroyed before it.
  TModuleClassListScope fGUIModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                     MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TStreamMonitorModule>(),
                                     MakeModuleClass<TStreamMonitorProbeModule>(),
                                     MakeModuleClass<TStreamMonitorGUIModule>()}};
  // Two test signals of the best priority (on air), a backup (available),
  // a stream nobody answers and a disabled one.
  std::string StreamSettings() override {
    return Section(0, "sine:400", "Studio A", 1) + Section(1, "sine:600", "", 1) + Section(2, "sine:800", "Backup", 2) +
           Section(3, "http://127.0.0.1:9/none", "Gone", 1) + Section(4, "sine:500", "Spare", 3, false);
  }
  // Runs while the instance still exists: pending GUI events are delivered before the base class
  // releases the module and tears the instance down.
  void TearDown() override {
    // Several rounds, because handling one event can post another.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // processEvents() does not reliably carry out deleteLater() outside a running event loop, so
    // the deferred deletes are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    StreamMonitorFixture::TearDown();
  }
};

TEST_F(StreamMonitorWindowTest, StatusWindowListsTheStreamsInTheirColoursAndOpensThePage) {
  TStreamMonitorToolWindowForm window(Instance());
  TMonitoredStreamListTreeView& view = *window.View();
  ASSERT_EQ(view.topLevelItemCount(), 5);
  struct TRow {
    std::string Stream, Priority, State;
    QColor Background;  // invalid: the normal background
  };
  // Stream 3 has the best priority as well, but it cannot be reached, so it is expected without a
  // colour. An empty description leaves the bare URL as the name, as in the second row.
  const TRow rows[] = {{"Studio A (sine:400)", "1", "OnAir", QColor(231, 76, 60)},
                       {"sine:600", "1", "OnAir", QColor(231, 76, 60)},
                       {"Backup (sine:800)", "2", "Available", QColor(46, 204, 113)},
                       {"Gone (http://127.0.0.1:9/none)", "1", "Offline", QColor()},
                       {"Spare (sine:500)", "3", "Disabled", QColor()}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    QTreeWidgetItem* row = view.topLevelItem(i);
    EXPECT_EQ(row->text(TMonitoredStreamListTreeView::colStream).toStdString(), rows[i].Stream);
    EXPECT_EQ(row->text(TMonitoredStreamListTreeView::colPriority).toStdString(), rows[i].Priority);
    EXPECT_EQ(row->text(TMonitoredStreamListTreeView::colState).toStdString(), rows[i].State);
    const QBrush background = row->background(TMonitoredStreamListTreeView::colStream);
    // A cell without a background returns a default QBrush, which still has a colour (black). The
    // uncoloured rows are therefore checked by brush style, not by colour.
    if (rows[i].Background.isValid()) {
      EXPECT_EQ(background.color(), rows[i].Background);
    } else {
      EXPECT_EQ(background.style(), Qt::NoBrush);
    }
  }
  // The stream list changes: the view follows on the GUI thread.
  Stream(3)->SetDescription("Remote studio");
  // Settle() comes first so that the change has gone through the instance before the event rounds
  // below bring the view up to date.
  Settle();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(view.topLevelItem(3)->text(0), "Remote studio (http://127.0.0.1:9/none)");

  TGUID opened{};
  // Stands in for the host that would open the control panel. It only records the requested page,
  // so no real panel is needed.
  window.OnRunControlPanel = [&](TBaseToolWindowForm*, const TGUID& iPage) { opened = iPage; };
  // The signal is emitted directly instead of simulating mouse clicks. A direct connection runs
  // its slots before emit returns, so the result can be checked on the next line.
  emit view.itemDoubleClicked(view.topLevelItem(0), 0);
  EXPECT_EQ(opened, IStreamMonitorConfigPage::IID);
}

// Takes the dialog from the adapter registered for the stream, checks what it loaded, then edits
// the fields and confirms. The stream itself is read only after OkClicked().
TEST_F(StreamMonitorWindowTest, StreamDialogEditsTheStreamAndIgnoresLettersInItsNumbers) {
  IMonitoredStreamPtr stream = Stream(2);
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), stream);
  ASSERT_NE(adapter, nullptr);
  // The form is created without a parent, so the unique_ptr is its only owner here.
  std::unique_ptr<TBaseConfigForm> dialog(adapter->CreateConfigForm(nullptr, Instance(), stream, nullptr));
  // A cast to a reference throws std::bad_cast if the adapter delivers another kind of form, which
  // fails the test at once.
  auto& form = dynamic_cast<TMonitoredStreamConfigForm&>(*dialog);
  EXPECT_EQ(form.windowTitle(), "Configure Stream");
  EXPECT_EQ(form.URL()->text(), "sine:800");
  EXPECT_EQ(form.Priority()->value(), 2);
  EXPECT_EQ(form.CheckInterval()->value(), 5);
  // With the whole text selected, an accepted letter would replace the 2. The value staying 2
  // therefore shows that the key was refused.
  form.Priority()->selectAll();
  QTest::keyClicks(form.Priority(), "x");
  // Makes the spin box parse its current text now, so that the value read next reflects what was
  // typed.
  form.Priority()->interpretText();
  EXPECT_EQ(form.Priority()->value(), 2);
  form.Priority()->setValue(4);
  form.CheckInterval()->setValue(90);  // the box holds 1 to 60
  form.Description()->setText("Night backup");
  // Called directly, as the dialog is never shown modally. 90 was clamped to 60 by the spin box,
  // so 60 is what reaches the stream.
  form.OkClicked();
  EXPECT_EQ(stream->GetPriority(), 4);
  EXPECT_EQ(stream->GetCheckInterval(), 60);
  EXPECT_EQ(stream->GetDescription(), "Night backup");
}

TEST_F(StreamMonitorWindowTest, ConfigurationPageShowsStreamsAndActionsAndSavesTheStreams) {
  TStreamMonitorConfigPageForm page(nullptr, Instance(), true);
  EXPECT_EQ(page.Actions()->count(), 1);
  // Switches to the second kind of action. Its list also holds one entry, since the fixture writes
  // one probe action to each file.
  page.ActionKinds()->setCurrentIndex(1);
  EXPECT_EQ(page.Actions()->count(), 1);
  EXPECT_EQ(page.ActionKinds()->tabText(0), "When on air");
  Stream(0)->SetPriority(7);
  page.ApplySettings();
  // Deletes the files the fixture wrote, so that the text found at the end can only come from
  // SaveSettings().
  for (const char* key : {"OnAir", "OffAir"})
    std::filesystem::remove(fRoot / "config" / (std::string("StreamMonitor") + key + "Actions.ska"));
  page.SaveSettings();
  auto config = Instance().GetConfig();
  EXPECT_EQ(config->ReadString("StreamMonitor", "Stream0", "Priority", ""), "7");
  EXPECT_EQ(config->ReadString("StreamMonitor", "Stream4", "URL", ""), "sine:500");
  // The fallback "none" comes back because no sixth stream was saved. Stream 4 being present shows
  // that disabled streams are saved too.
  EXPECT_EQ(config->ReadString("StreamMonitor", "Stream5", "URL", "none"), "none");
  // The action lists are written back to their files, where the next start reads them.
  for (const char* key : {"OnAir", "OffAir"}) {
    const auto file = fRoot / "config" / (std::string("StreamMonitor") + key + "Actions.ska");
    std::ifstream in(file);
    // Reads the whole file. If it was not written, the text is empty and the check below fails
    // with the file's path.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("StreamMonitorProbe"), std::string::npos) << file << text;
  }
}

}  // namespace
}  // namespace skarvel::test
