/*
 * Runs the stream monitor module in a test instance and gives tests short ways to look at the
 * results. Configure() writes the stream settings and two action files, SetUp() then routes the
 * output and fetches the module, and the helpers read states, log lines and the REST answer. Both
 * action files name a probe action that appends its name to one static list, which is how tests
 * see which list ran and in what order. Derived fixtures choose the streams and the run mode by
 * overriding StreamSettings() and RunMode().
 */
#pragma once
// The stream monitor in a playout instance on the virtual clock, its output
// "StreamMonitor" routed to the recorded output "TEST:AIR".
#include "Instance/core/CoreModule.h"
#include "Instance/core/MainWindow.h"
#include "PlayoutTestSupport.h"
#include "Playlist/Actions.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Playout/PlayoutModule.h"
#include "modules/StreamMonitor/StreamMonitor.h"
#include "modules/StreamMonitor/StreamMonitorRESTPlugin.h"

namespace skarvel::test {

// Counts its runs by name: the action lists' files name it.
class TStreamMonitorProbeAction : public TBaseAction {
  SKARVEL_CLASS(TStreamMonitorProbeAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("StreamMonitorProbe").Description("Probe").Category("Test");
    TFieldDeclarer<TStreamMonitorProbeAction> f(d);
    f.String("Name", &TStreamMonitorProbeAction::fName);
  }
  using TBaseAction::TBaseAction;
  // Both arguments are ignored; only the configured name is recorded, so "on air" and "off air"
  // tell the two lists apart.
  void DoExecute(int, int) override {
    std::lock_guard<std::mutex> guard(Mutex());
    Runs().push_back(ReadField(fName));
  }
  // A function-local static is initialised once, even if several threads call this first at the
  // same moment.
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Shared by all tests in the process, hence the clearing in Configure(). Hold Mutex() while
  // using the reference.
  static std::vector<std::string>& Runs() {
    static std::vector<std::string> runs;
    return runs;
  }

private:
  std::string fName;
};

class TStreamMonitorProbeModule : public TModule {
  SKARVEL_CLASS(TStreamMonitorProbeModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("StreamMonitorProbes"); }
  // Offers the probe as an IAction, so that Class="StreamMonitorProbe" in an action file can be
  // resolved to it.
  static void DescribeModule(TModuleDescription& d) {
    d.HiddenModule().ProvidesClass<TStreamMonitorProbeAction>(IAction::IID, 0);
  }
  using TModule::TModule;
};

class StreamMonitorFixture : public PlayoutFixture {
protected:
  TModuleClassListScope fStreamMonitorModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                               MakeModuleClass<TPlayoutModule>(),
                                               MakeModuleClass<TStreamMonitorModule>(),
                                               MakeModuleClass<TStreamMonitorProbeModule>()}};
  // Set in SetUp() and released in TearDown(); Stream() and States() need it in between.
  IStreamMonitorModulePtr fModule;

  // The "StreamMonitor" configuration the test starts with.
  virtual std::string StreamSettings() { return ""; }
  virtual TInstanceRunMode RunMode() { return rmPlayout; }

  // Overrides must call this first and then change the files, because it writes all of them anew.
  void Configure() override {
    PlayoutFixture::Configure();
    fRunMode = RunMode();
    WriteConfig("StreamMonitor", StreamSettings());
    WriteActions("OnAir", "on air");
    WriteActions("OffAir", "off air");
    std::lock_guard<std::mutex> guard(TStreamMonitorProbeAction::Mutex());
    TStreamMonitorProbeAction::Runs().clear();
  }
  // WriteActions("OnAir", "on air") writes StreamMonitorOnAirActions.ska with a single probe
  // action. The temporary stream replaces an existing file and closes it at the end of the
  // statement.
  void WriteActions(const std::string& iKey, const std::string& iName) {
    std::ofstream(fRoot / "config" / ("StreamMonitor" + iKey + "Actions.ska"))
        << "<ActionList><Action Class=\"StreamMonitorProbe\"><Name>" << iName << "</Name></Action></ActionList>";
  }
  // The action lists that ran, in order.
  std::vector<std::string> ActionRuns() {
    // Settles before taking the lock: an action still waiting to record its run could not finish
    // if the lock were held meanwhile.
    Settle();
    std::lock_guard<std::mutex> guard(TStreamMonitorProbeAction::Mutex());
    return TStreamMonitorProbeAction::Runs();
  }
  void SetUp() override {
    PlayoutFixture::SetUp();
    Instance().GetPlaybackRouting()->SetSingleAssignment(STREAMMONITOR_ROUTING_NODE, "TEST:AIR");
    fModule = std::dynamic_pointer_cast<IStreamMonitorModule>(
        Instance().GetModules()->Find(IStreamMonitorModule::IID, true));
    // The routing was set just above, so the instance settles once more before the test body looks
    // at states or sound.
    Settle();
  }
  void TearDown() override {
    // The test's own reference goes first, so that it does not outlive the instance.
    fModule.reset();
    PlayoutFixture::TearDown();
  }

  IMonitoredStreamPtr Stream(int iIndex) { return fModule->GetStreams()->GetItem(iIndex); }
  std::vector<TMonitoredStreamState> States() {
    std::vector<TMonitoredStreamState> result;
    auto streams = fModule->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) result.push_back(streams->GetItem(i)->GetState());
    return result;
  }
  // The lines of the system log that start with iPrefix.
  std::vector<std::string> Lines(const std::string& iPrefix) {
    Settle();
    std::vector<std::string> result;
    // Info lines come before warnings whatever their times, so the order holds only within one
    // category.
    for (TLogCategory category : {lcInfo, lcWarning})
      for (const auto& line : LogLines(category))
        if (line.rfind(iPrefix, 0) == 0) result.push_back(line);
    return result;
  }
  // The answer of the module's REST plug-in, made as the REST remote makes it: from the factory.
  std::string Summary(const std::string& iMethod = "GET", const std::string& iDocument = "/streammonitor/summary") {
    IRESTPluginPtr plugin;
    for (const auto& c : Instance().GetFactory().GetClasses(IRESTPlugin::IID))
      if (c->GetClassID() == "StreamMonitor") plugin = std::dynamic_pointer_cast<IRESTPlugin>(c->CreateInstance(Instance()));
    // Distinct texts separate a plug-in that is not registered from one that leaves the request
    // alone, where answer stays null.
    if (!plugin) return "<no plug-in>";
    TRESTRequest request{iMethod, iDocument, Instance().GetFactory().CreateStrings(), nullptr};
    IPersistentStoragePtr answer;
    plugin->HandleRequest(request, answer);
    return answer ? answer->AsJSon(false, false) : std::string("<no answer>");
  }
};

}  // namespace skarvel::test
