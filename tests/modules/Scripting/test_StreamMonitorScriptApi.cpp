// The stream monitor's script half: StreamMonitor gives scripts the live
// module, its streams with their real state, and its action lists.
#include <gtest/gtest.h>

#include "ScriptApiTestSupport.h"
#include "modules/StreamMonitor/StreamMonitor.h"

namespace skarvel::test {
namespace {

// Compares the stream monitor as a script sees it with the same module read from C++. The section
// builder writes the configuration of four streams, and the fixture sets the run mode, assigns an
// output and looks up the live module. A listing script and the fixture's Expected produce the
// same text by two routes, so a change to the format of one needs the same change in the other.
std::string StreamMonitorScriptSection(int iIndex, const std::string& iURL, const std::string& iDescription,
                                       int iPriority, bool iEnabled) {
  return "[Stream" + std::to_string(iIndex) + "]\nType=Stream\nURL=" + iURL + "\nDescription=" + iDescription +
         "\nPriority=" + std::to_string(iPriority) + "\nEnabled=" + (iEnabled ? "on" : "off") + "\n";
}

// A test signal on air, a worse one waiting, one switched off and one nobody answers.
class StreamMonitorScriptTest : public ScriptApiFixture {
protected:
  TModuleClassListScope fStreamModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                        MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                        MakeModuleClass<TScriptingModule>(), MakeModuleClass<TStreamMonitorModule>()}};
  IStreamMonitorModulePtr fModule;

  void Configure() override {
    ScriptApiFixture::Configure();
    fRunMode = rmPlayout;
    // The sections are numbered from 0 and match the list positions that the tests use. The
    // switched-off stream shares priority 1 with the one on air, so it is the Enabled setting that
    // keeps it out.
    WriteConfig("StreamMonitor", StreamMonitorScriptSection(0, "sine:400", "Studio A", 1, true) +
                                     StreamMonitorScriptSection(1, "sine:800", "Backup", 2, true) +
                                     StreamMonitorScriptSection(2, "sine:600", "", 1, false) +
                                     StreamMonitorScriptSection(3, "http://127.0.0.1:9/none", "Gone", 3, true));
  }
  void SetUp() override {
    ScriptApiFixture::SetUp();
    // The routing belongs to the instance, so it can be assigned only after the base SetUp.
    Instance().GetPlaybackRouting()->SetSingleAssignment(STREAMMONITOR_ROUTING_NODE, "TEST:AIR");
    fModule = std::dynamic_pointer_cast<IStreamMonitorModule>(Instance().GetModules()->Find(IStreamMonitorModule::IID, true));
    Settle();
  }
  void TearDown() override {
    // Dropped first, so that the fixture holds no reference to the module while the base class
    // shuts down.
    fModule.reset();
    ScriptApiFixture::TearDown();
  }
  // What the script below prints for the module as it is now.
  std::string Expected() {
    // Reads the module at the moment of the call, so tests call it after the script has run and
    // the two texts describe the same settings.
    std::string text;
    auto streams = fModule->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      auto stream = streams->GetItem(i);
      // Gives lines such as "sine:400 [Studio A] 1 5 on air": URL, description, priority, check
      // interval and state.
      text += stream->GetURL() + " [" + stream->GetDescription() + "] " + std::to_string(stream->GetPriority()) + " " +
              std::to_string(stream->GetCheckInterval()) + " " + TEnum<TMonitoredStreamState>::ToCaption(stream->GetState()) +
              "\n";
    }
    // The closing "StreamMonitor 1" is written out here, while the script prints its constants
    // ccStreamMonitor and cdMSState, so their values are checked too.
    return text + std::to_string(fModule->GetActionList(smalOnAir)->GetCount()) + " " +
           std::to_string(fModule->GetActionList(smalOffAir)->GetCount()) + " StreamMonitor 1\n";
  }
};

// StateName spells the states out in the script, and its words have to equal the captions that
// Expected takes from TEnum. The loop ends at GetCount - 1, so an empty list would print just the
// last line.
const char* const kStreamMonitorListing =
    "function StateName(iState: TMonitoredStreamState): string;\n"
    "begin\n"
    "  case iState of\n"
    "    mssDisabled: Result := 'disabled';\n"
    "    mssOffline: Result := 'offline';\n"
    "    mssAvailable: Result := 'available';\n"
    "    mssOnAir: Result := 'on air';\n"
    "  end;\n"
    "end;\n"
    "var Monitor: IStreamMonitorModule; Stream: IMonitoredStream; I: integer;\n"
    "begin\n"
    "  Monitor := StreamMonitor;\n"
    "  for I := 0 to Monitor.GetStreams.GetCount - 1 do begin\n"
    "    Stream := Monitor.GetStreams.GetItem(I);\n"
    "    Print(Stream.GetURL + ' [' + Stream.GetDescription + '] ' + IntToStr(Stream.GetPriority) + ' ' +\n"
    "          IntToStr(Stream.GetCheckInterval) + ' ' + StateName(Stream.GetState));\n"
    "  end;\n"
    "  Print(IntToStr(Monitor.GetActionList(smalOnAir).GetCount) + ' ' +\n"
    "        IntToStr(Monitor.GetActionList(smalOffAir).GetCount) + ' ' + ccStreamMonitor + ' ' + IntToStr(cdMSState));\n"
    "end.";

}  // namespace

TEST_F(StreamMonitorScriptTest, AScriptReadsTheMonitorsStreamsInTheirRealState) {
  // An assertion, since the lines below index the list up to 3.
  ASSERT_EQ(fModule->GetStreams()->GetCount(), 4);
  EXPECT_EQ(fModule->GetStreams()->GetItem(0)->GetState(), mssOnAir);
  EXPECT_EQ(fModule->GetStreams()->GetItem(1)->GetState(), mssAvailable);
  EXPECT_EQ(fModule->GetStreams()->GetItem(2)->GetState(), mssDisabled);
  EXPECT_EQ(fModule->GetStreams()->GetItem(3)->GetState(), mssOffline);
  const std::string printed = Run(kStreamMonitorListing);
  EXPECT_EQ(printed, Expected());
  // Fixed text guards against both routes being wrong in the same way. The 5 is the check
  // interval, which the configuration does not set, so it is the default.
  EXPECT_NE(printed.find("sine:400 [Studio A] 1 5 on air\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("http://127.0.0.1:9/none [Gone] 3 5 offline\n"), std::string::npos) << printed;
}

TEST_F(StreamMonitorScriptTest, AScriptChangesAStreamsSettingsOnTheLiveModule) {
  Run("var Stream: IMonitoredStream;\n"
      "begin\n"
      "  Stream := StreamMonitor.GetStreams.GetItem(1);\n"
      "  Stream.SetDescription('Backup line');\n"
      "  Stream.SetCheckInterval(12);\n"
      "end.");
  Settle();
  // Read through the C++ interface: the script's changes must have reached the module's own stream
  // and not a copy of it.
  auto stream = fModule->GetStreams()->GetItem(1);
  EXPECT_EQ(stream->GetDescription(), "Backup line");
  EXPECT_EQ(stream->GetCheckInterval(), 12);
  EXPECT_EQ(Run(kStreamMonitorListing), Expected());
}

}  // namespace skarvel::test
