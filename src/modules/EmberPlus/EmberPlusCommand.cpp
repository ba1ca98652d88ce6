/*
 * Decides whether a received parameter value fires a rule and, if so, which command text results.
 * The stored rule object and its plain copy share one test, so equal fields give equal answers.
 * The list turns its objects into such copies, which a connection thread can evaluate without
 * locking.
 */
#include "modules/EmberPlus/EmberPlusCommand.h"

#include <cstdlib>

#include "Classes/text/Tools.h"
#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

namespace {

// The text as a number ("." or "," before the decimals); 0 when it is none.
float EmberPlusRuleNumber(const std::string& iText) {
  std::string text = TrimSpaces(iText);
  for (char& c : text)
    if (c == ',') c = '.';
  if (text.empty()) return 0.0f;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Text after the number voids it: "3,5" gives 3.5, but "1,234.5" becomes "1.234.5", where strtod
  // stops at the second dot, so the result is 0.
  if (end != text.c_str() + text.size()) return 0.0f;
  return static_cast<float>(value);
}

bool EmberPlusRuleMatches(const std::string& iRuleParameter, TDataCondition iCondition, const std::string& iRuleValue,
                          const std::string& iParameter, const std::string& iValue) {
  if (iParameter != iRuleParameter) return false;
  const float received = EmberPlusRuleNumber(iValue);
  const float configured = EmberPlusRuleNumber(iRuleValue);
  switch (iCondition) {
    // Equality compares the texts as they are, while the ordering conditions compare numbers:
    // "1,0" and "1" are unequal here, yet dcLessOrEqual accepts them.
    case dcEquals: return iValue == iRuleValue;
    case dcNotEquals: return iValue != iRuleValue;
    case dcLess: return received < configured;
    case dcLessOrEqual: return received <= configured;
    case dcGreaterOrEqual: return received >= configured;
    case dcGreater: return received > configured;
    case dcAny: return true;
  }
  return false;
}

}  // namespace

bool TEmberPlusCommand::Matches(const std::string& iParameter, const std::string& iValue) {
  TReadScope read(*this);
  return EmberPlusRuleMatches(fParameter, fValueCondition, fValue, iParameter, iValue);
}

void TEmberPlusCommand::ExecuteIfMatches(const std::string& iParameter, const std::string& iValue) {
  // The command text is built under the read lock but executed after its release, so a command
  // that changes this rule does not meet a lock still held here.
  std::string command;
  {
    TReadScope read(*this);
    if (!fEnabled || !EmberPlusRuleMatches(fParameter, fValueCondition, fValue, iParameter, iValue)) return;
    command = ReplaceAll(fCommand, "$VALUE", iValue);
  }
  if (!command.empty()) RequireCommandRouter(Instance())->ExecuteCommand(command);
}

bool TEmberPlusRule::Matches(const std::string& iParameter, const std::string& iValue) const {
  return EmberPlusRuleMatches(Parameter, ValueCondition, Value, iParameter, iValue);
}

std::string TEmberPlusRule::CommandFor(const std::string& iParameter, const std::string& iValue) const {
  if (!Enabled || !Matches(iParameter, iValue)) return "";
  return ReplaceAll(Command, "$VALUE", iValue);
}

IBaseListPtr TEmberPlusCommandList::CreateEmpty() {
  return CreateInstanceObject<TEmberPlusCommandList>(Instance(), true);
}

// The getters return copies, so the rules do not depend on the list's objects once this returns.
std::vector<TEmberPlusRule> TEmberPlusCommandList::Snapshot() {
  std::vector<TEmberPlusRule> rules;
  for (int i = 0; i < GetCount(); ++i) {
    IEmberPlusCommandPtr item = GetItem(i);
    TEmberPlusRule rule;
    rule.Enabled = item->GetEnabled();
    rule.Parameter = item->GetParameter();
    rule.ValueCondition = item->GetValueCondition();
    rule.Value = item->GetValue();
    rule.Command = item->GetCommand();
    rules.push_back(std::move(rule));
  }
  return rules;
}

}  // namespace skarvel
