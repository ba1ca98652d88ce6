// The stored forms of a playlist item: the XML element "PlaylistItem" and the
// value-tree object with the same keys, with the older XML forms that earlier
// files use. Loading takes every good part of a stored item: an unknown
// element is skipped and a malformed value loads the field's default, and
// both are noted in the item's load report and the system log.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <span>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/PersistentStorage.h"
#include "Playlist/Actions.h"
#include "Playlist/PlaylistItem.h"

namespace skarvel {

namespace {

constexpr double MS_PER_DAY = 86400000.0;

std::string Quoted(const std::string& iText) { return "\"" + iText + "\""; }

bool IsMarkupNode(std::string_view iName) { return iName.empty() || iName[0] == '#'; }

// False for an element that holds markup where its text belongs.
bool TryNodeText(const ISXMLNodePtr& iNode, std::string& oText) {
  try {
    oText = iNode->GetNodeText();
    return true;
  } catch (const EXMLError&) {
    return false;
  }
}

// A text is read when the field's reader does not fall back to its default:
// read with two different defaults, an unreadable text gives back each.
template <class T>
bool Parses(const detail::TScalarCodec<T>& iCodec, const std::string& iText, const T& iDefault1, const T& iDefault2) {
  try {
    return !(iCodec.FromText(iText, iDefault1) == iDefault1 && iCodec.FromText(iText, iDefault2) == iDefault2);
  } catch (const std::exception&) {
    return false;  // numbers beyond their range
  }
}

bool IsReadableText(const TPersistentFieldInfo& iField, const std::string& iText) {
  switch (iField.Kind) {
    case pkInteger:
      return Parses<int32_t>(detail::IntegerCodec(), iText, 0, 1);
    case pkInt64:
      return Parses<int64_t>(detail::Int64Codec(), iText, 0, 1);
    case pkBoolean:
    case pkOnOff:
      return Parses(detail::BooleanCodec(), iText, false, true);
    case pkFloat:
      return Parses(detail::FloatCodec(), iText, 0.0, 1.0);
    case pkDateTime:
      return Parses(detail::DateTimeCodec(), iText, 0.0, 1.0);
    case pkTime:
      return Parses(detail::TimeCodec(), iText, 0.0, 1.0);
    case pkTimeValue:
      return Parses(detail::TimeValueCodec(), iText, 0.0, 1.0);
    case pkColor:
      return Parses<TColor>(detail::ColorCodec(), iText, 0, 1);
    case pkBytes: {
      TBytes bytes;
      return TryBase64ToBytes(iText, bytes);
    }
    case pkEnum: {
      int ordinal;
      return !iField.EnumType() || iField.EnumType()->TryFromKey(iText, ordinal);
    }
    case pkEnumSetList: {
      const TEnumTypeInfo* type = iField.EnumType();
      if (!type) return true;
      const TOrdinalSet none, first{0};
      return !(type->SetFromString(iText, none) == none && type->SetFromString(iText, first) == first);
    }
    default:
      return true;
  }
}

// Elements that LoadOlderXMLForm reads whether or not a field has their name.
bool IsOlderXMLFormName(std::string_view iName) {
  return iName == "Artist" || iName == "Options" || iName == "FixTime" || iName == "UserData" || iName == "Picture";
}

// Option names that older files wrote and that now live in the timing.
bool IsOlderOptionName(const std::string& iName) { return iName == "NoBacktiming" || iName == "SoftFixedTime"; }

}  // namespace

// ---------------------------------------------------------------- fixed time

std::string FixTimeToStr(TDateTime iValue) {
  // Only the time of day counts; the fraction of a negative day number is
  // its time of day as well.
  const double fraction = std::fabs(iValue - std::trunc(iValue));
  int64_t ms = std::llround(fraction * MS_PER_DAY);
  if (ms >= static_cast<int64_t>(MS_PER_DAY)) ms = static_cast<int64_t>(MS_PER_DAY) - 1;
  const int64_t seconds = ms / 1000;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

bool TryStrToFixTime(const std::string& iText, TDateTime& oValue) {
  const TDateTime value = StrToSignedTimeDef(iText, -1);
  if (value < 0) return false;  // unreadable, or a negative time that is no time of day
  oValue = value;
  return true;
}

// ---------------------------------------------------------------- writing

void TPlaylistItem::DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) {
  TSerializableObject::DoSaveXMLData(iElement, iFilter);
  if (!(iFilter & ITEMFILTER_TIMING) && (fTiming == timHard || fTiming == timSoft))
    iElement->AddChild("FixTime", FixTimeToStr(fFixTime));
}

IPersistentObjectPtr TPlaylistItem::DoSave(uint32_t iFilter) {
  IPersistentObjectPtr result = TSerializableObject::DoSave(iFilter);
  if (!(iFilter & ITEMFILTER_TIMING)) {
    if (fTiming == timHard || fTiming == timSoft) result->SetString("FixTime", FixTimeToStr(fFixTime));
    if (fTiming == timSoft && fFixTimeFrame > 0) result->SetNumber("FixTimeFrame", fFixTimeFrame);
  }
  return result;
}

ISXMLNodePtr TPlaylistItem::SaveAsXMLRenamed(const ISXMLDocumentPtr& iDocument, const std::string& iTagName,
                                             uint32_t iFilter) {
  try {
    return TSerializableObject::SaveAsXMLRenamed(iDocument, iTagName, iFilter);
  } catch (const std::exception& e) {
    // Names the item, so that a failing playlist save says which one failed.
    throw Exception(std::string(e.what()) + " (" + GetSummary() + ")");
  }
}

std::string TPlaylistItem::GetFilteredXML(uint32_t iFilter) {
  TReadScope read(*this);
  ISXMLDocumentPtr document = CreateXMLDoc();
  document->SetDocumentElement(SaveAsXML(document, iFilter));
  return document->GetXML(false);
}

// ---------------------------------------------------------------- reading

bool TPlaylistItem::IsKnownStoredName(const std::string& iName) {
  // Own code and older forms; "Class" and the metadata that a playlist
  // stores in the same element or object.
  return iName == "FixTime" || iName == "UserData" || iName == "Picture" || iName == "Class" || iName == "ID" ||
         iName == "State" || iName == "Flags";
}

void TPlaylistItem::ReportLoadProblem(const std::string& iProblem) { fLoadProblems.push_back(iProblem); }

void TPlaylistItem::FinishLoad(const std::vector<std::string>& iProblems) {
  if (iProblems.empty()) return;
  ISystemLogPtr log = Instance().GetSystemLog();
  if (!log) return;
  std::string text;
  for (const auto& problem : iProblems) text += (text.empty() ? "" : "; ") + problem;
  log->Log(lcWarning, "Playlist item " + Quoted(GetSummary()) + ": " + text);
}

void TPlaylistItem::LoadFromXML(const ISXMLNodePtr& iXML) {
  std::vector<std::string> problems;
  {
    TUpdateScope update(*this);
    fLoadProblems.clear();
    TSerializableObject::LoadFromXML(iXML);
    problems = fLoadProblems;
  }
  FinishLoad(problems);
}

void TPlaylistItem::Load(const IPersistentStoragePtr& iSource) {
  std::vector<std::string> problems;
  {
    TUpdateScope update(*this);
    fLoadProblems.clear();
    TSerializableObject::Load(iSource);
    problems = fLoadProblems;
  }
  FinishLoad(problems);
}

void TPlaylistItem::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  // Values absent from the element must not survive from before.
  fAttributes.Clear();
  fOptions = {};
  fIconFilename.clear();
  const TSXMLChildIndex children(iXML);
  LoadFieldsFromXML(iXML, children);
  LoadOlderXMLForms(children);
}

void TPlaylistItem::LoadFieldsFromXML(const ISXMLNodePtr& iXML, const TSXMLChildIndex& iChildren) {
  // The field each child names, found once: most fields have no child, and
  // they then load their default without a search of the children.
  // An item's few children fit on the stack.
  std::array<const TPersistentFieldInfo*, 32> fewNamed;
  std::vector<const TPersistentFieldInfo*> manyNamed;
  const size_t count = iChildren.GetCount();
  if (count > fewNamed.size()) manyNamed.resize(count);
  const std::span<const TPersistentFieldInfo*> named(count > fewNamed.size() ? manyNamed.data() : fewNamed.data(),
                                                     count);
  const TClassConfig& config = GetClassConfig();
  std::string spare;
  for (size_t i = 0; i < count; ++i) named[i] = config.FindField(iChildren.GetNameView(i, spare));
  // A scalar's text is read once. An unreadable text leaves the default, so
  // only a default result is checked again; a reader that fails is one too.
  auto readScalar = [this](const TPersistentFieldInfo& iField, const std::string& iText) {
    const auto reportMalformed = [&] {
      ReportLoadProblem(Quoted(iField.Key) + ": malformed value " + Quoted(iText));
    };
    try {
      iField.FromText(*this, &iText);
    } catch (const std::exception&) {
      if (!iText.empty()) reportMalformed();
      throw;
    }
    if (!iText.empty() && (iField.Kind == pkBytes || iField.IsDefault(*this)) && !IsReadableText(iField, iText))
      reportMalformed();
  };
  for (const auto& field : GetClassConfig().Fields) {
    const std::string& key = field->Key;
    const bool hasChild = std::find(named.begin(), named.end(), field.get()) != named.end();
    try {
      if (field->IsScalar() && field->XMLAttribute) {
        // A missing attribute counts as present with empty text.
        readScalar(*field, iXML->GetAttribute(key));
        continue;
      }
      if (field->IsScalar()) {
        // The text is read in place once, checked, and given to the field.
        std::string text;
        bool found = false, markup = false;
        try {
          found = hasChild && iChildren.FindText(key, text);
        } catch (const EXMLError&) {
          found = markup = true;
        }
        if (markup) ReportLoadProblem(Quoted(key) + ": malformed value");
        if (found && !markup) readScalar(*field, text);
        else field->FromText(*this, nullptr);
        continue;
      }
      ISXMLNodePtr child = hasChild ? iChildren.Find(key) : nullptr;
      if (child && field->Kind == pkEnumSet && field->EnumType()) {
        for (auto member : child->GetChildNodes()) {
          std::string name = member->GetNodeName();
          if (IsMarkupNode(name)) continue;
          if (!field->ItemTag.empty()) {
            if (name != field->ItemTag) continue;
            name = member->GetAttribute("Name");
          }
          int ordinal;
          if (field->EnumType()->TryFromKey(name, ordinal)) continue;
          if (key == "Options" && IsOlderOptionName(name)) continue;
          ReportLoadProblem(Quoted(key) + ": unknown value " + Quoted(name));
        }
      }
      field->LoadXML(*this, child);
      // Only what was read can have problems; asking a list not stored for
      // its problems would make one that the item makes when first needed.
      if (child)
        for (const auto& problem : NestedActionListProblems(*this, *field)) ReportLoadProblem(problem);
    } catch (const std::exception& e) {
      ReportLoadProblem(Quoted(key) + ": " + e.what());
      // A scalar falls back to its default; a list or nested object keeps
      // what it read before the failure.
      if (field->IsScalar()) field->FromText(*this, nullptr);
    }
  }
}

void TPlaylistItem::LoadOlderXMLForms(const TSXMLChildIndex& iChildren) {
  bool firstArtist = true;
  const TClassConfig& config = GetClassConfig();
  std::string spare;
  for (size_t i = 0; i < iChildren.GetCount(); ++i) {
    const std::string_view view = iChildren.GetNameView(i, spare);
    if (IsMarkupNode(view)) continue;
    // A field's own element says nothing more; only the older forms need the node.
    if (!IsOlderXMLFormName(view) && config.FindField(view)) continue;
    const std::string name(view);
    try {
      LoadOlderXMLForm(iChildren.GetItem(i), name, firstArtist);
    } catch (const std::exception& e) {
      ReportLoadProblem(Quoted(name) + ": " + e.what());
    }
  }
}

void TPlaylistItem::LoadOlderXMLForm(const ISXMLNodePtr& iChild, const std::string& iName, bool& ioFirstArtist) {
  std::string text;
  if (iName == "Artist") {
    // The first one is the field itself; further ones are more artists.
    if (ioFirstArtist) {
      ioFirstArtist = false;
    } else if (TryNodeText(iChild, text) && !text.empty()) {
      fArtist += (fArtist.empty() ? "" : ", ") + text;
    }
  } else if (iName == "Options") {
    for (auto option : iChild->GetChildNodes()) {
      const std::string optionName = option->GetNodeName();
      if (optionName == "NoBacktiming")
        fTiming = timExcluded;
      else if (optionName == "SoftFixedTime")
        fTiming = timSoft;
    }
  } else if (iName == "FixTime") {
    TDateTime time = 0;
    if (!TryNodeText(iChild, text) || !TryStrToFixTime(text, time)) {
      time = 0;
      ReportLoadProblem(Quoted(iName) + ": malformed value " + Quoted(text));
    }
    fFixTime = time;
    if (fTiming == timNormal) fTiming = timHard;
  } else if (iName == "UserData") {
    fAttributes.LoadFromXML(iChild);
  } else if (iName == "Picture") {
    std::string filename, extension, data;
    for (auto part : iChild->GetChildNodes()) {
      const std::string partName = part->GetNodeName();
      if (partName == "Filename")
        TryNodeText(part, filename);
      else if (partName == "Extension")
        TryNodeText(part, extension);
      else if (partName == "Data")
        TryNodeText(part, data);
    }
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    if (!filename.empty()) {
      fIconFilename = filename;
    } else if (!data.empty() && !extension.empty()) {
      TBytes bytes;
      if (TryBase64ToBytes(data, bytes)) {
        fIconData = bytes;
        fIconFilename = "unknown." + extension;
      } else {
        ReportLoadProblem(Quoted(iName) + ": malformed value " + Quoted(data));
      }
    }
  } else if (!GetClassConfig().FindField(iName) && !IsKnownStoredName(iName)) {
    ReportLoadProblem(Quoted(iName) + ": unknown element");
  }
}

namespace {

// The member as the field's reader should see it: nullptr when it is
// malformed (the field then loads its default), or a copy without the bad
// entries of a map. Problems go to iReport.
IPersistentStoragePtr CheckedMember(const TPersistentFieldInfo& iField, const IPersistentStoragePtr& iMember,
                                    const std::function<void(const std::string&)>& iReport) {
  const std::string& key = iField.Key;
  const TPersistentType type = iMember->GetType();
  auto text = [&] { return type == ptString ? iMember->AsString()->GetValue() : std::string(); };
  bool good = true;
  switch (iField.Kind) {
    case pkString:
      good = type == ptString || type == ptNumber;
      break;
    case pkPassword:
      good = type == ptString;
      break;
    case pkInteger:
      good = type == ptNumber && iMember->AsNumber()->GetIntValue() >= std::numeric_limits<int32_t>::min() &&
             iMember->AsNumber()->GetIntValue() <= std::numeric_limits<int32_t>::max();
      break;
    case pkInt64:
    case pkFloat:
      good = type == ptNumber;
      break;
    case pkBoolean:
    case pkOnOff:
      good = type == ptBoolean;
      break;
    case pkTimeValue:
      good = type == ptNumber || (type == ptString && (text().empty() || IsReadableText(iField, text())));
      break;
    case pkDateTime:
    case pkTime:
    case pkColor:
    case pkBytes:
    case pkEnum:
      good = type == ptString && (text().empty() || IsReadableText(iField, text()));
      break;
    case pkEnumSetList:
      good = type == ptString;
      break;
    case pkEnumSet:
      good = type == ptArray;
      if (good && iField.EnumType())
        for (auto entry : *iMember->AsArray()) {
          int ordinal;
          if (entry->GetType() == ptString && iField.EnumType()->TryFromKey(entry->AsString()->GetValue(), ordinal))
            continue;
          iReport(Quoted(key) + ": unknown value " + entry->AsJSon(false, true));
        }
      break;
    case pkStrings:
      good = type == ptArray;
      break;
    case pkStringsMap: {
      if (type != ptObject) {
        good = false;
        break;
      }
      IPersistentObjectPtr map = iMember->AsObject();
      IPersistentObjectPtr clean;
      for (const auto& name : map->GetNamesArray()) {
        if (map->GetValue(name)->GetType() == ptString) continue;
        iReport(Quoted(key) + ": malformed value of " + Quoted(name));
        if (!clean) clean = std::dynamic_pointer_cast<IPersistentObject>(map->Clone());
        clean->DeleteValue(name);
      }
      return clean ? clean : iMember;
    }
    case pkSerializable:
    case pkBaseConfigObject:
    case pkConfigObject:
      good = type == ptObject;
      break;
  }
  if (good) return iMember;
  iReport(Quoted(key) + ": malformed value " + iMember->AsJSon(false, true));
  return nullptr;
}

}  // namespace

void TPlaylistItem::LoadFieldsFromStorage(const IPersistentObjectPtr& iSource) {
  auto report = [this](const std::string& iProblem) { ReportLoadProblem(iProblem); };
  for (const auto& field : GetClassConfig().Fields) {
    try {
      IPersistentStoragePtr member = iSource->FindValue(field->Key);
      // null says as little as a missing member.
      if (member && member->GetType() != ptNull)
        member = CheckedMember(*field, member, report);
      else
        member = nullptr;
      field->FromStorage(*this, member);
      if (member)
        for (const auto& problem : NestedActionListProblems(*this, *field)) ReportLoadProblem(problem);
    } catch (const std::exception& e) {
      ReportLoadProblem(Quoted(field->Key) + ": " + e.what());
      if (field->IsScalar()) field->FromStorage(*this, nullptr);
    }
  }
}

void TPlaylistItem::DoLoad(const IPersistentObjectPtr& iSource) {
  LoadFieldsFromStorage(iSource);
  // The value tree knows no older forms and leaves the timing as stored.
  fFixTime = 0;
  if (IPersistentStoragePtr member = iSource->FindValue("FixTime"); member && member->GetType() != ptNull) {
    TDateTime time = 0;
    if (member->GetType() == ptString && TryStrToFixTime(member->AsString()->GetValue(), time))
      fFixTime = time;
    else
      ReportLoadProblem(Quoted("FixTime") + ": malformed value " + member->AsJSon(false, true));
  }
  for (const auto& name : iSource->GetNamesArray())
    if (!GetClassConfig().FindField(name) && !IsKnownStoredName(name))
      ReportLoadProblem(Quoted(name) + ": unknown element");
}

}  // namespace skarvel
