#pragma once
// The class factory as the foundation sees it: registered classes per
// interface GUID, highest priority first. The instance core owns one.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/ClassConfig.h"

namespace skarvel {

class ISXMLDocument;
class IStrings;

class IFactory : public virtual IInterface {
public:
  // A snapshot of the classes registered for the interface, preferred first.
  virtual std::vector<IFactoryClassPtr> GetClasses(const TGUID& iGUID) = 0;
  virtual std::shared_ptr<ISXMLDocument> CreateXMLDocument() = 0;
  virtual std::shared_ptr<IStrings> CreateStrings() = 0;
};

// The registry part of the factory: classes kept per interface GUID in
// descending priority; equal priorities keep their registration order.
class TFactoryRegistry : public IFactory {
public:
  void RegisterClass(const TGUID& iGUID, IFactoryClassPtr iClass);
  template <class T>
  void RegisterClass(const TGUID& iGUID) {
    RegisterClass(iGUID, std::make_shared<TInstanceObjectFactoryClassAdapter>(T::StaticClassInfo()));
  }
  std::vector<IFactoryClassPtr> GetClasses(const TGUID& iGUID) override;
  std::shared_ptr<ISXMLDocument> CreateXMLDocument() override;
  std::shared_ptr<IStrings> CreateStrings() override;

private:
  std::mutex fMutex;
  std::map<TGUID, std::vector<IFactoryClassPtr>> fClasses;
};

}  // namespace skarvel
