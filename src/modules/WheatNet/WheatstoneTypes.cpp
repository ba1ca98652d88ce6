/*
 * Converts between the command tables in memory, their stored key and value form, and the lines
 * exchanged with the system. The tables are reached through Get and Set, which hold the range
 * checks, so the loading, saving and event code needs none. Both parsers rest on WheatNetSplit,
 * which accepts a line only as a whole. The three functions at the end build the lines the BLADE
 * remote sends.
 */
#include "modules/WheatNet/WheatstoneTypes.h"

#include <charconv>

namespace skarvel {

namespace {

// Get returns a reference, so an out-of-range request needs an empty string that outlives the
// call.
const std::string kNoWheatstoneCommand;

// Refuses empty text and signs, so WheatNetNumber never sees a negative number.
bool WheatNetDigits(const std::string& iText) {
  return !iText.empty() && iText.find_first_not_of("0123456789") == std::string::npos;
}

// The number of a run of digits; 0 when it does not fit.
int WheatNetNumber(const std::string& iDigits) {
  // "007" gives 7, while "2147483648" overflows an int and gives 0. Inputs and ports count from 1,
  // so 0 falls outside both ranges and the report is dropped later.
  int value = 0;
  const auto [end, error] = std::from_chars(iDigits.data(), iDigits.data() + iDigits.size(), value);
  return error == std::errc() && end == iDigits.data() + iDigits.size() ? value : 0;
}

// "<" iHead digits "|" iAttribute ":" digit ">" with nothing around it: the digits and the last digit.
bool WheatNetSplit(const std::string& iLine, const std::string& iHead, std::string& oNumber, std::string& oAttribute,
                   int& oDigit) {
  // Index of the first digit of the number. At least six characters must follow: a digit, the bar,
  // one attribute character, the colon, a digit and the closing bracket. The size is tested first,
  // which makes the character accesses after it valid.
  const size_t head = iHead.size() + 1;
  if (iLine.size() < head + 6 || iLine[0] != '<' || iLine.compare(1, iHead.size(), iHead) != 0 || iLine.back() != '>')
    return false;
  const size_t bar = iLine.find('|', head);
  if (bar == std::string::npos) return false;
  oNumber = iLine.substr(head, bar - head);
  // Counted from the end, so an attribute may itself contain a colon. For "<SLIO:7|LVL:1>" head is
  // 6, bar 7 and colon 11, which gives "7", "LVL" and 1.
  const size_t colon = iLine.size() - 3;
  // Refuses an empty attribute and keeps the length computed below from wrapping around.
  if (iLine[colon] != ':' || colon <= bar + 1) return false;
  oAttribute = iLine.substr(bar + 1, colon - bar - 1);
  const char digit = iLine[colon + 1];
  // On failure oNumber and oAttribute may already be overwritten; oDigit is set only on success.
  if (digit < '0' || digit > '9' || !WheatNetDigits(oNumber)) return false;
  oDigit = digit - '0';
  return true;
}

}  // namespace

const std::string& TWheatNetMixerRemoteConfigData::Get(int iInput, TWheatstoneInputCommand iCommand) const {
  if (iInput < 1 || iInput > WHEATSTONE_MIXER_MAX_INPUT) return kNoWheatstoneCommand;
  // Input 5 with icCueOff is InputCommands[4][3].
  return InputCommands[static_cast<size_t>(iInput - 1)][iCommand];
}

void TWheatNetMixerRemoteConfigData::Set(int iInput, TWheatstoneInputCommand iCommand, const std::string& iText) {
  // An input out of range is ignored without an error.
  if (iInput >= 1 && iInput <= WHEATSTONE_MIXER_MAX_INPUT) InputCommands[static_cast<size_t>(iInput - 1)][iCommand] = iText;
}

IConfigValuesPtr TWheatNetMixerRemoteConfigData::GetConfig() const {
  IConfigValuesPtr values = TConfigStringList::Create();
  for (int i = 1; i <= WHEATSTONE_MIXER_MAX_INPUT; ++i)
    for (int c = icChannelOn; c <= icCueOff; ++c) {
      // The loop counts in int because a plain enum has no increment. The enum's key becomes part
      // of the stored name, so renaming it would cut off commands already saved.
      const auto command = TWheatstoneInputCommand(c);
      if (!Get(i, command).empty())
        values->WriteString("Input" + std::to_string(i) + TEnum<TWheatstoneInputCommand>::ToKey(command), Get(i, command));
    }
  return values;
}

void TWheatNetMixerRemoteConfigData::SetConfig(const IConfigValuesPtr& iConfig) {
  for (int i = 1; i <= WHEATSTONE_MIXER_MAX_INPUT; ++i)
    for (int c = icChannelOn; c <= icCueOff; ++c) {
      const auto command = TWheatstoneInputCommand(c);
      // Sets all 64 x 4 entries, so no command of the previous record remains.
      Set(i, command, iConfig->ReadString("Input" + std::to_string(i) + TEnum<TWheatstoneInputCommand>::ToKey(command), ""));
    }
}

std::vector<std::string> TWheatNetMixerRemoteConfigData::SubscriptionLines() const {
  std::vector<std::string> lines;
  for (int i = 1; i <= WHEATSTONE_MIXER_MAX_INPUT; ++i) {
    // On and off share one subscription, so either command is enough: input 3 with only a Channel
    // Off command yields "<INPUTSUBSCRIBE:3|ON:1>".
    if (!Get(i, icChannelOn).empty() || !Get(i, icChannelOff).empty())
      lines.push_back("<INPUTSUBSCRIBE:" + std::to_string(i) + "|ON:1>");
    if (!Get(i, icCueOn).empty() || !Get(i, icCueOff).empty())
      lines.push_back("<INPUTSUBSCRIBE:" + std::to_string(i) + "|CUE:1>");
  }
  return lines;
}

std::string TWheatNetMixerRemoteConfigData::EventCommand(int iInput, const std::string& iAttribute, int iValue) const {
  // The parser lets any digit through, so 2 to 9 are stopped here and run nothing.
  if (iValue != 0 && iValue != 1) return {};
  if (iAttribute == "ON") return Get(iInput, iValue == 1 ? icChannelOn : icChannelOff);
  if (iAttribute == "CUE") return Get(iInput, iValue == 1 ? icCueOn : icCueOff);
  return {};
}

const std::string& TWheatNetBladeRemoteConfigData::Get(int iSLIO, bool iOn) const {
  if (iSLIO < 1 || iSLIO > WHEATSTONE_BLADE_MAX_SLIO) return kNoWheatstoneCommand;
  // Index 0 holds the off command and 1 the on command.
  return SLIOCommands[static_cast<size_t>(iSLIO - 1)][iOn ? 1 : 0];
}

void TWheatNetBladeRemoteConfigData::Set(int iSLIO, bool iOn, const std::string& iText) {
  if (iSLIO >= 1 && iSLIO <= WHEATSTONE_BLADE_MAX_SLIO) SLIOCommands[static_cast<size_t>(iSLIO - 1)][iOn ? 1 : 0] = iText;
}

IConfigValuesPtr TWheatNetBladeRemoteConfigData::GetConfig() const {
  IConfigValuesPtr values = TConfigStringList::Create();
  for (int i = 1; i <= WHEATSTONE_BLADE_MAX_SLIO; ++i)
    for (bool on : {true, false})
      if (!Get(i, on).empty()) values->WriteString("SLIO" + std::to_string(i) + (on ? "On" : "Off"), Get(i, on));
  return values;
}

void TWheatNetBladeRemoteConfigData::SetConfig(const IConfigValuesPtr& iConfig) {
  for (int i = 1; i <= WHEATSTONE_BLADE_MAX_SLIO; ++i)
    for (bool on : {true, false}) Set(i, on, iConfig->ReadString("SLIO" + std::to_string(i) + (on ? "On" : "Off"), ""));
}

bool ParseWheatNetInputEvent(const std::string& iLine, TWheatNetInputEvent& oEvent) {
  std::string number, attribute;
  int digit = 0;
  // WheatNetSplit takes any characters as the attribute, hence the extra test for white space
  // below.
  if (!WheatNetSplit(iLine, "INPUT_EVENT:", number, attribute, digit)) return false;
  // the attribute is one run of visible characters
  for (char c : attribute)
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') return false;
  oEvent = {WheatNetNumber(number), attribute, digit};
  return true;
}

TWheatNetSLIOReport ParseWheatNetSLIOLine(const std::string& iLine, int& oSLIO, int& oLevel) {
  std::string number, attribute;
  // Each head includes its colon, so "SLIO:" cannot match an event line and the order of the two
  // does not matter. oLevel may be changed even when the result is srNone.
  for (const auto& [head, kind] : {std::pair{"SLIOEVENT:", srEvent}, std::pair{"SLIO:", srState}})
    if (WheatNetSplit(iLine, head, number, attribute, oLevel) && attribute == "LVL") {
      oSLIO = WheatNetNumber(number);
      return kind;
    }
  return srNone;
}

// These builders check no range and add no line ending.
std::string WheatNetSubscribeSLIOLine(int iSLIO) { return "<SLIOSUB:" + std::to_string(iSLIO) + "|LVL:1>"; }
std::string WheatNetQuerySLIOLine(int iSLIO) { return "<SLIO:" + std::to_string(iSLIO) + "?LVL>"; }
std::string WheatNetSetSLIOLine(int iSLIO, bool iOn) {
  return "<SLIO:" + std::to_string(iSLIO) + "|LVL:" + (iOn ? "1" : "0") + ">";
}

}  // namespace skarvel
