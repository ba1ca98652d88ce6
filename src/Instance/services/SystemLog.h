#pragma once
// The instance's system log: numbers and keeps the newest entries, announces
// each one as MSG_SYSTEMLOG_LOG, and in run modes with a persistent log hands
// every entry that is not local-only to a background writer, which appends it
// to the daily file and passes it to the configured outputs. Logging from any
// thread is cheap: no file or network work happens on the caller's thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Classes/core/SimpleThread.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/core/Variant.h"
#include "Instance/services/SystemLogOutputs.h"

namespace skarvel {

using TSystemLogEntryArray = std::vector<TSystemLogEntry>;

struct TSystemLogSettings {
  int32_t EntryLimit = 10000;  // entries kept in memory; never negative
  bool FileLogEnabled = true;
  std::string FileLogFolder;   // empty: the default folder
  TLogCategories FileLogCategories = TEnumSet<TLogCategories>::AllValues();
  bool operator==(const TSystemLogSettings&) const = default;
};

// Fixed for the life of the system log; the run mode decides it.
struct TSystemLogConfig {
  bool PersistencyEnabled = false;
  std::string PersistencyPrefix;
  // Also writes each persistent entry of the echoed categories to standard
  // error as a plain line (time, level, text), for whoever started the
  // process by hand: the notable steps and what goes wrong. The daily file
  // keeps every entry.
  bool EchoToStandardError = false;
  TLogCategories EchoCategories{lcInfo, lcWarning, lcError};
  // Where the notices go that the daily file cannot be written, and can be
  // again, besides standard error (a LOG_ priority and the text). Empty: the
  // computer's system log, syslog(3).
  std::function<void(int iPriority, const std::string& iText)> Syslog{};
};

// Sums up a flood on its way to the daily file, the terminal and the outputs.
// Entries are of one kind when they share their category, who speaks (the
// name before a first ": ", such as "REST server" or "Playlist 1") and the
// rest of their text with what varies taken out: whatever stands between
// the first and the last double quote, and every word with a digit. Of each
// kind the first entries of a minute pass (at most iEntriesPerKind, and
// BytesPerKind of text); the rest of that minute are counted, and when the
// minute is over one entry says how many there were: "Unknown command "..."
// (and 43,911 more like this in the last minute)". Not thread-safe: the
// system log calls it under its queue's lock.
class TSystemLogRepeats {
public:
  static constexpr int64_t WindowMs = 60000;
  static constexpr size_t BytesPerKind = 100 * 1024;
  // Kinds followed at once; past this the new kinds of a minute share one.
  static constexpr size_t MaxKinds = 1024;
  static constexpr size_t MaxKindBytes = 200;
  // What all kinds together pass in a minute, each entry counted with the
  // framing a line of the daily file adds: a flood of many kinds (texts
  // that differ in their words) stays under a megabyte with its summaries.
  static constexpr size_t BytesPerMinute = 512 * 1024;
  static constexpr size_t EntryFramingBytes = 128;

  // iEntriesPerKind 0 (or less): nothing is summed up.
  explicit TSystemLogRepeats(int iEntriesPerKind = 100) : fEntriesPerKind(iEntriesPerKind) {}

  // "Warning|Unknown command \"...\"": the category key, "|", the text of the kind.
  static std::string KindOf(TLogCategory iCategory, const std::string& iText);
  // True: the entry goes on. False: it is held and counted for its kind's summary.
  bool Admit(const TSystemLogEntry& iEntry, int64_t iTick);
  // The summaries of the minutes that were over by iTick, or with iAll of
  // every minute that held entries, in the order their minutes ended.
  std::vector<TSystemLogEntry> TakeSummaries(int64_t iTick, TDateTime iNow, bool iAll);
  // The tick at which the first minute that holds entries is over; -1: none does.
  int64_t NextDue() const;

private:
  struct TKind {
    TLogCategory Category = lcInfo;
    int64_t Start = 0;  // tick of the minute's first entry
    int Passed = 0;
    size_t Bytes = 0;
    int64_t Held = 0;
    int64_t LastSeqNo = 0;
  };
  static TSystemLogEntry Summary(const std::string& iKind, const TKind& iState, TDateTime iNow);

  int fEntriesPerKind;
  bool fMinuteOpen = false;
  int64_t fMinuteStart = 0;  // tick of the first entry of the minute of all kinds
  size_t fMinuteBytes = 0;
  std::unordered_map<std::string, TKind> fKinds;
  std::vector<TSystemLogEntry> fEnded;  // summaries of minutes that a new entry closed
};

class TSystemLog : public TUpdateObject, public virtual ISystemLog {
  SKARVEL_CLASS(TSystemLog, TUpdateObject)

public:
  // Reads its settings from the instance's configuration (category
  // "systemlog", section "SystemLog").
  TSystemLog(IInstanceData& iInstance, const TSystemLogConfig& iConfig);
  ~TSystemLog() override;

  void Log(TLogCategory iCategory, const std::string& iMessage,
           const std::shared_ptr<IPersistentObject>& iData = nullptr, bool iLocalOnly = false) override;
  // Waits until the writer has handed on every entry logged before the call
  // (the daily file, standard error), at most iTimeoutMs on the clock. False
  // when it did not within the time or no writer runs to take them.
  bool Flush(int64_t iTimeoutMs);
  // "%s", "%d", "%x", "%f" ... with width, precision and "-"; a text whose
  // format does not fit its arguments is logged as it stands.
  void LogFmt(TLogCategory iCategory, const std::string& iMessage, const std::vector<TVariant>& iArgs,
              const std::shared_ptr<IPersistentObject>& iData = nullptr, bool iLocalOnly = false);

  TSystemLogSettings GetSettings();
  // A lower limit trims the history at the next entry; file settings apply
  // from the next entry the writer takes. A negative limit counts as 0.
  void SetSettings(const TSystemLogSettings& iSettings);
  // How many entries of one kind a minute reach the daily file, the terminal
  // and the outputs before the rest are summed up ("RepeatLimit"; 0: none are).
  int GetRepeatLimit() const { return fRepeatLimit; }
  ISystemLogInterfaceListPtr GetLogInterfaces() { return fLogInterfaces; }
  std::string GetDefaultFileLogFolder() const { return fDefaultLogFolder; }
  std::string GetEffectiveFileLogFolder();

  // 0: every entry held; else the entries from that number on (all held when
  // it lies below the oldest, none when above the newest).
  TSystemLogEntryArray GetEntries(int64_t iStartSeq);
  // -1 before the first entry.
  int64_t GetFirstSeqNo();
  int64_t GetLastSeqNo();

  // The daily file's name of an entry's date; the prefix already ends in "-" when not empty.
  static std::string DailyFileName(const std::string& iEffectivePrefix, TDateTime iTimestamp);
  // "2026-12-13 10:15:02.125 Error  The text", one line whatever the text
  // holds, its control characters escaped ("\x1B", "\u009B").
  static std::string ConsoleLine(const TSystemLogEntry& iEntry);
  // What an entry keeps of a message: passwords in addresses masked, and cut
  // after MaxLogMessageBytes with a note of its full size.
  static constexpr size_t MaxLogMessageBytes = 8192;
  static std::string SafeLogText(const std::string& iMessage);

protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  void BeforeDestruction() override;

private:
  void WriterProc();
  // iWithOutputs false: at shutdown, only the daily file.
  void ProcessPersistentEntry(const TSystemLogEntry& iEntry, bool iWithOutputs);
  void WriteDailyFile(const TSystemLogEntry& iEntry, const TSystemLogSettings& iSettings);
  // 0, or the error that kept the line out of oFile.
  int AppendToDailyFile(const TSystemLogEntry& iEntry, const TSystemLogSettings& iSettings, std::string& oFile);
  // On standard error and in syslog: what went wrong with the daily file.
  void Notice(TLogCategory iCategory, const std::string& iText);
  void EchoToStandardError(const TSystemLogEntry& iEntry);
  void StopWriter();

  const TSystemLogConfig fConfig;
  std::string fEffectivePrefix;
  std::string fDefaultLogFolder;

  // The entry history and its numbering, under their own lock.
  std::mutex fEntriesMutex;
  std::deque<TSystemLogEntry> fEntries;
  int64_t fFirstSeqNo = -1;
  int64_t fLastSeqNo = -1;
  std::atomic<int32_t> fEntryLimit{10000};
  int fRepeatLimit = 100;
  bool fSyslogNotices = true;  // "Syslog": the notices about the daily file go to syslog too

  TSystemLogSettings fSettings;  // under the object's lock
  std::mutex fEffectiveSettingsLock;
  TSystemLogSettings fEffectiveSettings;  // what the writer reads

  // The persistent queue: entries waiting for the writer thread.
  std::mutex fQueueMutex;
  std::deque<TSystemLogEntry> fQueue;
  bool fAccepting = false;
  std::unique_ptr<TSimpleThread> fWriter;
  // Entries queued (under fQueueMutex) and handed on by the writer, counted
  // for Flush, which the writer wakes after each batch.
  int64_t fQueued = 0;
  std::atomic<int64_t> fWritten{0};
  TEvent fBatchWritten;
  TSystemLogRepeats fRepeats;  // under fQueueMutex

  // The writer's own: lines the daily file did not take since it last took one.
  int64_t fLostLines = 0;

  ISystemLogInterfaceListPtr fLogInterfaces;
};

}  // namespace skarvel
