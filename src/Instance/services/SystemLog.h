#pragma once
// The instance's system log: numbers and keeps the newest entries, announces
// each one as MSG_SYSTEMLOG_LOG, and in run modes with a persistent log hands
// every entry that is not local-only to a background writer, which appends it
// to the daily file and passes it to the configured outputs. Logging from any
// thread is cheap: no file or network work happens on the caller's thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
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
  void AppendToDailyFile(const TSystemLogEntry& iEntry, const TSystemLogSettings& iSettings);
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

  ISystemLogInterfaceListPtr fLogInterfaces;
};

}  // namespace skarvel
