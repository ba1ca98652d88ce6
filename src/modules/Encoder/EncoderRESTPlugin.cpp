/*
 * Answers REST requests about the encoder by registering one handler per path in the constructor.
 * The handlers capture this and fetch the encoder through Encoder() and a single connection
 * through Connection(), so the checks for a missing encoder and a bad number sit in these two
 * places. Both report by an exception, which leaves the handler without a result. Apart from the
 * stream title, the endpoints only read.
 */
#include "modules/Encoder/EncoderRESTPlugin.h"

#include <cmath>

#include "Classes/core/Exceptions.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

namespace {

// Name, enabled, connected and listeners, read in one bracket of the connection.
IPersistentObjectPtr EncoderConnectionSummary(IEncoderConnection& iConnection, int& oListeners) {
  TReadScope read(iConnection);
  IPersistentObjectPtr summary = CreatePersistentObject();
  // Handed back as well as written, so the caller's total adds up the very numbers the summary
  // shows.
  oListeners = iConnection.GetListeners();
  summary->SetString("Name", iConnection.GetCaption());
  summary->SetBoolean("Enabled", iConnection.GetEnabled());
  summary->SetBoolean("Connected", iConnection.GetState() == ecsConnected);
  summary->SetNumber("Listeners", oListeners);
  return summary;
}

}  // namespace

// The encoder is looked up once and may be null in a run mode without audio. The plug-in is still
// built and its endpoints registered; the requests then fail in Encoder().
TEncoderRESTPlugin::TEncoderRESTPlugin(IInstanceData& iInstance)
    : TBaseRESTPlugin(iInstance), fEncoder(GetEncoderModule(iInstance)->GetEncoder()) {
  AddEndpoint("GET", "/encoder/summary", "Returns the status of the encoder and all connections",
              [this](const TRESTRequest&, const IStringsPtr&) -> IPersistentStoragePtr {
                IBassStreamingEncoderPtr encoder = Encoder();
                // The connection list shares the encoder's lock, so this bracket keeps the count
                // and the items in step during the loop and makes the states and listener figures
                // belong together.
                TReadScope read(*encoder);
                IPersistentArrayPtr connections = CreatePersistentArray();
                IEncoderConnectionListPtr list = encoder->GetConnections();
                int total = 0;
                for (int i = 0; i < list->GetCount(); ++i) {
                  int listeners = 0;
                  connections->Add(EncoderConnectionSummary(*list->GetItem(i), listeners));
                  total += listeners;
                }
                IPersistentObjectPtr result = CreatePersistentObject();
                result->SetArray("Connections", connections);
                result->SetBoolean("Connected", encoder->GetState() == esConnected);
                // Sum of the figures listed above, not a second query: connections with 3 and 4
                // listeners give 7.
                result->SetNumber("Listeners", total);
                return result;
              });
  AddEndpoint("GET", "/encoder/connected", "Returns the connection state of the encoder (true or false)",
              [this](const TRESTRequest&, const IStringsPtr&) -> IPersistentStoragePtr {
                return CreatePersistentBoolean(Encoder()->GetState() == esConnected);
              });
  AddEndpoint("GET", "/encoder/listeners", "Returns the total number of current listeners",
              [this](const TRESTRequest&, const IStringsPtr&) -> IPersistentStoragePtr {
                return CreatePersistentNumber(Encoder()->GetListeners());
              });
  AddEndpoint("GET", "/encoder/silence",
              "Returns the number of sections that the audio level is below silence threshold",
              [this](const TRESTRequest&, const IStringsPtr&) -> IPersistentStoragePtr {
                // Cuts the fraction off: 12.9 is reported as 12.
                return CreatePersistentNumber(std::trunc(Encoder()->GetSilenceDuration()));
              });
  AddEndpoint("POST", "/encoder/streamtitle",
              "Updates the stream title on all encoder connections, pass new title as \"title\"",
              [this](const TRESTRequest& iRequest, const IStringsPtr&) -> IPersistentStoragePtr {
                // Without a parameter list the title is set to empty text and the request is not
                // refused. For "immediately" just the exact text "1" counts, so "true" does not.
                const std::string title = iRequest.Parameters ? iRequest.Parameters->GetValue("title") : "";
                const bool immediately = iRequest.Parameters && iRequest.Parameters->GetValue("immediately") == "1";
                Encoder()->GetConnections()->SetStreamTitle(title, immediately);
                return CreatePersistentString("ok");
              });
  // The digits caught by the pattern reach Connection as item 1; a sign or a letter does not
  // match, so no such text gets to std::stoi.
  AddEndpoint("GET", R"(/encoder/connection/(\d+)/summary)", "Returns the status of a particular encoder connection",
              [this](const TRESTRequest&, const IStringsPtr& iParameters) -> IPersistentStoragePtr {
                int listeners = 0;
                return EncoderConnectionSummary(*Connection(iParameters), listeners);
              });
  AddEndpoint("GET", R"(/encoder/connection/(\d+)/name)", "Returns the name/caption of a particular encoder connection",
              [this](const TRESTRequest&, const IStringsPtr& iParameters) -> IPersistentStoragePtr {
                return CreatePersistentString(Connection(iParameters)->GetCaption());
              });
  AddEndpoint("GET", R"(/encoder/connection/(\d+)/enabled)", "Returns whether a particular connection is enabled",
              [this](const TRESTRequest&, const IStringsPtr& iParameters) -> IPersistentStoragePtr {
                return CreatePersistentBoolean(Connection(iParameters)->GetEnabled());
              });
  AddEndpoint("GET", R"(/encoder/connection/(\d+)/connected)",
              "Returns whether a particular encoder connection has been established",
              [this](const TRESTRequest&, const IStringsPtr& iParameters) -> IPersistentStoragePtr {
                // Only ecsConnected gives true; each other state is reported as false.
                return CreatePersistentBoolean(Connection(iParameters)->GetState() == ecsConnected);
              });
  AddEndpoint("GET", R"(/encoder/connection/(\d+)/listeners)",
              "Returns the number of listeners on a particular encoder connection",
              [this](const TRESTRequest&, const IStringsPtr& iParameters) -> IPersistentStoragePtr {
                return CreatePersistentNumber(Connection(iParameters)->GetListeners());
              });
}

IBassStreamingEncoderPtr TEncoderRESTPlugin::Encoder() const {
  if (!fEncoder) throw EMessage("The streaming encoder does not run in this mode.");
  return fEncoder;
}

IEncoderConnectionPtr TEncoderRESTPlugin::Connection(const IStringsPtr& iParameters) const {
  // 0-based, unlike the 1-based numbers of the text commands; the list raises outside it.
  const std::string digits = iParameters->GetItem(1);
  // At most nine digits reach std::stoi, as 999999999 fits a 32-bit int while a longer number
  // could make it throw std::out_of_range. Longer text becomes -1, which the list refuses; leading
  // zeros count, so 0000000001 is refused too.
  const int index = digits.size() > 9 ? -1 : std::stoi(digits);
  return Encoder()->GetConnections()->GetItem(index);
}

}  // namespace skarvel
