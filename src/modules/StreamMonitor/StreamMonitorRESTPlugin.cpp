/*
 * Answers the REST summary request with the settings and state of the monitored streams. The
 * constructor looks up the stream monitor module once, keeps it in fModule and registers the
 * endpoint. Each request then has Summary() walk the module's stream list and build a fresh object
 * around one array, "Streams".
 */
#include "modules/StreamMonitor/StreamMonitorRESTPlugin.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "modules/StreamMonitor/StreamMonitor.h"

namespace skarvel {

TStreamMonitorRESTPlugin::TStreamMonitorRESTPlugin(IInstanceData& iInstance) : TBaseRESTPlugin(iInstance) {
  IModuleListPtr modules = iInstance.GetModules();
  if (!modules) throw Exception("Module not found");
  // A missing module fails construction here, so Summary() can use fModule without a null check.
  fModule = std::dynamic_pointer_cast<IStreamMonitorModule>(modules->Find(IStreamMonitorModule::IID, true));
  if (!fModule) throw Exception("Module not found");
  AddEndpoint("GET", "/streammonitor/summary", "Returns the status of the StreamMonitor and all streams",
              [this](const TRESTRequest&, const IStringsPtr&) { return Summary(); });
}

IPersistentStoragePtr TStreamMonitorRESTPlugin::Summary() {
  IPersistentArrayPtr streams = CreatePersistentArray();
  IMonitoredStreamListPtr list = fModule->GetStreams();
  // Read locks only: a stream that is connecting holds none while it waits.
  TReadScope read(*list);
  // The list stays read-locked for the whole loop, so the count and the indexes refer to the same
  // contents.
  for (int i = 0; i < list->GetCount(); ++i) {
    IMonitoredStreamPtr stream = list->GetItem(i);
    // One scope around all the getters keeps an entry's state and settings from the same moment.
    TReadScope streamRead(*stream);
    IPersistentObjectPtr entry = CreatePersistentObject();
    entry->SetString("URL", stream->GetURL());
    entry->SetString("Description", stream->GetDescription());
    entry->SetBoolean("Enabled", stream->GetEnabled());
    entry->SetNumber("Priority", stream->GetPriority());
    entry->SetNumber("CheckInterval", stream->GetCheckInterval());
    entry->SetString("State", TEnum<TMonitoredStreamState>::ToKey(stream->GetState()));
    streams->Add(entry);
  }
  IPersistentObjectPtr result = CreatePersistentObject();
  result->SetArray("Streams", streams);
  return result;
}

}  // namespace skarvel
