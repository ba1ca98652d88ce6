/*
 * Puts what the metadata readers find into one file item. Plain texts pass the trimming option,
 * while exact values, joined lists and numbers are stored untrimmed, and markers are filtered by
 * the wanted set the caller hands in. The text parsers turn an unreadable number into 0.
 */
#include "modules/BassAudio/MetadataTarget.h"

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/Tools.h"

namespace skarvel {

TFileImportOptions TMetadataTarget::Options() const {
  auto settings = fInstance.GetService<IFactoryImportSettings>();
  return settings ? settings->GetFileImportOptions() : TFileImportOptions{};
}

std::string TMetadataTarget::ApplyTextOptions(const std::string& iText) const {
  return HasOption(fioStripWhitespace) ? Trim(iText) : iText;
}

void TMetadataTarget::SetAttribute(const std::string& iName, const std::string& iValue) {
  if (!iValue.empty()) fItem->GetAttributes()->SetValue(iName, ApplyTextOptions(iValue));
}

// Works on the name=value line itself, so an empty value still leaves the line "name=" in the
// list.
void TMetadataTarget::SetAttributeExactly(const std::string& iName, const std::string& iValue) {
  IStringsPtr attributes = fItem->GetAttributes();
  const int index = attributes->IndexOfName(iName);
  if (index >= 0)
    attributes->SetItem(index, iName + "=" + iValue);
  else
    attributes->Add(iName + "=" + iValue);
}

// Two lines "Rock" and "Pop" become "Rock/Pop"; the trimming option is not applied here.
void TMetadataTarget::SetListAttribute(const std::string& iName, const std::vector<std::string>& iLines) {
  if (iLines.empty()) return;
  std::string joined;
  for (size_t i = 0; i < iLines.size(); ++i) joined += (i ? "/" : "") + iLines[i];
  fItem->GetAttributes()->SetValue(iName, joined);
}

void TMetadataTarget::AddIntegerAttribute(const std::string& iName, int64_t iNumber) {
  if (iNumber > 0) fItem->GetAttributes()->Add(iName + "=" + std::to_string(iNumber));
}

// Taking the type off the set keeps a later call with the same set from overwriting the position.
void TMetadataTarget::SetWantedMarker(TCuePositionTypes& ioWanted, TCuePositionType iType, TTimeValue iPosition) {
  if (!ioWanted.Contains(iType)) return;
  fItem->SetCuePosition(iType, iPosition);
  ioWanted.Exclude(iType);
}

// "1500" gives 1.5: the divisor is a double, so fractions survive.
double MillisecondsText(const std::string& iText) {
  int32_t value = 0;
  return TryStrToInt32(iText, value) ? value / 1000.0 : 0.0;
}

double SecondsText(const std::string& iText) { return StrToFloatDotDef(iText, 0); }

}  // namespace skarvel
