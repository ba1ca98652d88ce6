#pragma once
// A scheduled event: an action list that runs at the moments a calendar
// pattern names (month, day, weekday, hour, minute, second, optional year),
// until it expires. The event only computes when it is due next; the event
// list announces it and the playout checks its run conditions.
#include <bitset>
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/SerializableObject.h"
#include "Instance/services/TimeZoneRules.h"

namespace skarvel {

class IActionList;

class IEventListItem : public virtual ISerializable {
public:
  static constexpr TGUID IID = "{5402B57F-BB8C-403E-8B7D-454C854A0E88}"_guid;
  ~IEventListItem() override;
  virtual int GetYear() = 0;
  virtual void SetYear(int iValue) = 0;
  virtual std::string GetMonth() = 0;
  virtual void SetMonth(const std::string& iValue) = 0;
  virtual std::string GetDay() = 0;
  virtual void SetDay(const std::string& iValue) = 0;
  virtual std::string GetWeekday() = 0;
  virtual void SetWeekday(const std::string& iValue) = 0;
  virtual std::string GetHour() = 0;
  virtual void SetHour(const std::string& iValue) = 0;
  virtual std::string GetMinute() = 0;
  virtual void SetMinute(const std::string& iValue) = 0;
  virtual std::string GetSecond() = 0;
  virtual void SetSecond(const std::string& iValue) = 0;
  virtual TDateTime GetExpiration() = 0;
  virtual void SetExpiration(TDateTime iValue) = 0;
  virtual TDateTime GetLastExecution() = 0;
  virtual void SetLastExecution(TDateTime iValue) = 0;
  // Owned by the event; edited in place.
  virtual std::shared_ptr<IActionList> GetActions() = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& iValue) = 0;
  // Local time of the instance's corrected clock; -1 = never.
  virtual TDateTime GetNextExecution() = 0;
  virtual bool GetRunInAutomation() = 0;
  virtual void SetRunInAutomation(bool iValue) = 0;
  virtual bool GetRunInAssist() = 0;
  virtual void SetRunInAssist(bool iValue) = 0;
  virtual bool GetRunOnAir() = 0;
  virtual void SetRunOnAir(bool iValue) = 0;
  virtual bool GetRunOffAir() = 0;
  virtual void SetRunOffAir(bool iValue) = 0;
  virtual int GetPlaylist() = 0;
  virtual void SetPlaylist(int iValue) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool iValue) = 0;
  virtual bool GetNoLogging() = 0;
  virtual void SetNoLogging(bool iValue) = 0;

  // What is wrong with the pattern texts, one line per fault, for example
  // Minute "0,x,30": invalid element "x" skipped. Empty when all are sound.
  virtual std::vector<std::string> GetScheduleProblems() = 0;
  // What the last load from XML could not take (malformed values, unknown
  // elements), one line per part.
  virtual std::vector<std::string> GetLoadProblems() = 0;
  // The zone whose daylight-saving changes the schedule respects; the
  // process's local zone unless set.
  virtual void SetTimeZone(ITimeZoneRulesPtr iZone) = 0;
  // The instance's time correction changed: the next execution is computed
  // anew on the corrected clock. As after a jump of the clock itself, a
  // moment the clock jumped forward over is still due once, at once, and one
  // already announced is not due again after a jump back.
  virtual void TimeCorrectionChanged() = 0;
};
using IEventListItemPtr = std::shared_ptr<IEventListItem>;

// One pattern text read into its set of numbers.
struct TSchedulePattern {
  std::bitset<256> Values;
  std::vector<std::string> Problems;
};
// Elements separated by ","; each a number or a range "a-b" with a < b, blanks
// around numbers allowed, empty elements ignored. An element that is neither
// is skipped and named in Problems, so that "0,x,30" keeps 0 and 30; numbers
// outside iMin..iMax are dropped and named. iField names the pattern in the
// problem texts.
TSchedulePattern ParseSchedulePattern(const std::string& iField, const std::string& iText, int iMin, int iMax);

class TEventListItem : public TSerializableObject, public virtual IEventListItem {
  SKARVEL_CLASS(TEventListItem, TSerializableObject)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TEventListItem(IInstanceData& iInstance);
  ~TEventListItem() override;

  int GetYear() override { return ReadField(fYear); }
  void SetYear(int iValue) override { WriteField(fYear, iValue); }
  std::string GetMonth() override { return ReadField(fMonth); }
  void SetMonth(const std::string& iValue) override { WriteField(fMonth, iValue); }
  std::string GetDay() override { return ReadField(fDay); }
  void SetDay(const std::string& iValue) override { WriteField(fDay, iValue); }
  std::string GetWeekday() override { return ReadField(fWeekDay); }
  void SetWeekday(const std::string& iValue) override { WriteField(fWeekDay, iValue); }
  std::string GetHour() override { return ReadField(fHour); }
  void SetHour(const std::string& iValue) override { WriteField(fHour, iValue); }
  std::string GetMinute() override { return ReadField(fMinute); }
  void SetMinute(const std::string& iValue) override { WriteField(fMinute, iValue); }
  std::string GetSecond() override { return ReadField(fSecond); }
  void SetSecond(const std::string& iValue) override { WriteField(fSecond, iValue); }
  TDateTime GetExpiration() override { return ReadField(fExpiration); }
  void SetExpiration(TDateTime iValue) override { WriteField(fExpiration, iValue); }
  TDateTime GetLastExecution() override { return ReadField(fLastExecution); }
  void SetLastExecution(TDateTime iValue) override { WriteField(fLastExecution, iValue); }
  std::shared_ptr<IActionList> GetActions() override;
  std::string GetDescription() override { return ReadField(fDescription); }
  void SetDescription(const std::string& iValue) override { WriteField(fDescription, iValue); }
  TDateTime GetNextExecution() override { return ReadField(fNextExecution); }
  bool GetRunInAutomation() override { return ReadField(fRunInAutomation); }
  void SetRunInAutomation(bool iValue) override { WriteField(fRunInAutomation, iValue); }
  bool GetRunInAssist() override { return ReadField(fRunInAssist); }
  void SetRunInAssist(bool iValue) override { WriteField(fRunInAssist, iValue); }
  bool GetRunOnAir() override { return ReadField(fRunOnAir); }
  void SetRunOnAir(bool iValue) override { WriteField(fRunOnAir, iValue); }
  bool GetRunOffAir() override { return ReadField(fRunOffAir); }
  void SetRunOffAir(bool iValue) override { WriteField(fRunOffAir, iValue); }
  int GetPlaylist() override { return ReadField(fPlaylist); }
  void SetPlaylist(int iValue) override { WriteField(fPlaylist, iValue); }
  bool GetEnabled() override { return ReadField(fEnabled); }
  void SetEnabled(bool iValue) override { WriteField(fEnabled, iValue); }
  bool GetNoLogging() override { return ReadField(fNoLogging); }
  void SetNoLogging(bool iValue) override { WriteField(fNoLogging, iValue); }
  std::vector<std::string> GetScheduleProblems() override { return ReadField(fScheduleProblems); }
  std::vector<std::string> GetLoadProblems() override { return ReadField(fLoadProblems); }
  void SetTimeZone(ITimeZoneRulesPtr iZone) override;
  void TimeCorrectionChanged() override;

protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  void DoUpdate() override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;

private:
  void ParsePatterns();
  // The next moment after iNow (local seconds), or -1.
  int64_t FindNextExecution(int64_t iNowSecond, bool iSkipAmbiguous) const;
  int64_t SearchFrom(int64_t iStart, int64_t iLastDay) const;
  bool DayMatches(int64_t iDay) const;

  int32_t fYear = 0;
  std::string fMonth, fDay, fWeekDay, fHour, fMinute, fSecond;
  std::string fDescription;
  TDateTime fLastExecution = 0;
  TDateTime fExpiration = 0;
  bool fRunInAutomation = true;
  bool fRunInAssist = false;
  bool fRunOnAir = true;
  bool fRunOffAir = true;
  int32_t fPlaylist = 0;
  std::shared_ptr<IActionList> fActions;
  bool fEnabled = true;
  bool fNoLogging = false;

  std::bitset<256> fMonthSet, fDaySet, fWeekdaySet, fHourSet, fMinuteSet, fSecondSet;
  TDateTime fNextExecution = -1;
  // Set by a change of the time correction: the moment that was next on the
  // clock before (due while the corrected clock is past it and it has not
  // been announced), and the last execution, which no new moment may precede.
  TDateTime fOwedExecution = -1;
  TDateTime fNotBefore = -1;
  std::vector<std::string> fScheduleProblems;
  std::vector<std::string> fLoadProblems;
  ITimeZoneRulesPtr fTimeZone;
};

// A new event of the instance (the factory's class for IEventListItem when
// one is registered).
IEventListItemPtr CreateEventListItem(IInstanceData& iInstance);

}  // namespace skarvel
