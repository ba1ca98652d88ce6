#pragma once
// The station's attribute definitions: which free item attributes exist and
// how each is edited. The instance keeps one list ("StandardAttributes.xml");
// databases offer their own, merged in by name.
#include <memory>
#include <string>

#include "Classes/interfaces/AttributeKind.h"
#include "Classes/lists/SerializableList.h"
#include "Classes/objects/SerializableObject.h"
#include "Classes/lists/StringsInterface.h"

namespace skarvel {

class IStandardAttribute : public virtual ISerializable {
public:
  static constexpr TGUID IID = "{9E3C1B7A-5D42-4F8E-A1C6-2B7D90E4F315}"_guid;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& iValue) = 0;
  virtual TAttributeKind GetKind() = 0;
  virtual void SetKind(TAttributeKind iValue) = 0;
  // The stored choices themselves: changing them changes the definition, unannounced.
  virtual IStringsPtr GetValues() = 0;
};
using IStandardAttributePtr = std::shared_ptr<IStandardAttribute>;

class IStandardAttributeList : public virtual ISerializableList {
public:
  static constexpr TGUID IID = "{4B8F2E61-0C3A-4D97-B5E8-7A1D6C92F0B4}"_guid;
  virtual IStandardAttributePtr GetItem(int iIndex) = 0;
  virtual IStringsPtr GetNames() = 0;
  // Exact, case-sensitive; nullptr when no definition has the name.
  virtual IStandardAttributePtr FindByName(const std::string& iName) = 0;
  // Appends copies of the other list's definitions whose names (ignoring
  // letter case) this list does not have yet.
  virtual void Merge(const std::shared_ptr<IStandardAttributeList>& iOther) = 0;
};
using IStandardAttributeListPtr = std::shared_ptr<IStandardAttributeList>;

class TStandardAttribute : public TSerializableObject, public virtual IStandardAttribute {
  SKARVEL_CLASS(TStandardAttribute, TSerializableObject)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TStandardAttribute(IInstanceData& iInstance);

  std::string GetName() override { return ReadField(fName); }
  void SetName(const std::string& iValue) override { WriteField(fName, iValue); }
  TAttributeKind GetKind() override { return ReadField(fKind); }
  void SetKind(TAttributeKind iValue) override { WriteField(fKind, iValue); }
  IStringsPtr GetValues() override { return fValues; }

private:
  std::string fName;
  TAttributeKind fKind = akSingleLine;
  IStringsPtr fValues;
};

class TStandardAttributeList : public TSerializableList, public virtual IStandardAttributeList {
  SKARVEL_CLASS(TStandardAttributeList, TSerializableList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("StandardAttributes").ListGUIDs(IStandardAttributeList::IID, IStandardAttribute::IID);
  }
  using TSerializableList::TSerializableList;

  IStandardAttributePtr GetItem(int iIndex) override;
  IStringsPtr GetNames() override;
  IStandardAttributePtr FindByName(const std::string& iName) override;
  void Merge(const IStandardAttributeListPtr& iOther) override;

  // The older form kept as name=value pairs: "check:" a check box, "select:a;b"
  // an option list, any other text the choices of a drop-down field, an empty
  // value a single line.
  void AddFromOldForm(const IStringsPtr& iNameValues);

protected:
  // Every element is a definition, whatever it is called.
  std::string GetClassNameFromXML(const ISXMLNodePtr&) override { return "StandardAttribute"; }
  ISerializablePtr CreateItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID) override;
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
};

}  // namespace skarvel
