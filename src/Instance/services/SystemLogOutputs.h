#pragma once
// System-log outputs: configured objects that pass the system log's entries
// on to places outside the program (a text file, the system journal,
// e-mail). Each turned-on output filters and writes on a worker thread of its
// own, so a slow mail server or a locked file holds up nobody else.
#include <functional>
#include <memory>
#include <string>

#include "Classes/core/AsyncQueue.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/ConfigObjectList.h"

namespace skarvel {

class IInstanceData;

class TFactoryRegistry;

using TLogCategories = TSet<TLogCategory>;

class ISystemLogInterface : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{1828A3F8-D649-41A9-B3C0-7C1A15F3CC6E}"_guid;
  virtual TLogCategories GetCategories() = 0;
  virtual void SetCategories(TLogCategories iValue) = 0;
  // Queues a copy of the entry when the output is on; returns at once.
  virtual void Log(const TSystemLogEntry& iEntry) = 0;
};
using ISystemLogInterfacePtr = std::shared_ptr<ISystemLogInterface>;

class IFileSystemLogInterface : public virtual ISystemLogInterface {
public:
  static constexpr TGUID IID = "{C10C574F-D97F-4B67-84AF-4827CA57B080}"_guid;
  virtual std::string GetOutputFolder() = 0;
  virtual void SetOutputFolder(const std::string& iValue) = 0;
  virtual std::string GetFilenameFormat() = 0;
  virtual void SetFilenameFormat(const std::string& iValue) = 0;
};
using IFileSystemLogInterfacePtr = std::shared_ptr<IFileSystemLogInterface>;

// Kept under its stored class ID "EventLog"; on Linux it writes to the system journal.
class IEventLogSystemLogInterface : public virtual ISystemLogInterface {
public:
  static constexpr TGUID IID = "{C6E254C1-0D08-45B1-B967-86788699F2E7}"_guid;
};
using IEventLogSystemLogInterfacePtr = std::shared_ptr<IEventLogSystemLogInterface>;

class IEmailSystemLogInterface : public virtual ISystemLogInterface {
public:
  static constexpr TGUID IID = "{4A6F55CF-E161-4BD1-9C4C-7A67175F2303}"_guid;
};
using IEmailSystemLogInterfacePtr = std::shared_ptr<IEmailSystemLogInterface>;

class ISystemLogInterfaceList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{44DC0687-4080-4CA4-805A-6EE42FFBC07F}"_guid;
  virtual ISystemLogInterfacePtr GetItem(int iIndex) = 0;
};
using ISystemLogInterfaceListPtr = std::shared_ptr<ISystemLogInterfaceList>;

// ---------------------------------------------------------------- implementations

class TBaseSystemLogInterface : public TConfigObject, public virtual ISystemLogInterface {
  SKARVEL_CLASS(TBaseSystemLogInterface, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseSystemLogInterface> f(d);
    f.EnumSetList("Categories", &TBaseSystemLogInterface::fCategories, "All");
    f.String("MustMatch", &TBaseSystemLogInterface::fMustMatch);
    f.String("MustNotMatch", &TBaseSystemLogInterface::fMustNotMatch);
  }
  using TConfigObject::TConfigObject;

  TLogCategories GetCategories() override { return ReadField(fCategories); }
  void SetCategories(TLogCategories iValue) override { WriteField(fCategories, iValue); }
  void Log(const TSystemLogEntry& iEntry) override;

  // "$LEVEL", "$TIME" and "$MESSAGE" replaced in this order, so that
  // placeholders inside the entry's own text stay as they are.
  static std::string ExpandEntryText(const std::string& iText, const TSystemLogEntry& iEntry);

protected:
  void DoTurnOn() override;
  void DoTurnOff() override;
  // Called on the worker under the lock: copy what WriteEntry needs.
  virtual void CaptureSettings() {}
  // Runs on the worker without the lock; failures raise.
  virtual void WriteEntry(const TSystemLogEntry& iEntry) = 0;

  TLogCategories fCategories;
  std::string fMustMatch;
  std::string fMustNotMatch;

private:
  void ProcessEntry(const TSystemLogEntry& iEntry);
  bool Passes(const TSystemLogEntry& iEntry, const std::string& iMustMatch, const std::string& iMustNotMatch);
  void LogError(const std::string& iMessage);

  std::unique_ptr<TAsyncQueue<TSystemLogEntry>> fWorkerQueue;
  std::string fReportedBadPattern;  // worker only: an invalid expression is reported once
};

class TFileSystemLogInterface : public TBaseSystemLogInterface, public virtual IFileSystemLogInterface {
  SKARVEL_CLASS(TFileSystemLogInterface, TBaseSystemLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("File").Description("System Log File");
    TFieldDeclarer<TFileSystemLogInterface> f(d);
    f.String("OutputFolder", &TFileSystemLogInterface::fOutputFolder);
    f.String("FilenameFormat", &TFileSystemLogInterface::fFilenameFormat, "SystemLog-%Y-%M-%D.log");
  }
  using TBaseSystemLogInterface::TBaseSystemLogInterface;

  std::string GetOutputFolder() override { return ReadField(fOutputFolder); }
  void SetOutputFolder(const std::string& iValue) override { WriteField(fOutputFolder, iValue); }
  std::string GetFilenameFormat() override { return ReadField(fFilenameFormat); }
  void SetFilenameFormat(const std::string& iValue) override { WriteField(fFilenameFormat, iValue); }

protected:
  std::string DoGetCaption() override;
  void CaptureSettings() override;
  void WriteEntry(const TSystemLogEntry& iEntry) override;

  std::string fOutputFolder;
  std::string fFilenameFormat;

private:
  std::string fWorkerFolder, fWorkerFormat;  // worker only
};

// Where journal entries go: (source, syslog priority, text). The default
// writes through syslog(3); tests install their own.
using TSystemJournalSink = std::function<void(const std::string& iSource, int iPriority, const std::string& iText)>;
// Null restores syslog(3). Outputs turned on afterwards use the new sink.
void SetSystemJournalSink(TSystemJournalSink iSink);

class TEventLogSystemLogInterface : public TBaseSystemLogInterface, public virtual IEventLogSystemLogInterface {
  SKARVEL_CLASS(TEventLogSystemLogInterface, TBaseSystemLogInterface)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EventLog").Description("System Journal"); }
  using TBaseSystemLogInterface::TBaseSystemLogInterface;

  // The journal's priority of a category: error, warning, else information.
  static int JournalPriority(TLogCategory iCategory);

protected:
  void DoTurnOn() override;
  void DoTurnOff() override;
  void WriteEntry(const TSystemLogEntry& iEntry) override;

private:
  TSystemJournalSink fEventLogger;  // set while turned on, before the worker starts
};

class TEmailSystemLogInterface : public TBaseSystemLogInterface, public virtual IEmailSystemLogInterface {
  SKARVEL_CLASS(TEmailSystemLogInterface, TBaseSystemLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Email").Description("E-Mail");
    TFieldDeclarer<TEmailSystemLogInterface> f(d);
    f.String("Recipient", &TEmailSystemLogInterface::fRecipient);
    f.String("Subject", &TEmailSystemLogInterface::fSubject);
    f.String("Body", &TEmailSystemLogInterface::fBody, "$LEVEL $TIME $MESSAGE");
  }
  using TBaseSystemLogInterface::TBaseSystemLogInterface;

protected:
  void CaptureSettings() override;
  void WriteEntry(const TSystemLogEntry& iEntry) override;

  std::string fRecipient;
  std::string fSubject;
  std::string fBody;

private:
  std::string fWorkerRecipient, fWorkerSubject, fWorkerBody;  // worker only
};

class TSystemLogInterfaceList : public TConfigObjectList, public virtual ISystemLogInterfaceList {
  SKARVEL_CLASS(TSystemLogInterfaceList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("SystemLogInterfaces").ListGUIDs(ISystemLogInterfaceList::IID, ISystemLogInterface::IID);
  }
  explicit TSystemLogInterfaceList(IInstanceData& iInstance, bool iOwnsObjects = true)
      : TConfigObjectList(iInstance, iOwnsObjects) {}

  ISystemLogInterfacePtr GetItem(int iIndex) override;
};

// Registers the three output kinds for ISystemLogInterface with priority 0,
// in the order file, journal, e-mail.
void RegisterSystemLogInterfaceClasses(TFactoryRegistry& iRegistry);

// %-placeholders of a file-name pattern that need no playlist item (date and
// time codes, "%%", tab and line breaks, the computer name), for the time
// iTime; unknown codes vanish.
std::string ExpandTimePlaceholders(const std::string& iText, TDateTime iTime);

}  // namespace skarvel
