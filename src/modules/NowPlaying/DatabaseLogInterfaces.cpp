/*
 * Delivers a now-playing event through a database or a mail server. For SQL, the template is first
 * split into statement text with named parameters and a parallel list of values, then a connection
 * is opened, the values are bound by name and the statement is executed. The e-mail output expands
 * its subject and body as plain text and passes them on with the recipient. The connection is
 * created for the event at hand and held in a local pointer, so no connection state carries over
 * to the next event.
 */
#include "modules/NowPlaying/DatabaseLogInterfaces.h"

#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Mail/ConfiguredEmail.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Sql/SimpleSQL.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

namespace {

bool DatabaseLogIsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The length of the UTF-8 sequence that starts with iLead.
size_t DatabaseLogSequenceLength(unsigned char iLead) {
  if (iLead >= 0xF0) return 4;
  if (iLead >= 0xE0) return 3;
  if (iLead >= 0xC0) return 2;
  return 1;
}

}  // namespace

// With two items in the event, "VALUES (%a, %+b{x})" becomes "VALUES (:p1, :p2)": code "a" is
// expanded for item 0, code "b" with argument "x" for item 1. Quotes in the template are copied
// like other text, so a placeholder must stand unquoted, or SQL would read ":p1" as a literal.
TBoundLogStatement TDatabaseLogInterface::BindStatement(const std::string& iStatement,
                                                        const TInternalLoggingEvent& iEvent) {
  TExpandVariablesContext context = TExpandVariablesContext::FromLoggingEvent(iEvent.Event);
  TBoundLogStatement result;
  const int itemCount = iEvent.Items ? iEvent.Items->GetCount() : 0;
  size_t i = 0;
  while (i < iStatement.size()) {
    // A placeholder: "%", "+" signs, one character that is no blank, an
    // optional argument in braces on the same line.
    if (iStatement[i] != '%') {
      result.SQL += iStatement[i++];
      continue;
    }
    size_t pos = i + 1;
    while (pos < iStatement.size() && iStatement[pos] == '+') ++pos;
    // A "%" at the end or before a blank is plain text, as in "5 % 2". Just the "%" is copied
    // here; "+" signs after it follow in later passes.
    if (pos >= iStatement.size() || DatabaseLogIsBlank(iStatement[pos])) {
      result.SQL += iStatement[i++];
      continue;
    }
    const int plus = static_cast<int>(pos - i - 1);
    // The code is one whole UTF-8 character. At the end of the text substr may return fewer bytes,
    // so pos advances by the size actually taken.
    const size_t codeLength = DatabaseLogSequenceLength(static_cast<unsigned char>(iStatement[pos]));
    const std::string code = iStatement.substr(pos, codeLength);
    pos += code.size();
    std::string argument;
    if (pos < iStatement.size() && iStatement[pos] == '{') {
      const size_t close = iStatement.find('}', pos + 1);
      const size_t lineEnd = iStatement.find_first_of("\r\n", pos + 1);
      // Without a "}" on the same line the argument stays empty and the "{" is copied as ordinary
      // text.
      if (close != std::string::npos && (lineEnd == std::string::npos || close < lineEnd)) {
        argument = iStatement.substr(pos + 1, close - pos - 1);
        pos = close + 1;
      }
    }
    IPlaylistItemPtr item;
    // The number of "+" signs is the item's index. Past the end of the list the item stays null
    // and the event's own timestamp is the start time.
    if (iEvent.Items && plus < itemCount) {
      item = iEvent.Items->GetItem(plus);
      // The current item's start is now minus the time played, turned from seconds into days: 43.2
      // seconds are 0.0005.
      if (plus == 0)
        context.StartTime = Instance().FakeNow() - iEvent.Event.ActualDuration / 86400.0;
      else
        context.StartTime = iEvent.Items->GetMetadata(plus)->GetStartTime(sttExpected);
    } else {
      context.StartTime = iEvent.Event.CurrentTimestamp;
    }
    result.Values.push_back(ExpandVariable(Instance(), context, item, code, argument));
    // Numbered after the push, so names start at ":p1"; a repeated placeholder gets a parameter of
    // its own.
    result.SQL += ":p" + std::to_string(result.Values.size());
    i = pos;
  }
  return result;
}

void TDatabaseLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  const TBoundLogStatement statement = BindStatement(fStatement, iEvent);
  if (Instance().GetOptions().Contains(goDebugMode))
    if (auto log = Instance().GetSystemLog()) log->Log(lcInfo, "Database log: url=" + MaskSQLPassword(fURL));
  ISQLConnectionPtr connection = CreateSQLConnection(fURL);
  ISQLPreparedStatementPtr prepared = connection->PrepareStatement(statement.SQL);
  for (size_t i = 0; i < statement.Values.size(); ++i)
    prepared->SetStringByName("p" + std::to_string(i + 1), statement.Values[i]);
  prepared->ExecuteUpdatePrepared();
}

// Without a "Statement" the text of "StopStatement" is used, and the scope is then narrowed to
// stop events. The base call comes first because the check needs the loaded field.
void TDatabaseLogInterface::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseLogInterface::DoSetConfig(iValues);
  if (!ReadField(fStatement).empty()) return;
  WriteField(fStatement, iValues->ReadString("StopStatement", ""));
  if (!ReadField(fStatement).empty()) SetScope(TLoggingScopeOptions{lsoOnStop});
}

void TEmailLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  // The recipient is passed as configured; placeholders are expanded in the subject and body
  // alone.
  SendConfiguredEmail(Instance(), fRecipient, ExpandEventVariables(fSubject, iEvent),
                      ExpandEventVariables(fBody, iEvent));
}

}  // namespace skarvel
