/*
 * Carries a line both ways between the TCP connection and the observers. An incoming line is
 * announced raw, split, parsed, announced again as a command and then given to the subclass hook;
 * an outgoing one is formatted, announced and written. The VX remote builds its session on that
 * hook: connecting sends the login, the acknowledgement of the login selects the studio, and line
 * events go out as messages. The network threads take user, password and studio from a snapshot
 * made at turn-on.
 */
#include "modules/LWCP/LWCPRemote.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

bool LWCPBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

void LogLWCP(IInstanceData& iInstance, TLogCategory iCategory, const std::string& iText) {
  // Without a system log the text is dropped.
  if (ISystemLogPtr log = iInstance.GetSystemLog()) log->Log(iCategory, iText);
}

}  // namespace

// On false the output strings may already be partly filled. "ack cc" fails for lack of a blank
// after the object, while "ack cc " succeeds with empty properties; a line that starts with a
// blank fails at once.
bool SplitLWCPLine(const std::string& iLine, std::string& oCommand, std::string& oObject, std::string& oProperties) {
  size_t i = 0;
  const auto word = [&](std::string& oWord) {
    const size_t start = i;
    while (i < iLine.size() && !LWCPBlank(iLine[i])) ++i;
    oWord = iLine.substr(start, i - start);
    return i > start;
  };
  const auto blanks = [&] {
    const size_t start = i;
    while (i < iLine.size() && LWCPBlank(iLine[i])) ++i;
    return i > start;
  };
  if (!word(oCommand) || !blanks() || !word(oObject) || !blanks()) return false;
  oProperties = iLine.substr(i);
  // the rest is one line: no line breaks inside it
  return oProperties.find_first_of("\r\n") == std::string::npos;
}

// ---------------------------------------------------------------- TBaseLWCPRemote

void TBaseLWCPRemote::SendCommand(const std::string& iCommand, const std::string& iObject, const std::string& iProperties) {
  const std::string line = iCommand + " " + iObject + (iProperties.empty() ? "" : " " + iProperties);
  // Observers hear of the line before the write, so they have seen it even if the write then
  // raises.
  NotifyObserversData(MSG_LWCP_SEND, MakeVariantArray({line}));
  WriteLine(line);
}

void TBaseLWCPRemote::SendString(const std::string& iBytes) {
  // Held for the whole base call; otherwise bytes of two lines sent from different threads could
  // mix.
  std::lock_guard<std::mutex> guard(fSendMutex);
  TBaseAsyncSimpleTCPClientRemote::SendString(iBytes);
}

void TBaseLWCPRemote::DoDataAvailable() { LineReceived(Connection().ReadLn()); }

void TBaseLWCPRemote::LineReceived(const std::string& iLine) {
  if (iLine.empty()) return;
  // Announced before any check, so that a line which fails to split or parse still reaches the
  // observers.
  NotifyObserversData(MSG_LWCP_RECEIVE, MakeVariantArray({iLine}));
  std::string command, object, text;
  if (!SplitLWCPLine(iLine, command, object, text)) {
    LogLWCP(Instance(), lcWarning, "LWCP: Unexpected input: " + iLine);
    return;
  }
  std::vector<TLWCPProperty> properties;
  // A bad line costs only itself: the error is logged, and neither the command message nor the
  // hook follows.
  try {
    properties = ParseLWCPProperties(text);
  } catch (const std::exception& e) {
    LogLWCP(Instance(), lcWarning, std::string("LWCP: Parse error: ") + e.what());
    return;
  }
  const IPersistentObjectPtr values = LWCPPropertiesToPersistent(properties);
  NotifyObserversData(MSG_LWCP_COMMAND, MakeVariantArray({command, object}), values);
  DoCommandReceived(command, object, properties, values);
}

// ---------------------------------------------------------------- TVXLWCPRemote

void TVXLWCPRemote::DescribeClass(TClassDescription& d) {
  d.ClassID("VXLWCP").Category("Livewire").Description("Telos VX LWCP");
  TFieldDeclarer<TVXLWCPRemote> f(d);
  DeclarePort(f, 20518);
  f.String("User", &TVXLWCPRemote::fUser).Change(0x1004);
  f.Password("Password", &TVXLWCPRemote::fPassword).Change(0x1004);
  f.String("Studio", &TVXLWCPRemote::fStudio).Change(0x1004);
}

void TVXLWCPRemote::DoTurnOn() {
  // The snapshot must be in place before the base turns on, since DoConnected reads it for the
  // login. Fields changed later reach the threads at the next turn-on.
  fSettings.Set({fUser, fPassword, fStudio});
  TBaseLWCPRemote::DoTurnOn();
}

std::string TVXLWCPRemote::LineObject(int iLine) {
  return iLine == 0 ? "studio.line" : "studio.line#" + std::to_string(iLine);
}

void TVXLWCPRemote::SelectStudio(const std::string& iValue) {
  int32_t id = 0;
  // The digit test keeps "-3" a name, and digits too large for 32 bits also go out as a name.
  // "007" is sent as id=7, an empty value as name="".
  if (!iValue.empty() && iValue.find_first_not_of("0123456789") == std::string::npos && TryStrToInt32(iValue, id))
    SendCommand("select", "studio", "id=" + std::to_string(id));
  else
    SendCommand("select", "studio", "name=" + LWCPQuote(iValue));
}

void TVXLWCPRemote::CallNumber(int iLine, const std::string& iNumber) {
  SendCommand("call", LineObject(iLine), "number=" + LWCPQuote(iNumber));
}

void TVXLWCPRemote::DropCall(int iLine) { SendCommand("drop", LineObject(iLine), ""); }

void TVXLWCPRemote::TakeCall(int iLine) { SendCommand("take", LineObject(iLine), ""); }

void TVXLWCPRemote::HoldCall(int iLine, bool iReady) {
  // TRUE and FALSE go out unquoted, as names in the protocol's sense.
  SendCommand("hold", LineObject(iLine), std::string("ready=") + (iReady ? "TRUE" : "FALSE"));
}

void TVXLWCPRemote::DoConnected() {
  TBaseLWCPRemote::DoConnected();
  const std::shared_ptr<const TVXSettings> settings = fSettings.Get();
  // The studio isn't selected here but only once the login is acknowledged.
  SendCommand("login", "cc", "user=" + LWCPQuote(settings->User) + ", password=" + LWCPQuote(settings->Password));
}

void TVXLWCPRemote::DoCommandReceived(const std::string& iCommand, const std::string& iObject,
                                      const std::vector<TLWCPProperty>&, const IPersistentObjectPtr& iValues) {
  const std::string description = GetObjectClassDescription();
  // Checked first, so a refusal of any command, the login included, is logged with the peer's own
  // message and doesn't reach the login branch.
  if (iCommand == "ack" && iValues->FindString("$status", "") == "ERR") {
    LogLWCP(Instance(), lcError, description + ": " + iValues->FindString("$msg", ""));
  } else if (iCommand == "ack" && iObject == "cc") {
    if (iValues->FindString("logged", "") == "TRUE") {
      LogLWCP(Instance(), lcInfo, description + ": logged in");
      SelectStudio(fSettings.Get()->Studio);
    } else {
      LogLWCP(Instance(), lcError, description + ": login failed");
    }
  } else if (iCommand == "event" && iObject.rfind("studio.line", 0) == 0) {
    const std::string rest = iObject.substr(11);
    int32_t line = 0;
    if (!rest.empty()) {
      const std::string digits = rest.substr(1);
      if (rest[0] != '#' || digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
          !TryStrToInt32(digits, line))
        return;
    }
    // A property missing from the event becomes 0 or an empty text, so the message has the same
    // eleven values in the same positions for every event.
    const auto integer = [&](const char* iName) { return static_cast<int32_t>(iValues->FindInteger(iName, 0)); };
    const auto text = [&](const char* iName) { return iValues->FindString(iName, ""); };
    NotifyObserversData(MSG_VX_LINEEVENT,
                        MakeVariantArray({line, integer("hybrid"), text("comment"), text("state"), text("callstate"),
                                          integer("time"), integer("cause"), text("busy") == "TRUE", text("remote"),
                                          text("caller_id"), text("direction")}));
  }
}

}  // namespace skarvel
