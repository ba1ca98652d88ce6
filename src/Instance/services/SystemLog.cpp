/*
 * Keeps recent log entries in memory and passes them on to observers, a daily file, standard error
 * and further outputs. Log numbers and stores an entry under fEntriesMutex, notifies observers,
 * then under fQueueMutex asks the repeat filter whether the entry may join the queue. A writer
 * thread swaps that queue out and does the slow work without the lock, adding summaries of what
 * the filter held back. The writer runs from AfterClassConfig until StopWriter, and fAccepting
 * tells Log and Flush whether it is there. Format-string expansion and the grouping of messages
 * into kinds are the helpers at the top.
 */
#include "Instance/services/SystemLog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageRec.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/core/TimeValues.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Instance/services/HttpClient.h"

namespace skarvel {

namespace {

const char* const CONFIG_CATEGORY = "systemlog";
const char* const CONFIG_SECTION = "SystemLog";

// What "FileLogCategories" holds when the key is present but empty.
const TLogCategories EMPTY_TEXT_CATEGORIES{lcInfo, lcError, lcWarning, lcStatus, lcPlaylist};

// ---------------------------------------------------------------- the format-string dialect

bool IsIntegral(const TVariant& iValue) {
  return std::holds_alternative<uint8_t>(iValue) || std::holds_alternative<int16_t>(iValue) ||
         std::holds_alternative<int32_t>(iValue) || std::holds_alternative<uint32_t>(iValue) ||
         std::holds_alternative<int64_t>(iValue);
}

// A date counts as a float here, so "%d" refuses it while "%f" and "%g" take it.
bool IsFloat(const TVariant& iValue) {
  return std::holds_alternative<float>(iValue) || std::holds_alternative<double>(iValue) ||
         std::holds_alternative<TVariantDate>(iValue);
}

// Works from the right, so positions still to be visited do not shift: "-1234567.50" first becomes
// "-1234,567.50", then "-1,234,567.50". Counting from behind the sign keeps "-123" from becoming
// "-,123".
std::string WithThousands(const std::string& iFixed) {
  const size_t start = !iFixed.empty() && iFixed[0] == '-' ? 1 : 0;
  size_t end = iFixed.find('.');
  if (end == std::string::npos) end = iFixed.size();
  std::string result = iFixed;
  for (size_t at = end; at > start + 3; at -= 3) result.insert(at - 3, ",");
  return result;
}

// "%" [index ":"] ["-"] [width] ["." precision] type, and "%%".
bool TryFormatText(const std::string& iFormat, const std::vector<TVariant>& iArgs, std::string& oResult) {
  // The text is built aside, so oResult stays untouched when a later specifier fails.
  std::string result;
  size_t next = 0;
  for (size_t i = 0; i < iFormat.size(); ++i) {
    if (iFormat[i] != '%') {
      result += iFormat[i];
      continue;
    }
    if (++i >= iFormat.size()) return false;
    if (iFormat[i] == '%') {
      result += '%';
      continue;
    }
    // Reads digits from i onwards and leaves i behind them; false when there are none. The bound
    // of 100000 stops the value long before an int could overflow.
    auto number = [&](int& oValue) {
      bool any = false;
      oValue = 0;
      while (i < iFormat.size() && std::isdigit(static_cast<unsigned char>(iFormat[i]))) {
        oValue = oValue * 10 + (iFormat[i++] - '0');
        if (oValue > 100000) return false;
        any = true;
      }
      return any;
    };
    int width = -1, precision = -1, value = 0;
    bool left = false;
    // Whether a leading number is an index or a width shows only at the character after it.
    // "%1:5d" takes argument 1, counted from zero, with width 5, while "%5d" takes the next
    // argument. An index also moves the running position: in "%1:s %s" the second specifier takes
    // argument 2.
    if (number(value)) {
      if (i < iFormat.size() && iFormat[i] == ':') {
        next = static_cast<size_t>(value);
        ++i;
      } else {
        width = value;
      }
    }
    if (width < 0) {
      if (i < iFormat.size() && iFormat[i] == '-') {
        left = true;
        ++i;
      }
      if (number(value)) width = value;
    }
    // A point without digits means precision 0, not the default: "%.f" prints no decimals.
    if (i < iFormat.size() && iFormat[i] == '.') {
      ++i;
      if (!number(precision)) precision = 0;
    }
    // A specifier without its type letter, or one that runs past the arguments, fails the whole
    // text.
    if (i >= iFormat.size() || next >= iArgs.size()) return false;
    const TVariant& arg = iArgs[next++];
    // Type letters work in either case; hexadecimal digits come out in capitals for both "%x" and
    // "%X".
    const char type = LowerCaseASCII(iFormat[i]);
    char buffer[512];
    std::string text;
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        if (!IsIntegral(arg)) return false;
        const int64_t v = arg.AsInt64();
        if (type == 'x') std::snprintf(buffer, sizeof buffer, "%" PRIX64, static_cast<uint64_t>(v));
        else if (type == 'u') std::snprintf(buffer, sizeof buffer, "%" PRIu64, static_cast<uint64_t>(static_cast<uint32_t>(v)));
        else std::snprintf(buffer, sizeof buffer, "%" PRId64, v < 0 ? -v : v);
        text = buffer;
        // The number was printed without its sign so that the zeros land between sign and digits:
        // -42 with "%.5d" goes from "42" to "00042" to "-00042".
        if (precision > 0 && static_cast<int>(text.size()) < precision)
          text.insert(0, static_cast<size_t>(precision) - text.size(), '0');
        if (type == 'd' && v < 0) text.insert(0, "-");
        break;
      }
      case 'f':
      case 'n':
      case 'm':
      case 'e':
      case 'g': {
        if (!IsFloat(arg) && !IsIntegral(arg)) return false;
        const double v = arg.AsDouble();
        // For "e" the precision counts all significant digits, whereas C counts those after the
        // point, hence the minus one: "%.3e" of 1234.5 gives 1.23E+03. For the fixed notations the
        // limit of 18 decimals keeps even the largest double, with 309 digits before the point,
        // inside the buffer.
        if (type == 'e') std::snprintf(buffer, sizeof buffer, "%.*E", precision < 1 ? 14 : precision - 1, v);
        else if (type == 'g') std::snprintf(buffer, sizeof buffer, "%.*G", precision < 1 ? 15 : precision, v);
        else std::snprintf(buffer, sizeof buffer, "%.*f", precision < 0 ? 2 : std::min(precision, 18), v);
        text = buffer;
        if (type == 'n' || type == 'm') text = WithThousands(text);
        break;
      }
      case 's':
        if (arg.IsEmpty()) return false;
        text = arg.AsString();
        // The precision is a maximum length in bytes: "%.4s" of "Playlist" gives "Play".
        if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(static_cast<size_t>(precision));
        break;
      default:
        return false;
    }
    // The width only pads and never cuts: 42 gets four spaces in front with "%6d" and four behind
    // with "%-6d".
    if (width > 0 && static_cast<size_t>(width) > text.size()) {
      const std::string pad(static_cast<size_t>(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    result += text;
  }
  oResult = std::move(result);
  return true;
}

bool IsDigitASCII(char iChar) { return iChar >= '0' && iChar <= '9'; }
// Plain ASCII tests do not depend on the locale, and the bytes of multi-byte UTF-8 characters
// count as parts of a word.
bool IsSpaceASCII(char iChar) { return iChar == ' ' || iChar == '\t' || iChar == '\r' || iChar == '\n'; }

// The words of iText[iFrom, iTo) into oKind, each word with a digit as "...".
void AppendWordsOfKind(const std::string& iText, size_t iFrom, size_t iTo, std::string& oKind) {
  // A run of white space becomes one space, so differing alignment does not make a new kind.
  // "Closed after 30s, 17 left" becomes "Closed after ... ... left".
  size_t i = iFrom;
  while (i < iTo) {
    if (IsSpaceASCII(iText[i])) {
      oKind += ' ';
      while (i < iTo && IsSpaceASCII(iText[i])) ++i;
      continue;
    }
    size_t end = i;
    // The loop below must test the digit before it looks at the flag: the other way round, ||
    // would skip the increment of end once a digit was seen, and the loop would not end.
    bool digit = false;
    while (end < iTo && !IsSpaceASCII(iText[end])) digit = IsDigitASCII(iText[end++]) || digit;
    if (digit)
      oKind += "...";
    else
      oKind.append(iText, i, end - i);
    i = end;
  }
}

}  // namespace

// ---------------------------------------------------------------- TSystemLogRepeats

std::string TSystemLogRepeats::KindOf(TLogCategory iCategory, const std::string& iText) {
  // The category leads the key, so the same words as an error and as a warning are counted apart.
  // Summary cuts at the first "|" to get the text back.
  std::string kind = TEnum<TLogCategory>::ToKey(iCategory) + "|";
  const size_t start = kind.size();
  // Who speaks keeps its number: "Playlist 1" and "Playlist 2" are two sources.
  size_t from = 0;
  // A speaker is a prefix that starts with a letter and ends in ": " within the first 48 bytes,
  // before any quote. Thus 'Playlist 2: Loaded "a.mp3" in 35 ms' becomes 'Playlist 2: Loaded "..."
  // in ... ms'.
  const size_t colon = iText.find(": ");
  const size_t firstQuote = iText.find('"');
  // Without a quote firstQuote is npos, the largest value, so the comparison with colon still
  // holds.
  if (colon != std::string::npos && colon > 0 && colon <= 48 && firstQuote > colon &&
      std::isalpha(static_cast<unsigned char>(iText[0]))) {
    kind.append(iText, 0, colon + 2);
    from = colon + 2;
  }
  // What stands in quotes came from elsewhere (a command, a file name, an
  // address), quotes inside it included.
  const size_t lastQuote = iText.rfind('"');
  // Everything from the first to the last quote collapses, words between two quoted parts
  // included. A single quote has no partner and is treated as part of a plain word.
  if (firstQuote != std::string::npos && lastQuote > firstQuote) {
    AppendWordsOfKind(iText, from, firstQuote, kind);
    kind += "\"...\"";
    AppendWordsOfKind(iText, lastQuote + 1, iText.size(), kind);
  } else {
    AppendWordsOfKind(iText, from, iText.size(), kind);
  }
  if (kind.size() > start + MaxKindBytes) {
    // kind[cut] is the first byte to be dropped. If it continues a UTF-8 character, the cut moves
    // back to where that character begins. Messages that differ only behind the cut share one
    // kind.
    size_t cut = start + MaxKindBytes;
    while (cut > start && (static_cast<unsigned char>(kind[cut]) & 0xC0) == 0x80) --cut;
    kind.resize(cut);
  }
  return kind;
}

// Decides whether an entry is written now (true) or only counted for a later summary (false). It
// changes the counters, so ask once per entry, under the lock that also guards TakeSummaries; Log
// holds fQueueMutex for this.
bool TSystemLogRepeats::Admit(const TSystemLogEntry& iEntry, int64_t iTick) {
  // A limit of zero turns the whole filter off, the byte limits included.
  if (fEntriesPerKind <= 0) return true;
  std::string key = KindOf(iEntry.LogLevel, iEntry.LogMessage);
  auto found = fKinds.find(key);
  if (found == fKinds.end()) {
    if (fKinds.size() >= MaxKinds) {
      // Make room from the minutes that are over; a flood of ever new kinds
      // beyond that is summed up as one.
      for (auto& summary : TakeSummaries(iTick, 0, false)) fEnded.push_back(std::move(summary));
      // The shared key exists once per category, so the map can outgrow MaxKinds by those few
      // entries. The emplace below finds the shared kind again if it is already there.
      if (fKinds.size() >= MaxKinds) key = TEnum<TLogCategory>::ToKey(iEntry.LogLevel) + "|Other messages";
    }
    found = fKinds.emplace(key, TKind{iEntry.LogLevel, iTick}).first;
  }
  TKind& kind = found->second;
  // Windows are fixed, not sliding: the first entry at or after the end closes the old window and
  // starts a new one at its own time. The held count must go to fEnded first, because the reset
  // wipes it. The time 0 in the summary is replaced in TakeSummaries.
  if (iTick >= kind.Start + WindowMs) {
    if (kind.Held > 0) fEnded.push_back(Summary(key, kind, 0));
    kind = TKind{iEntry.LogLevel, iTick};
  }
  const size_t bytes = iEntry.LogMessage.size();
  // A second window limits the bytes of all kinds together, so that many different messages cannot
  // get through where one repeated message would not.
  if (!fMinuteOpen || iTick >= fMinuteStart + WindowMs) {
    fMinuteOpen = true;
    fMinuteStart = iTick;
    fMinuteBytes = 0;
  }
  // The first entry of a kind passes this test whatever its size, so that a long message is seen
  // at least once; later ones must meet both the count and the byte limit. The limit for the whole
  // minute still applies to the first one.
  const bool kindAdmits = kind.Passed == 0 || (kind.Passed < fEntriesPerKind && kind.Bytes + bytes <= BytesPerKind);
  if (kindAdmits && fMinuteBytes + bytes + EntryFramingBytes <= BytesPerMinute) {
    ++kind.Passed;
    kind.Bytes += bytes;
    fMinuteBytes += bytes + EntryFramingBytes;
    return true;
  }
  ++kind.Held;
  // The summary takes the number of the last entry it stands for.
  kind.LastSeqNo = iEntry.SeqNo;
  return false;
}

// For 1234 held entries of one kind the text reads 'Loaded "..." (and 1,234 more like this in the
// last minute)'.
TSystemLogEntry TSystemLogRepeats::Summary(const std::string& iKind, const TKind& iState, TDateTime iNow) {
  TSystemLogEntry summary;
  summary.SeqNo = iState.LastSeqNo;
  summary.Timestamp = iNow;
  summary.LogLevel = iState.Category;
  summary.LogMessage = iKind.substr(iKind.find('|') + 1) + " (and " + WithThousands(std::to_string(iState.Held)) +
                       " more like this in the last minute)";
  return summary;
}

// Returns the summaries already waiting in fEnded, then those of the kinds in the map, ordered by
// window start. With iAll, windows still running are closed as well, which the writer needs on its
// last round.
std::vector<TSystemLogEntry> TSystemLogRepeats::TakeSummaries(int64_t iTick, TDateTime iNow, bool iAll) {
  std::vector<TSystemLogEntry> result = std::move(fEnded);
  // A moved-from vector has no promised content, so it is emptied explicitly.
  fEnded.clear();
  for (auto& summary : result) summary.Timestamp = iNow;
  std::vector<std::pair<int64_t, TSystemLogEntry>> due;
  for (auto it = fKinds.begin(); it != fKinds.end();) {
    const bool over = iTick >= it->second.Start + WindowMs;
    if (it->second.Held > 0 && (over || iAll)) due.emplace_back(it->second.Start, Summary(it->first, it->second, iNow));
    // Kinds whose window is over go even if nothing was held; this is what makes room in the map.
    if (over || iAll) {
      it = fKinds.erase(it);
    } else {
      ++it;
    }
  }
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [start, summary] : due) result.push_back(std::move(summary));
  return result;
}

// The tick at which a summary should next be taken: 0, meaning at once, while fEnded holds some,
// and -1 if nothing is held. Kinds without held entries do not wake the writer.
int64_t TSystemLogRepeats::NextDue() const {
  int64_t due = fEnded.empty() ? -1 : 0;
  for (const auto& [key, kind] : fKinds)
    if (kind.Held > 0 && (due < 0 || kind.Start + WindowMs < due)) due = kind.Start + WindowMs;
  return due;
}

// ---------------------------------------------------------------- TSystemLog

TSystemLog::TSystemLog(IInstanceData& iInstance, const TSystemLogConfig& iConfig)
    : TUpdateObject(iInstance), fConfig(iConfig) {
  // The list works under this object's own lock, which is why ProcessPersistentEntry takes one
  // read scope for its walk over the outputs.
  fLogInterfaces = CreateInstanceObject<TSystemLogInterfaceList>(iInstance, true);
  fLogInterfaces->SetSharedLock(MutexPtr());

  fDefaultLogFolder = IncludeTrailingPathDelimiterIfNotEmpty(iInstance.GetRootFolder()) + "Log";
  fEffectivePrefix = fConfig.PersistencyPrefix.empty() ? std::string() : fConfig.PersistencyPrefix + "-";

  if (IConfigurationPtr config = iInstance.GetConfig()) {
    fSettings.EntryLimit = std::max(0, config->ReadInteger(CONFIG_CATEGORY, CONFIG_SECTION, "Limit", 10000));
    fSettings.FileLogEnabled = config->ReadOnOff(CONFIG_CATEGORY, CONFIG_SECTION, "FileLogEnabled", true);
    fSettings.FileLogFolder = config->ReadString(CONFIG_CATEGORY, CONFIG_SECTION, "FileLogFolder", "");
    // A missing key reads as "All"; only a present, empty key is empty.
    const std::string categories = config->ReadString(CONFIG_CATEGORY, CONFIG_SECTION, "FileLogCategories", "All");
    fSettings.FileLogCategories = categories.empty()
                                      ? EMPTY_TEXT_CATEGORIES
                                      : TEnumSet<TLogCategories>::FromString(categories, TLogCategories());
    // The value fRepeatLimit starts with serves as the default. The filter is built only after
    // this, since it takes the limit when constructed.
    fRepeatLimit = std::max(0, config->ReadInteger(CONFIG_CATEGORY, CONFIG_SECTION, "RepeatLimit", fRepeatLimit));
    fSyslogNotices = config->ReadOnOff(CONFIG_CATEGORY, CONFIG_SECTION, "Syslog", true);
  }
  fRepeats = TSystemLogRepeats(fRepeatLimit);
  // Copies for other threads: Log reads the limit as an atomic, and the writer copies
  // fEffectiveSettings under a mutex of its own, so neither needs the object's lock for them.
  fEntryLimit.store(fSettings.EntryLimit);
  fEffectiveSettings = fSettings;
}

// The writer uses members of this object and must end before they go. After BeforeDestruction this
// call finds no thread and does nothing more.
TSystemLog::~TSystemLog() { StopWriter(); }

void TSystemLog::AfterClassConfig(const TClassConfig& iConfig) {
  TUpdateObject::AfterClassConfig(iConfig);
  // Without persistency there is no writer: entries stay in memory, observers still hear of them,
  // and Flush returns false.
  if (!fConfig.PersistencyEnabled) return;
  // Outputs added later take the list's state, so configured outputs turn on only here.
  fLogInterfaces->SetActive(true);
  fWriter = std::make_unique<TSimpleThread>(true, [this] { WriterProc(); }, "SystemLog PersistentQueue");
  // fAccepting is set only once the thread exists, because Log signals fWriter without a further
  // check. Entries logged earlier are kept in memory but do not reach the file.
  fWriter->Start();
  std::lock_guard<std::mutex> guard(fQueueMutex);
  fAccepting = true;
}

void TSystemLog::BeforeDestruction() {
  // The writer calls the outputs, so it ends before they are turned off.
  StopWriter();
  // Turning the outputs off ends their workers while everything is still whole.
  if (fLogInterfaces) fLogInterfaces->SetActive(false);
  TUpdateObject::BeforeDestruction();
}

void TSystemLog::StopWriter() {
  {
    // The lock is released before the thread is ended: the writer needs it to fetch the rest of
    // the queue, and waiting for the thread while holding it would be a deadlock.
    std::lock_guard<std::mutex> guard(fQueueMutex);
    fAccepting = false;
  }
  // The writer empties the queue into the daily file before it ends.
  fWriter.reset();
}

// Masking comes before the final cut, since a cut through an address could leave a password that
// is no longer recognised as one. The rough cut first, 1024 bytes beyond the limit, spares masking
// a huge message.
std::string TSystemLog::SafeLogText(const std::string& iMessage) {
  // Much of what is logged came from outside (commands, requests, stream
  // addresses): a megabyte sent must not become a megabyte logged, and a
  // password inside an address must not reach any line.
  std::string text = MaskURLPasswordsInText(
      iMessage.size() > MaxLogMessageBytes + 1024 ? iMessage.substr(0, MaxLogMessageBytes + 1024) : iMessage);
  // Both sizes count: masking can lengthen a text past the limit, and can shorten one whose end
  // was already dropped and which must still say so.
  if (iMessage.size() <= MaxLogMessageBytes && text.size() <= MaxLogMessageBytes) return text;
  size_t cut = std::min(text.size(), MaxLogMessageBytes);
  // Not inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + " ... (" + std::to_string(iMessage.size()) + " bytes, cut)";
}

void TSystemLog::Log(TLogCategory iCategory, const std::string& iMessage,
                     const std::shared_ptr<IPersistentObject>& iData, bool iLocalOnly) {
  TSystemLogEntry entry;
  std::string text = SafeLogText(iMessage);
  {
    // Number and position in the list are given under one lock, so the numbers in fEntries rise
    // without gaps; GetEntries relies on that.
    std::lock_guard<std::mutex> guard(fEntriesMutex);
    entry.SeqNo = ++fLastSeqNo;
    entry.Timestamp = Clock().Now();
    entry.LogLevel = iCategory;
    entry.LogMessage = std::move(text);
    entry.Data = iData;
    if (fEntries.empty()) fFirstSeqNo = fLastSeqNo;
    fEntries.push_back(entry);
    // A lowered limit takes effect here, at the next entry, and may drop many at once. With limit
    // 0 the new entry is removed again and fFirstSeqNo ends one above fLastSeqNo.
    const size_t limit = static_cast<size_t>(std::max(0, fEntryLimit.load()));
    while (fEntries.size() > limit) {
      fEntries.pop_front();
      ++fFirstSeqNo;
    }
  }
  // Sent after fEntriesMutex is released, so that an observer may call GetEntries from its
  // handler.
  NotifyObservers(TMessageRec::Create(GetObjectID(), MSG_SYSTEMLOG_LOG, WrapData(entry)));
  if (!fConfig.PersistencyEnabled || iLocalOnly) return;
  // fWriter exists while fAccepting is set; both change under this lock.
  std::lock_guard<std::mutex> guard(fQueueMutex);
  // A held entry is not counted in fQueued, so Flush does not wait for it. Because fEntriesMutex
  // was released before, entries of two threads may be queued in another order than their numbers.
  if (!fAccepting || !fRepeats.Admit(entry, Clock().TickCount64())) return;
  fQueue.push_back(std::move(entry));
  ++fQueued;
  fWriter->SignalEvent();
}

// Waits for the entries queued before the call, not for later ones. True means the writer has
// dealt with them; a line lost to a full disk counts as dealt with too.
bool TSystemLog::Flush(int64_t iTimeoutMs) {
  int64_t wanted;
  {
    std::lock_guard<std::mutex> guard(fQueueMutex);
    if (!fAccepting) return false;
    wanted = fQueued;
  }
  const int64_t end = Clock().TickCount64() + iTimeoutMs;
  while (fWritten.load() < wanted) {
    const int64_t left = end - Clock().TickCount64();
    if (left <= 0) return false;
    // Short waits: another flush may take the wake-up meant for this one.
    fBatchWritten.WaitFor(std::min<int64_t>(left, 50));
  }
  return true;
}

void TSystemLog::LogFmt(TLogCategory iCategory, const std::string& iMessage, const std::vector<TVariant>& iArgs,
                        const std::shared_ptr<IPersistentObject>& iData, bool iLocalOnly) {
  std::string text;
  // Losing a report over a bad format would hide the very event it describes.
  if (!TryFormatText(iMessage, iArgs, text)) text = iMessage;
  Log(iCategory, text, iData, iLocalOnly);
}

TSystemLogSettings TSystemLog::GetSettings() { return ReadField(fSettings); }

void TSystemLog::SetSettings(const TSystemLogSettings& iSettings) {
  TSystemLogSettings settings = iSettings;
  settings.EntryLimit = std::max(0, settings.EntryLimit);
  {
    TUpdateScope update(*this);
    // Equal settings change nothing and mark no change.
    if (!(settings == fSettings)) {
      fSettings = settings;
      fEntryLimit.store(settings.EntryLimit);
      fChanged |= fDefaultChangedDetails;
    }
  }
  // Updated after the object's lock is released, so the two locks are not nested here.
  std::lock_guard<std::mutex> guard(fEffectiveSettingsLock);
  fEffectiveSettings = settings;
}

std::string TSystemLog::GetEffectiveFileLogFolder() {
  TReadScope read(*this);
  return fSettings.FileLogFolder.empty() ? fDefaultLogFolder : fSettings.FileLogFolder;
}

TSystemLogEntryArray TSystemLog::GetEntries(int64_t iStartSeq) {
  std::lock_guard<std::mutex> guard(fEntriesMutex);
  if (fEntries.empty()) return {};
  if (iStartSeq == 0) return TSystemLogEntryArray(fEntries.begin(), fEntries.end());
  // The offset works because the numbers have no gaps. With entries 5 to 9 kept, a start of 7
  // skips two, a start of 3 gives all five, and a start of 12 is limited to the size and gives
  // none.
  const int64_t offset = std::max<int64_t>(0, iStartSeq - fEntries.front().SeqNo);
  const size_t start = static_cast<size_t>(std::min<int64_t>(offset, static_cast<int64_t>(fEntries.size())));
  return TSystemLogEntryArray(fEntries.begin() + static_cast<std::ptrdiff_t>(start), fEntries.end());
}

int64_t TSystemLog::GetFirstSeqNo() {
  std::lock_guard<std::mutex> guard(fEntriesMutex);
  return fFirstSeqNo;
}

int64_t TSystemLog::GetLastSeqNo() {
  std::lock_guard<std::mutex> guard(fEntriesMutex);
  return fLastSeqNo;
}

// The day comes from the entry, not from the time of writing, so an entry written just after
// midnight still goes to its own day's file. Zero-padded parts make the names sort by date.
std::string TSystemLog::DailyFileName(const std::string& iEffectivePrefix, TDateTime iTimestamp) {
  const TDateTimeParts p = DecodeDateTime(iTimestamp);
  char date[32];
  std::snprintf(date, sizeof date, "%.04d-%.02d-%.02d", p.Year, p.Month, p.Day);
  return iEffectivePrefix + date + ".log";
}

void TSystemLog::WriterProc() {
  TSimpleThread* self = TSimpleThread::Current();
  // The end flag is read before the queue is taken. StopWriter has stopped new entries by then, so
  // an empty queue seen with the flag set stays empty and the thread can leave.
  for (;;) {
    // At the end the summaries of minutes not yet over are written too.
    const bool ending = self->Terminated();
    std::deque<TSystemLogEntry> batch;
    std::vector<TSystemLogEntry> summaries;
    int64_t wait = 10000;
    {
      std::lock_guard<std::mutex> guard(fQueueMutex);
      batch.swap(fQueue);
      const int64_t now = Clock().TickCount64();
      summaries = fRepeats.TakeSummaries(now, Clock().Now(), ending);
      const int64_t due = fRepeats.NextDue();
      // Sleeps no longer than until the next summary is due: 3000 ms if that is 3 seconds away, 0
      // if it is overdue, otherwise 10 seconds. A new entry wakes the thread earlier.
      if (due >= 0) wait = std::clamp<int64_t>(due - now, 0, wait);
    }
    if (batch.empty() && summaries.empty()) {
      if (ending) return;
      self->WaitForEvent(wait);
      continue;
    }
    // Termination is checked anew for each entry: once the log is stopping, the rest goes to the
    // file but no longer to the outputs, which could hold up the end.
    for (const auto& entry : batch) ProcessPersistentEntry(entry, !self->Terminated());
    for (const auto& summary : summaries) ProcessPersistentEntry(summary, !self->Terminated());
    // Summaries are left out because fQueued never counted them. The count rises before the event,
    // so a woken Flush sees it.
    fWritten += static_cast<int64_t>(batch.size());
    fBatchWritten.SetEvent();
  }
}

void TSystemLog::ProcessPersistentEntry(const TSystemLogEntry& iEntry, bool iWithOutputs) {
  // No failure of one entry may stop the writer or be retried.
  try {
    TSystemLogSettings settings;
    {
      std::lock_guard<std::mutex> guard(fEffectiveSettingsLock);
      settings = fEffectiveSettings;
    }
    // The echo has its own categories and does not depend on the file. Echo and file come before
    // the outputs, so an output that throws cannot cost the line in the file.
    if (fConfig.EchoToStandardError && fConfig.EchoCategories.Contains(iEntry.LogLevel)) EchoToStandardError(iEntry);
    if (settings.FileLogEnabled && settings.FileLogCategories.Contains(iEntry.LogLevel))
      WriteDailyFile(iEntry, settings);
    if (!iWithOutputs) return;
    TReadScope read(*this);
    const int count = fLogInterfaces->GetCount();
    for (int i = 0; i < count; ++i) {
      ISystemLogInterfacePtr output = fLogInterfaces->GetItem(i);
      if (output && output->GetEnabled()) output->Log(iEntry);
    }
  } catch (...) {
  }
}

void TSystemLog::WriteDailyFile(const TSystemLogEntry& iEntry, const TSystemLogSettings& iSettings) {
  // A missing drive or a full disk loses this line only; the next entry
  // tries again. Whoever watches the terminal or the computer's log learns
  // once that lines are lost, and how many when the file takes them again.
  std::string file;
  // The report of the loss goes into the file ahead of the new entry. If it fails as well, the new
  // entry joins the count, so 3 lost lines become 4 without another notice.
  if (fLostLines > 0) {
    TSystemLogEntry lost;
    lost.SeqNo = iEntry.SeqNo;
    lost.Timestamp = iEntry.Timestamp;
    lost.LogLevel = lcWarning;
    const std::string count = WithThousands(std::to_string(fLostLines)) +
                              (fLostLines == 1 ? " log entry was lost" : " log entries were lost");
    lost.LogMessage = count + ": the log file could not be written";
    if (AppendToDailyFile(lost, iSettings, file) != 0) {
      ++fLostLines;
      return;
    }
    // Reset before the entry itself is written, so that a failure right after starts a new count
    // with its own notice.
    fLostLines = 0;
    Notice(lcWarning, "The log file \"" + file + "\" can be written again: " + count);
  }
  const int error = AppendToDailyFile(iEntry, iSettings, file);
  // The counter rises only on an error, and only the first loss of a series is announced.
  if (error != 0 && fLostLines++ == 0)
    Notice(lcError, "Cannot write the log file \"" + file + "\": " + std::strerror(error) +
                        ". Its entries are lost until it can be written again");
}

// Returns 0 or an errno value. oFile is set before the folder is created or the file opened, so
// the caller can name the file in its notice.
int TSystemLog::AppendToDailyFile(const TSystemLogEntry& iEntry, const TSystemLogSettings& iSettings,
                                  std::string& oFile) {
  try {
    const std::string& configured = iSettings.FileLogFolder.empty() ? fDefaultLogFolder : iSettings.FileLogFolder;
    const std::string folder = IncludeTrailingPathDelimiterIfNotEmpty(StoredPathToNative(configured));
    oFile = folder + DailyFileName(fEffectivePrefix, iEntry.Timestamp);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return error.value() ? error.value() : EIO;
    const std::string line = SaveSystemLogEntry(iEntry)->AsJSon(false, true) + "\r\n";
    // Opened and closed for every line, so a file moved away, a new day or another folder needs no
    // special handling. O_CLOEXEC keeps the descriptor from programs started meanwhile.
    const int file = ::open(oFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) return errno;
    // The size before the line, to which the file is cut back if only part of the line fits.
    const off_t before = ::lseek(file, 0, SEEK_END);
    size_t written = 0;
    int failure = 0;
    while (written < line.size()) {
      const ssize_t n = ::write(file, line.data() + written, line.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that returns 0 sets no errno, so a full disk is reported in its place.
        failure = n < 0 ? errno : ENOSPC;
        break;
      }
      written += static_cast<size_t>(n);
    }
    // A full disk or the size limit (EFBIG) took part of the line: the part
    // goes again, so that every line of the file stays whole.
    if (written > 0 && written < line.size() && before >= 0) {
      [[maybe_unused]] const int cut = ::ftruncate(file, before);
    }
    // Some file systems report a failed write only on close. An earlier failure is kept, as it is
    // nearer to the cause.
    if (::close(file) != 0 && failure == 0) failure = errno;
    return failure;
  } catch (...) {
    return EIO;
  }
}

// Bypasses queue and file, since it reports on the file itself; sending it through Log could add
// to the lines being lost.
void TSystemLog::Notice(TLogCategory iCategory, const std::string& iText) {
  TSystemLogEntry entry;
  entry.Timestamp = Clock().Now();
  entry.LogLevel = iCategory;
  entry.LogMessage = iText;
  EchoToStandardError(entry);
  if (!fSyslogNotices) return;
  const int priority = iCategory == lcError ? LOG_ERR : LOG_WARNING;
  // A handler in the configuration takes the place of the system's log.
  if (fConfig.Syslog) {
    fConfig.Syslog(priority, iText);
    return;
  }
  // openlog applies to the whole process and may keep the pointer to the name, so it is called
  // once and with a literal, which stays valid.
  static std::once_flag opened;
  std::call_once(opened, [] { ::openlog("skarvel", LOG_PID, LOG_USER); });
  ::syslog(priority, "%s", iText.c_str());
}

std::string TSystemLog::ConsoleLine(const TSystemLogEntry& iEntry) {
  // One entry stays one line, so a reader (or grep) never takes its second
  // line for an entry of its own; and no control character from outside
  // (escape sequences) reaches the terminal, which would obey it.
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(iEntry.LogMessage.size());
  const std::string& message = iEntry.LogMessage;
  for (size_t i = 0; i < message.size(); ++i) {
    // As a plain char, a byte above 0x7F could be negative and would pass the test for control
    // characters below 0x20.
    const auto c = static_cast<unsigned char>(message[i]);
    if (c == '\r' || c == '\n') {
      text += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      // Escape, 0x1B, is printed as the four characters \x1B.
      text += std::string("\\x") + digits[c >> 4] + digits[c & 15];
    } else if (c == 0xC2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(message[i + 1]) <= 0x9F) {
      // The C1 controls, U+0080 to U+009F, which some terminals obey as well.
      const auto next = static_cast<unsigned char>(message[++i]);
      text += std::string("\\u00") + digits[next >> 4] + digits[next & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
  std::string level = TEnum<TLogCategory>::ToKey(iEntry.LogLevel);
  // Pads short category names to 8 characters so that the messages line up; longer names are not
  // cut.
  level.resize(std::max<size_t>(level.size(), 8), ' ');
  return FormatDateTimeText("yyyy-mm-dd hh:nn:ss.zzz", iEntry.Timestamp) + " " + level + " " + text + "\n";
}

void TSystemLog::EchoToStandardError(const TSystemLogEntry& iEntry) {
  const std::string line = ConsoleLine(iEntry);
  size_t written = 0;
  // A write may take only part of the line or be interrupted by a signal; the loop goes on with
  // what is left.
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a closed terminal loses the echo, never the entry
    written += static_cast<size_t>(n);
  }
}

}  // namespace skarvel
