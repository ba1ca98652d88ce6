#pragma once
// A factory class as the tests stand it in: it answers to its ID (and any
// further IDs given), counts its initializations and creations, and creates
// a tagged object unless the test gives it a creator of its own.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"

namespace skarvel::test {

// What a fake class creates by default: it carries the tag of its class.
class TTaggedObject : public virtual IInterface {
public:
  explicit TTaggedObject(std::string iTag) : Tag(std::move(iTag)) {}
  std::string Tag;
};

// The tag of a created object; "(no object)" for none or another kind.
inline std::string TagOf(const IInterfacePtr& iObject) {
  auto tagged = std::dynamic_pointer_cast<TTaggedObject>(iObject);
  return tagged ? tagged->Tag : "(no object)";
}

class TFakeFactoryClass : public virtual IFactoryClass {
public:
  explicit TFakeFactoryClass(std::string iID, int iClassPriority = 0)
      : ID(std::move(iID)), Tag(ID), ClassPriority(iClassPriority) {}

  std::string GetClassID() override { return ID; }
  std::string GetClassDescription() override { return Description; }
  std::string GetClassTypeDescription() override { return ""; }
  std::string GetClassCategory() override { return Category; }
  int GetClassPriority() override { return ClassPriority; }
  std::string GetClassColor() override { return ""; }
  bool SupportsClassID(const std::string& iID) override {
    return iID == ID || std::find(OtherIDs.begin(), OtherIDs.end(), iID) != OtherIDs.end();
  }
  void InitializeClass(IInstanceData& iInstance) override {
    ++Initialized;
    InitializedWith = &iInstance;
    if (OnInitialize) OnInitialize();
  }
  // OnCreate's object, else a TTaggedObject with Tag.
  IInterfacePtr CreateInstance(IInstanceData& iInstance) override {
    ++Created;
    if (OnCreate) return OnCreate(iInstance);
    return std::make_shared<TTaggedObject>(Tag);
  }

  std::string ID;
  std::string Tag;
  int ClassPriority;
  std::string Description;
  std::string Category;
  std::vector<std::string> OtherIDs;  // further IDs it answers to
  // Set before registration, read by the registry's readers.
  int RegisteredPriority = 0;
  int Sequence = 0;
  int Thread = 0;
  std::atomic<int> Initialized{0};
  std::atomic<int> Created{0};
  std::atomic<IInstanceData*> InitializedWith{nullptr};
  std::function<void()> OnInitialize;
  std::function<IInterfacePtr(IInstanceData&)> OnCreate;
};
using TFakeFactoryClassPtr = std::shared_ptr<TFakeFactoryClass>;

}  // namespace skarvel::test
