/*
 * Turns the text of a console ID export into lists of devices, mixers and name/value lines, keeps
 * a searchable text per logic ID, and converts between fader travel and decibels. An export is
 * loaded first through LoadFromFile or SetText; the queries then read fFile on each call and cache
 * nothing. The names Devices and Mixers return are the ones the line queries put back into section
 * names. LogicIDs yields the line type that TDHDLogicDescriptions::Set takes, and FilterText
 * prepares the text DHDFilterMatches searches. The two fader functions share one table.
 */
#include "modules/DHD/DHDToolbox.h"

#include <cmath>
#include <sstream>

#include "Classes/text/Tools.h"

namespace skarvel {

void TDHDToolboxExport::LoadFromFile(const std::string& iFileName) { fFile.LoadFromFile(iFileName); }

void TDHDToolboxExport::SetText(const std::string& iText) { fFile.SetText(iText); }

// A section that is just the prefix has no name to give and is passed over. With the prefix
// "Logic.", the section "Logic.Studio1" yields "Studio1".
std::vector<std::string> TDHDToolboxExport::SectionsAfter(const std::string& iPrefix) const {
  std::vector<std::string> names;
  for (const std::string& section : fFile.Sections())
    if (section.size() > iPrefix.size() && StartsTextASCII(section, iPrefix)) {
      const std::string name = section.substr(iPrefix.size());
      bool known = false;
      // Names that differ only in ASCII case count as one, and the spelling met first is kept.
      for (const std::string& other : names) known |= LowerCaseASCII(other) == LowerCaseASCII(name);
      if (!known) names.push_back(name);
    }
  return names;
}

std::vector<std::string> TDHDToolboxExport::Devices() const { return SectionsAfter("Logic."); }

std::vector<std::string> TDHDToolboxExport::Mixers(const std::string& iDevice) const {
  return SectionsAfter("Channels." + iDevice + ".");
}

TDHDNameValueLines TDHDToolboxExport::Lines(const std::string& iSection) const {
  TDHDNameValueLines lines;
  // The reader already drops the lines that start with ";".
  for (const TIniValue& value : fFile.ReadSectionValues(iSection)) lines.emplace_back(value.Name, value.Value);
  return lines;
}

TDHDNameValueLines TDHDToolboxExport::LogicIDs(const std::string& iDevice) const { return Lines("Logic." + iDevice); }

TDHDNameValueLines TDHDToolboxExport::AudioIDs(const std::string& iDevice) const { return Lines("Audio." + iDevice); }

TDHDNameValueLines TDHDToolboxExport::FaderChannels(const std::string& iDevice, const std::string& iMixer) const {
  return Lines("Channels." + iDevice + "." + iMixer);
}

// ---------------------------------------------------------------- logic descriptions

void TDHDLogicDescriptions::Set(const TDHDNameValueLines& iLines) {
  // Old descriptions are cleared first, so an ID missing from the new lines ends up empty. When
  // two lines carry the same ID, the later one wins.
  for (int id = 1; id <= MAX_DHD_LOGIC; ++id) fDescriptions[static_cast<size_t>(id)].clear();
  fDescriptions[0] = "(None)";
  for (const auto& [name, value] : iLines) {
    if (name.size() < 3) continue;
    uint32_t number = 0;
    const std::string digits = name.substr(2);
    // At least one digit is left here because shorter names were skipped. The limit of eight hex
    // digits keeps the value within 32 bits, so stoul cannot throw.
    if (digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
    number = static_cast<uint32_t>(std::stoul(digits, nullptr, 16)) & 0xFFFF;
    if (number >= 1 && number <= MAX_DHD_LOGIC) fDescriptions[number] = value;
  }
}

const std::string& TDHDLogicDescriptions::Get(int iLogic) const {
  // An ID out of range gets this shared empty string, so the returned reference stays valid.
  static const std::string none;
  return iLogic < 0 || iLogic > MAX_DHD_LOGIC ? none : fDescriptions[static_cast<size_t>(iLogic)];
}

std::string TDHDLogicDescriptions::FilterText(int iLogic) const {
  return std::to_string(iLogic) + " " + LowerCaseASCII(Get(iLogic));
}

// The text must already be lower case, as FilterText makes it, since only the filter is lowered
// here. Words match as substrings in any order: "mic 12" finds "12 mic left". An empty filter
// matches everything.
bool DHDFilterMatches(const std::string& iText, const std::string& iFilter) {
  std::istringstream words(LowerCaseASCII(Trim(iFilter)));
  std::string word;
  while (words >> word)
    if (iText.find(word) == std::string::npos) return false;
  return true;
}

// ---------------------------------------------------------------- fader law

namespace {

struct TFaderLawPoint {
  double Position, Level;
};

// Both columns must stay in ascending order, because the two functions take the first segment that
// reaches the value.
constexpr TFaderLawPoint kFaderLaw[] = {{0, -127},     {0.0625, -71}, {0.125, -62}, {0.1875, -52}, {0.25, -43},
                                        {0.3125, -27}, {0.375, -21},  {0.4375, -17}, {0.5, -13},    {0.5625, -10},
                                        {0.625, -6},   {0.6875, -3},  {0.75, 0},     {0.8125, 3},   {0.875, 6},
                                        {0.9375, 10},  {1, 10}};

}  // namespace

// Interpolates linearly between neighbouring points: 0.78125 lies halfway from 0.75 to 0.8125,
// giving 1.5 dB. Travel outside 0 to 1 gets the level of the nearer end.
double DHDFaderLevel(double iPosition) {
  if (iPosition <= kFaderLaw[0].Position) return kFaderLaw[0].Level;
  for (size_t i = 1; i < std::size(kFaderLaw); ++i) {
    const TFaderLawPoint& a = kFaderLaw[i - 1];
    const TFaderLawPoint& b = kFaderLaw[i];
    if (iPosition <= b.Position) return a.Level + (b.Level - a.Level) * (iPosition - a.Position) / (b.Position - a.Position);
  }
  return kFaderLaw[std::size(kFaderLaw) - 1].Level;
}

// The flat last segment is never interpolated, which would divide by zero: 10 dB already matches
// the segment before it, and anything higher returns 1.
double DHDFaderPosition(double iLevel) {
  if (iLevel <= kFaderLaw[0].Level) return 0;
  for (size_t i = 1; i < std::size(kFaderLaw); ++i) {
    const TFaderLawPoint& a = kFaderLaw[i - 1];
    const TFaderLawPoint& b = kFaderLaw[i];
    // The first segment that reaches the level: 10 dB is the end of travel's
    // flat top, shown at its lower end.
    if (iLevel <= b.Level) return a.Position + (b.Position - a.Position) * (iLevel - a.Level) / (b.Level - a.Level);
  }
  return 1;
}

std::vector<std::string> DHDLinesText(const TDHDNameValueLines& iLines) {
  std::vector<std::string> lines;
  lines.reserve(iLines.size());
  for (const auto& [name, value] : iLines) lines.push_back(name + "=" + value);
  return lines;
}

TDHDNameValueLines DHDLinesFromText(const std::vector<std::string>& iLines) {
  TDHDNameValueLines lines;
  for (const std::string& line : iLines) {
    if (Trim(line).empty()) continue;
    const size_t equals = line.find('=');
    // Only the first "=" separates, so "A=B=C" becomes the name "A" and the value "B=C". Nothing
    // is trimmed from either side.
    if (equals == std::string::npos) lines.emplace_back(line, std::string());
    else lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return lines;
}

}  // namespace skarvel
