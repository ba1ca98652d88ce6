/*
 * Keeps attribute definitions in a serializable list and finds, names and merges them. Besides
 * loading, definitions enter through Merge, which clones another list's entries, or
 * AddFromOldForm, which parses name=value pairs. The lookups hold a read scope, the two adding
 * methods an update scope over their whole loop.
 */
#include "Playlist/StandardAttributes.h"

#include <set>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/lists/StringsAdapter.h"

namespace skarvel {

void TStandardAttribute::DescribeClass(TClassDescription& d) {
  d.ClassID("StandardAttribute")
      .Description("Standard Attribute")
      .TypeDescription("Standard attribute")
      .XMLNodeName("StandardAttribute")
      .PersistencyUseClassName(false);
  TFieldDeclarer<TStandardAttribute> f(d);
  f.String("Name", &TStandardAttribute::fName).XMLAttribute();
  f.Enum("Kind", &TStandardAttribute::fKind, akSingleLine).XMLAttribute();
  f.Strings("Values", "Value", &TStandardAttribute::fValues);
}

TStandardAttribute::TStandardAttribute(IInstanceData& iInstance)
    : TSerializableObject(iInstance), fValues(TStringsAdapter::Create()) {}

IStandardAttributePtr TStandardAttributeList::GetItem(int iIndex) { return GetTypedItem<IStandardAttribute>(iIndex); }

IStringsPtr TStandardAttributeList::GetNames() {
  auto names = TStringsAdapter::Create();
  TReadScope read(*this);
  for (int i = 0; i < DoGetCount(); ++i)
    names->Add(std::dynamic_pointer_cast<IStandardAttribute>(DoGetItem(i))->GetName());
  return names;
}

IStandardAttributePtr TStandardAttributeList::FindByName(const std::string& iName) {
  TReadScope read(*this);
  for (int i = 0; i < DoGetCount(); ++i) {
    auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(DoGetItem(i));
    // Exact, unlike Merge: where "Mood" has kept "mood" out of the list, a search for "mood" finds
    // nothing.
    if (attribute->GetName() == iName) return attribute;
  }
  return nullptr;
}

void TStandardAttributeList::Merge(const IStandardAttributeListPtr& iOther) {
  if (!iOther || iOther.get() == static_cast<IStandardAttributeList*>(this)) return;
  std::set<std::string, TTextLessIgnoreCase> names;
  TUpdateScope update(*this);
  for (int i = 0; i < DoGetCount(); ++i)
    names.insert(std::dynamic_pointer_cast<IStandardAttribute>(DoGetItem(i))->GetName());
  TReadScope read(*iOther);
  for (int i = 0; i < iOther->GetCount(); ++i) {
    auto attribute = iOther->GetItem(i);
    // The set also takes in each name as it is added, so of "Mood" and "mood" in the other list
    // only the first comes over.
    if (!names.insert(attribute->GetName()).second) continue;
    Add(attribute->Clone());
  }
}

void TStandardAttributeList::AddFromOldForm(const IStringsPtr& iNameValues) {
  TUpdateScope update(*this);
  for (int i = 0; i < iNameValues->GetCount(); ++i) {
    auto attribute = CreateInstanceObject<TStandardAttribute>(Instance());
    attribute->SetName(iNameValues->GetName(i));
    const std::string value = iNameValues->GetValueFromIndex(i);
    // Empty parts are kept: "a;;b" gives "a", "" and "b". At the last part end is npos, and the
    // huge count makes substr take the rest of the text.
    auto splitInto = [&](const std::string& iText) {
      size_t start = 0;
      for (;;) {
        const size_t end = iText.find(';', start);
        attribute->GetValues()->Add(iText.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
    };
    // Only this exact text makes a check box; "check:x" ends in the last branch as a drop-down
    // with the choice "check:x".
    if (value == "check:") {
      attribute->SetKind(akCheck);
    } else if (value.rfind("select:", 0) == 0) {
      attribute->SetKind(akDropDownList);
      splitInto(value.substr(7));
    } else if (!value.empty()) {
      attribute->SetKind(akDropDown);
      splitInto(value);
    }
    Add(attribute);
  }
}

ISerializablePtr TStandardAttributeList::CreateItem(const std::vector<IFactoryClassPtr>&, const std::string&) {
  return CreateInstanceObject<TStandardAttribute>(Instance());
}

// The type check backs the casts in the methods above, which use their result without a null test.
void TStandardAttributeList::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  RequireItemInterface<IStandardAttribute>(iItem);
  TSerializableList::ValidateItem(iItem, iMetadata, iIndex);
}

}  // namespace skarvel
