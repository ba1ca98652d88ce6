/*
 * Turns calendar pattern texts into the next local second at which an event is due, and loads
 * events from XML, collecting the bad parts as problem texts. DoUpdate drives the computation: it
 * parses the six texts into bit sets, then either keeps a moment still owed from a clock
 * correction or has FindNextExecution search. That search alternates SearchFrom, which knows only
 * the calendar, with the zone's classification, which can reject a candidate. Times are held as
 * day numbers in TDateTime but compared and searched as whole seconds, and -1 stands for no moment
 * throughout.
 */
#include "Instance/services/ScheduledEvent.h"

#include <date/date.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "Playlist/Actions.h"

namespace skarvel {

IEventListItem::~IEventListItem() = default;

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t DAY_ZERO_UNIX_DAYS = -25569;  // 1899-12-30 counted from 1970-01-01
// Bounds the search, so that a pattern such as 30 February, whose sets are filled but which no day
// matches, ends with -1.
constexpr int64_t SEARCH_DAYS = 36525;

std::string Quoted(const std::string& iText) { return "\"" + iText + "\""; }

// A number of digits only, at most 255; anything else is no member.
bool ParseMember(const std::string& iText, int& oValue) {
  // Refusing everything but digits keeps signs and blanks out and makes a range such as "5-7" fail
  // here, which sends ParseSchedulePattern to its range branch.
  if (iText.empty() || iText.find_first_not_of("0123456789") != std::string::npos) return false;
  auto [end, error] = std::from_chars(iText.data(), iText.data() + iText.size(), oValue);
  // An overflowing number comes back as an error; the limit of 255 keeps each accepted value a
  // valid index into the 256-bit sets.
  return error == std::errc() && end == iText.data() + iText.size() && oValue <= 255;
}

// Rounds towards minus infinity where C++ division rounds towards zero: second -1 belongs to day
// -1, not day 0, so the second of the day stays within 0 to 86399.
int64_t FloorDiv(int64_t iValue, int64_t iDivisor) {
  int64_t q = iValue / iDivisor;
  if ((iValue % iDivisor != 0) && ((iValue < 0) != (iDivisor < 0))) --q;
  return q;
}

// Whole local seconds of a day-number time, read to the millisecond first so
// that 06:00:00 stored as 05:59:59.9999999 still counts as 06:00:00.
int64_t ToWholeSeconds(TDateTime iValue) {
  return FloorDiv(std::llround(iValue * SECONDS_PER_DAY * 1000.0), 1000);
}

// The smallest member at or above iFrom, or -1; an iFrom of 256 is allowed and finds nothing.
int NextMember(const std::bitset<256>& iSet, int iFrom) {
  for (int v = iFrom; v < 256; ++v)
    if (iSet[v]) return v;
  return -1;
}

int LastMember(const std::bitset<256>& iSet) {
  for (int v = 255; v >= 0; --v)
    if (iSet[v]) return v;
  return -1;
}

// Day 0 gives 1899-12-30 and day 25569 gives 1970-01-01.
date::year_month_day DateOf(int64_t iDay) {
  return date::year_month_day{date::sys_days{date::days{iDay + DAY_ZERO_UNIX_DAYS}}};
}


// A value is readable when the field's reader does not fall back to its
// default: read with two different defaults, an unreadable text gives back each.
template <class T>
bool Reads(const detail::TScalarCodec<T>& iCodec, const std::string& iText, const T& iDefault1, const T& iDefault2) {
  // One default would not be enough: the integer text "0" read with default 0 looks like a
  // fallback, but read with default 1 it still gives 0 and so proves readable.
  return !(iCodec.FromText(iText, iDefault1) == iDefault1 && iCodec.FromText(iText, iDefault2) == iDefault2);
}

bool IsReadable(const TPersistentFieldInfo& iField, const std::string& iText) {
  switch (iField.Kind) {
    case pkInteger: return Reads<int32_t>(detail::IntegerCodec(), iText, 0, 1);
    case pkBoolean:
    case pkOnOff: return Reads(detail::BooleanCodec(), iText, false, true);
    case pkDateTime: return Reads(detail::DateTimeCodec(), iText, 0.0, 1.0);
    // Kinds without a check here count as readable, so this function reports nothing for them.
    default: return true;
  }
}

ISXMLNodePtr FindChild(const ISXMLNodePtr& iElement, const std::string& iName) {
  for (auto child : iElement->GetChildNodes())
    if (child->GetNodeName() == iName) return child;
  return nullptr;
}

// Reads the declared fields of an event; a malformed value loads the field's
// default, and each bad part is named in ioProblems.
void LoadEventFields(TSerializableObject& iObject, const ISXMLNodePtr& iXML, std::vector<std::string>& ioProblems) {
  const TClassConfig& config = iObject.GetClassConfig();
  for (const auto& field : config.Fields) {
    const std::string& key = field->Key;
    try {
      ISXMLNodePtr child;
      std::string text;
      if (field->IsScalar() && field->XMLAttribute) {
        text = iXML->GetAttribute(key);
      } else if ((child = FindChild(iXML, key)) && field->IsScalar()) {
        text = child->GetNodeText();
      }
      // An empty or absent value is not reported as malformed.
      if (!text.empty() && !IsReadable(*field, text))
        ioProblems.push_back(Quoted(key) + ": malformed value " + Quoted(text) + ", default used");
      if (field->IsScalar() && field->XMLAttribute) field->FromText(iObject, &text);
      else field->LoadXML(iObject, child);
      for (auto& problem : NestedActionListProblems(iObject, *field)) ioProblems.push_back(std::move(problem));
    } catch (const std::exception& e) {
      // Caught per field, so one part that throws is named and the remaining fields still load.
      ioProblems.push_back(Quoted(key) + ": " + e.what());
      if (field->IsScalar()) field->FromText(iObject, nullptr);
    }
  }
  for (auto child : iXML->GetChildNodes()) {
    const std::string name = child->GetNodeName();
    // Names beginning with "#" belong to nodes such as text and comments, which are not elements.
    if (!name.empty() && name[0] != '#' && !config.FindField(name))
      ioProblems.push_back(Quoted(name) + ": unknown element skipped");
  }
}

}  // namespace

TSchedulePattern ParseSchedulePattern(const std::string& iField, const std::string& iText, int iMin, int iMax) {
  TSchedulePattern result;
  const std::string prefix = iField + " " + Quoted(iText) + ": ";
  size_t start = 0;
  // The comparison includes the end so that an empty text or a trailing comma yields one last
  // empty element; start then lies past the end and the loop stops.
  while (start <= iText.size()) {
    size_t comma = iText.find(',', start);
    if (comma == std::string::npos) comma = iText.size();
    const std::string element = Trim(iText.substr(start, comma - start));
    start = comma + 1;
    if (element.empty()) continue;
    int first = 0, last = 0;
    const size_t dash = element.find('-');
    // A single number becomes a range of one. In "1-2-3" the split is at the first dash, the right
    // side "2-3" is no number, and the element is skipped.
    bool valid = ParseMember(element, first);
    if (valid) {
      last = first;
    } else if (dash != std::string::npos) {
      valid = ParseMember(Trim(element.substr(0, dash)), first) &&
              ParseMember(Trim(element.substr(dash + 1)), last) && first < last;
    }
    if (!valid) {
      result.Problems.push_back(prefix + "invalid element " + Quoted(element) + " skipped");
      continue;
    }
    // A range partly outside keeps its inner part: minute "50-70" sets 50 to 59 and adds one
    // problem, not one for each number dropped.
    bool outside = false;
    for (int v = first; v <= last; ++v) {
      if (v < iMin || v > iMax) outside = true;
      else result.Values.set(v);
    }
    if (outside)
      result.Problems.push_back(prefix + "element " + Quoted(element) + " reaches outside " + std::to_string(iMin) +
                                "-" + std::to_string(iMax));
  }
  // Also reached by an empty text, which therefore means never, not every value.
  if (result.Values.none()) result.Problems.push_back(prefix + "no valid value, the event never runs");
  return result;
}

// ---------------------------------------------------------------- TEventListItem

void TEventListItem::DescribeClass(TClassDescription& d) {
  using T = TEventListItem;
  d.XMLNodeName("Event").PersistencyUseClassName(false);
  TFieldDeclarer<T> f(d);
  // With the defaults an event runs daily at 00:00:00; a year of 0 matches every year.
  f.Integer("Year", &T::fYear, 0);
  f.String("Month", &T::fMonth, "1-12");
  f.String("Day", &T::fDay, "1-31");
  f.String("Weekday", &T::fWeekDay, "1-7");
  f.String("Hour", &T::fHour, "0");
  f.String("Minute", &T::fMinute, "0");
  f.String("Second", &T::fSecond, "0");
  f.String("Description", &T::fDescription);
  f.DateTime("LastExecution", &T::fLastExecution, 0);
  f.DateTime("Expiration", &T::fExpiration, 0);
  f.Boolean("RunInAutomation", &T::fRunInAutomation, true);
  f.Boolean("RunInAssist", &T::fRunInAssist, false);
  f.Boolean("RunOnAir", &T::fRunOnAir, true);
  f.Boolean("RunOffAir", &T::fRunOffAir, true);
  f.Integer("Playlist", &T::fPlaylist, 0);
  constexpr TNestedFieldMode ownActions{.AlwaysDeepCopy = true, .OmitIfEmpty = true};
  f.Serializable("ActionList", &T::fActions, ownActions);
  // As an attribute, this is read from the event's own node, not from a child element.
  f.OnOff("Enabled", &T::fEnabled, true).XMLAttribute();
  f.OnOff("NoLogging", &T::fNoLogging, false);
}

TEventListItem::TEventListItem(IInstanceData& iInstance)
    : TSerializableObject(iInstance), fActions(CreateActionList(iInstance)) {}

TEventListItem::~TEventListItem() = default;

void TEventListItem::AfterClassConfig(const TClassConfig& iConfig) {
  TSerializableObject::AfterClassConfig(iConfig);
  // Not yet shared: the first next execution comes without a change message.
  DoUpdate();
}

std::shared_ptr<IActionList> TEventListItem::GetActions() { return ReadField(fActions); }

void TEventListItem::SetTimeZone(ITimeZoneRulesPtr iZone) {
  TUpdateScope update(*this);
  // Leaves before fChanged is touched, so setting the same zone again marks no change. A null zone
  // goes back to the local one.
  if (iZone == fTimeZone) return;
  fTimeZone = std::move(iZone);
  fChanged |= CHANGE_NODETAIL;
}

void TEventListItem::TimeCorrectionChanged() {
  TUpdateScope update(*this);
  // fNextExecution still holds what the clock before the change made of the patterns.
  fOwedExecution = fNextExecution;
  // Keeps a clock set back from repeating moments: with the last execution at 12:00 and the clock
  // now at 11:30, DoUpdate searches from 12:00, so 11:45 is passed over.
  fNotBefore = fLastExecution;
  fChanged |= CHANGE_NODETAIL;
}

void TEventListItem::ParsePatterns() {
  fScheduleProblems.clear();
  auto parse = [this](const char* iField, const std::string& iText, int iMin, int iMax, std::bitset<256>& oSet) {
    TSchedulePattern pattern = ParseSchedulePattern(iField, iText, iMin, iMax);
    oSet = pattern.Values;
    fScheduleProblems.insert(fScheduleProblems.end(), pattern.Problems.begin(), pattern.Problems.end());
  };
  parse("Month", fMonth, 1, 12, fMonthSet);
  parse("Day", fDay, 1, 31, fDaySet);
  // Weekdays follow ISO numbering, 1 for Monday to 7 for Sunday, as DayMatches looks them up.
  parse("Weekday", fWeekDay, 1, 7, fWeekdaySet);
  parse("Hour", fHour, 0, 23, fHourSet);
  parse("Minute", fMinute, 0, 59, fMinuteSet);
  parse("Second", fSecond, 0, 59, fSecondSet);
}

void TEventListItem::DoUpdate() {
  TSerializableObject::DoUpdate();
  ParsePatterns();
  // Set first, so that each early return below leaves the event without a next execution, except
  // where an owed moment is put back.
  fNextExecution = -1;
  const TDateTime owed = std::exchange(fOwedExecution, -1);
  const TDateTime now = Instance().FakeNow();
  const int64_t nowSecond = ToWholeSeconds(now);
  if (!fEnabled || (fExpiration > 0 && fExpiration <= now)) return;
  // SearchFrom relies on this: with an empty set its first hour, minute or second would be -1 and
  // the moment built from it wrong.
  for (const auto* set : {&fMonthSet, &fDaySet, &fWeekdaySet, &fHourSet, &fMinuteSet, &fSecondSet})
    if (set->none()) return;
  // A moment the corrected clock jumped over stays next until it is announced.
  if (owed > -1 && ToWholeSeconds(owed) <= nowSecond && ToWholeSeconds(owed) > ToWholeSeconds(fLastExecution)) {
    // Stored in both fields because the exchange above emptied the owed one; without that, the
    // next unrelated update would lose the moment. Say 10:02 was next and the clock jumps from
    // 10:00 to 10:05: 10:02 stays next until fLastExecution reaches it, then the search resumes
    // from the current time.
    fOwedExecution = fNextExecution = owed;
    return;
  }
  // Once the clock has caught up, the lower bound has done its work. Unset, it converts to -86400
  // seconds, so the maximum below picks the current time.
  if (ToWholeSeconds(fNotBefore) <= nowSecond) fNotBefore = -1;
  const bool skipAmbiguous = Instance().GetOptions().Contains(goNoEventsDuringTimeSwitch);
  const int64_t next = FindNextExecution(std::max(nowSecond, ToWholeSeconds(fNotBefore)), skipAmbiguous);
  if (next >= 0) fNextExecution = static_cast<double>(next) / SECONDS_PER_DAY;
}

// All conditions must hold together: day "13" with weekday "5" means only a Friday the 13th,
// unlike cron, which accepts either.
bool TEventListItem::DayMatches(int64_t iDay) const {
  const date::year_month_day ymd = DateOf(iDay);
  const unsigned weekday = date::weekday{date::sys_days{ymd}}.iso_encoding();
  return fDaySet[static_cast<unsigned>(ymd.day())] && fMonthSet[static_cast<unsigned>(ymd.month())] &&
         fWeekdaySet[weekday] && (fYear <= 0 || static_cast<int>(ymd.year()) == fYear);
}

// Finds the first match strictly after iStart, by raising the smallest unit that still can and
// resetting those below it. With hours "6,18", minutes "0,30" and second "0", a start of 06:00:00
// gives 06:30:00, then 18:00:00, 18:30:00, and then 06:00:00 on the next matching day.
int64_t TEventListItem::SearchFrom(int64_t iStart, int64_t iLastDay) const {
  const int64_t day = FloorDiv(iStart, SECONDS_PER_DAY);
  const int64_t secondOfDay = iStart - day * SECONDS_PER_DAY;
  const int h = static_cast<int>(secondOfDay / 3600), m = static_cast<int>(secondOfDay / 60 % 60),
            s = static_cast<int>(secondOfDay % 60);
  const int firstHour = NextMember(fHourSet, 0), firstMinute = NextMember(fMinuteSet, 0),
            firstSecond = NextMember(fSecondSet, 0);
  auto at = [](int64_t iDay, int iHour, int iMinute, int iSecond) {
    return iDay * SECONDS_PER_DAY + iHour * 3600 + iMinute * 60 + iSecond;
  };
  if (DayMatches(day)) {
    // Comparing with the last member first guarantees that NextMember finds one and never returns
    // -1 here.
    if (fHourSet[h] && fMinuteSet[m] && LastMember(fSecondSet) > s) return at(day, h, m, NextMember(fSecondSet, s + 1));
    if (fHourSet[h] && LastMember(fMinuteSet) > m) return at(day, h, NextMember(fMinuteSet, m + 1), firstSecond);
    if (LastMember(fHourSet) > h) return at(day, NextMember(fHourSet, h + 1), firstMinute, firstSecond);
  }
  for (int64_t d = day + 1; d <= iLastDay; ++d) {
    // No later day can match a year that has passed.
    if (fYear > 0 && static_cast<int>(DateOf(d).year()) > fYear) return -1;
    if (DayMatches(d)) return at(d, firstHour, firstMinute, firstSecond);
  }
  return -1;
}

int64_t TEventListItem::FindNextExecution(int64_t iNowSecond, bool iSkipAmbiguous) const {
  const ITimeZoneRulesPtr zone = fTimeZone ? fTimeZone : LocalTimeZone();
  // Measured from the original time, not from start, so rejected candidates do not extend the
  // search.
  const int64_t lastDay = FloorDiv(iNowSecond, SECONDS_PER_DAY) + SEARCH_DAYS;
  int64_t start = iNowSecond;
  // Each rejection moves past one whole clock change; a century holds a few hundred.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const int64_t candidate = SearchFrom(start, lastDay);
    if (candidate < 0) return -1;
    const TLocalTimeInfo info = zone->Classify(candidate);
    // For a daily 02:30 and a skipped stretch from 02:00 to 03:00, the search restarts at
    // 02:59:59. Because SearchFrom looks strictly after its start, 03:00:00 itself can still
    // match; otherwise 02:30 on the next day is found.
    const bool rejected = info.Kind == ltkNonexistent || (iSkipAmbiguous && info.Kind == ltkAmbiguous);
    if (!rejected) return candidate;
    // Every moment up to the end of the skipped or repeated stretch is rejected alike.
    start = std::max(candidate, info.StretchEnd - 1);
  }
  return -1;
}

void TEventListItem::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  // Cleared first, so the problems describe the latest load only.
  fLoadProblems.clear();
  LoadEventFields(*this, iXML, fLoadProblems);
}

IEventListItemPtr CreateEventListItem(IInstanceData& iInstance) {
  // A registered class whose instance is not an IEventListItem fails the cast, and the built-in
  // TEventListItem is created instead.
  if (IFactoryClassPtr registered = FindHighestPriorityClass(iInstance, IEventListItem::IID))
    if (auto item = std::dynamic_pointer_cast<IEventListItem>(registered->CreateInstance(iInstance))) return item;
  return CreateInstanceObject<TEventListItem>(iInstance);
}

}  // namespace skarvel
