#pragma once
// Configuration objects: everything the user configures as an object of its
// own. Besides the XML and value-tree forms, a configuration object maps its
// persistent fields to flat configuration values (INI sections), and every
// other stored form goes through those values.
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/SerializableObject.h"

namespace skarvel {

class IBaseConfigObject : public virtual ISerializable {
public:
  static constexpr TGUID IID = "{38325509-11A7-43E0-BA96-377F740419A7}"_guid;
  virtual IConfigValuesPtr GetConfig() = 0;
  virtual void SetConfig(const IConfigValuesPtr& iValues) = 0;
};
using IBaseConfigObjectPtr = std::shared_ptr<IBaseConfigObject>;

class IConfigObject : public virtual IBaseConfigObject {
public:
  static constexpr TGUID IID = "{67A9B82C-D94C-4297-9241-DD2B47918FE3}"_guid;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool iValue) = 0;
  virtual bool GetActive() = 0;
  virtual void SetActive(bool iValue) = 0;
  virtual std::string GetCaption() = 0;
};
using IConfigObjectPtr = std::shared_ptr<IConfigObject>;

class TBaseConfigObject : public TSerializableObject, public virtual IBaseConfigObject {
  SKARVEL_CLASS(TBaseConfigObject, TSerializableObject)

public:
  using TSerializableObject::TSerializableObject;
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;

protected:
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  IPersistentObjectPtr DoSave(uint32_t iFilter) override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;
  virtual IConfigValuesPtr DoGetConfig();
  virtual void DoSetConfig(const IConfigValuesPtr& iValues);
};

constexpr uint32_t CHANGE_CONFIG_SWITCHES = 2;  // Enabled or Active changed
constexpr uint32_t CHANGE_CONFIG_RESTART = 4;   // a setting that needs a restart of the running object

class TConfigObject : public TBaseConfigObject, public virtual IConfigObject {
  SKARVEL_CLASS(TConfigObject, TBaseConfigObject)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TConfigObject> f(d);
    f.OnOff("Enabled", &TConfigObject::fEnabled, true);
  }
  using TBaseConfigObject::TBaseConfigObject;
  // An enabled, active object is turned off before it goes.
  void BeforeDestruction() override;

  bool GetEnabled() override { return ReadField(fEnabled); }
  void SetEnabled(bool iValue) override;
  bool GetActive() override { return ReadField(fActive); }
  void SetActive(bool iValue) override;
  std::string GetCaption() override;

protected:
  void DoUpdate() override;
  virtual void DoTurnOn() {}
  virtual void DoTurnOff() {}
  virtual std::string DoGetCaption() { return GetObjectClassDescription(); }

  bool fEnabled = true;
  bool fActive = false;

private:
  void Switch(bool& ioFlag, bool iValue, bool iOther);
};

}  // namespace skarvel
