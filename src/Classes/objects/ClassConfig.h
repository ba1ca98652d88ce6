#pragma once
// Class descriptions and the per-class configuration built from them.
//
// Each class of the object model declares, next to itself, one static
// description: SKARVEL_CLASS(TMyClass, TParent) in the class body and an
// optional
//     static void DescribeClass(TClassDescription& d) {
//       d.ClassID("MyClass").Priority(10).MessageQueue(mqtDefault);
//     }
// The first request for a class's configuration walks its ancestry from the
// root down, applying each class's description in turn: a derived class
// overrides what an ancestor said, a class that says nothing inherits it, and
// other class IDs accumulate.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/Messages.h"

namespace skarvel {

class IInstanceData;
class TClassDescription;
struct TPersistentFieldInfo;
struct TClassConfig;

struct TClassInfo {
  const char* ClassName;
  const TClassInfo* Parent;
  void (*Describe)(TClassDescription&);
  // Creates an object of the class for an instance; null for abstract classes.
  std::shared_ptr<IInterface> (*Create)(IInstanceData&);
  // Called once per instance when the class is registered with the factory.
  void (*InitializeClass)(IInstanceData&);
  // The configuration once built, read without the registry's lock: every
  // object reads its class's configuration several times while it is made and loaded.
  mutable std::atomic<const TClassConfig*> Config{nullptr};

  bool InheritsFrom(const TClassInfo& iOther) const {
    for (const TClassInfo* c = this; c; c = c->Parent)
      if (c == &iOther) return true;
    return false;
  }
};

// Everything the descriptions of a class and its ancestors say.
struct TClassConfig {
  const TClassInfo* Class = nullptr;
  std::string ID;                     // default: the class name
  std::vector<std::string> OtherIDs;  // accumulated over the ancestry
  std::string TypeDescription;
  std::string Description;            // default: the class name
  std::string Category;
  int Priority = 0;
  std::string Color;
  std::string PreferencesSection;
  // Instance objects
  bool IsRefCounted = true;
  TMessageQueueType MessageQueueType = mqtNone;
  bool ObserveLogicEngine = false;
  // Update objects
  TMessageType ChangeMessage = MSG_CHANGE;
  // Observable lists: what they receive from items and metadata and what they forward
  TMessageType ReceivedItemChangeMessage = MSG_CHANGE;
  TMessageType ForwardedItemChangeMessage = MSG_LIST_ITEMCHANGE;
  TMessageType ReceivedMetadataChangeMessage = MSG_METADATA_CHANGE;
  TMessageType ForwardedMetadataChangeMessage = MSG_LIST_METADATACHANGE;
  // Serializable lists: the interface of the list kind and of its items
  bool HasListGUIDs = false;
  TGUID ListGUID{}, ItemGUID{};
  // Persistence
  std::string XMLNodeName;            // default: the class name
  bool UseClassName = true;  // write the class ID as "Class"
  // Persistent fields, the class's own first, then each ancestor's, each in
  // declaration order.
  std::vector<std::shared_ptr<const TPersistentFieldInfo>> Fields;
  // The field of a key, or nullptr.
  const TPersistentFieldInfo* FindField(std::string_view iKey) const;

  // True for the ID exactly or any other ID (letter case ignored, like the list lookup).
  bool SupportsClassID(const std::string& iID) const;
};

class TClassDescription {
public:
  explicit TClassDescription(TClassConfig& iConfig) : fConfig(iConfig) {}
  TClassDescription& ClassID(std::string iID) { fConfig.ID = std::move(iID); return *this; }
  TClassDescription& OtherClassID(std::string iID) { fConfig.OtherIDs.push_back(std::move(iID)); return *this; }
  TClassDescription& Description(std::string iText) { fConfig.Description = std::move(iText); return *this; }
  TClassDescription& Category(std::string iText) { fConfig.Category = std::move(iText); return *this; }
  TClassDescription& TypeDescription(std::string iText) { fConfig.TypeDescription = std::move(iText); return *this; }
  TClassDescription& Priority(int iPriority) { fConfig.Priority = iPriority; return *this; }
  TClassDescription& Color(std::string iColor) { fConfig.Color = std::move(iColor); return *this; }
  TClassDescription& PreferencesSection(std::string iName) { fConfig.PreferencesSection = std::move(iName); return *this; }
  TClassDescription& IsRefCounted(bool iValue) { fConfig.IsRefCounted = iValue; return *this; }
  TClassDescription& MessageQueue(TMessageQueueType iType) { fConfig.MessageQueueType = iType; return *this; }
  TClassDescription& ObserveLogicEngine(bool iValue) { fConfig.ObserveLogicEngine = iValue; return *this; }
  TClassDescription& ChangeMessage(TMessageType iType) { fConfig.ChangeMessage = iType; return *this; }
  TClassDescription& ItemChangeMessages(TMessageType iReceived, TMessageType iForwarded) {
    fConfig.ReceivedItemChangeMessage = iReceived;
    fConfig.ForwardedItemChangeMessage = iForwarded;
    return *this;
  }
  TClassDescription& MetadataChangeMessages(TMessageType iReceived, TMessageType iForwarded) {
    fConfig.ReceivedMetadataChangeMessage = iReceived;
    fConfig.ForwardedMetadataChangeMessage = iForwarded;
    return *this;
  }
  TClassDescription& ListGUIDs(const TGUID& iList, const TGUID& iItem) {
    fConfig.HasListGUIDs = true;
    fConfig.ListGUID = iList;
    fConfig.ItemGUID = iItem;
    return *this;
  }
  TClassDescription& XMLNodeName(std::string iName) { fConfig.XMLNodeName = std::move(iName); return *this; }
  TClassDescription& PersistencyUseClassName(bool iValue) { fConfig.UseClassName = iValue; return *this; }
  TClassConfig& Config() { return fConfig; }
  // Fields declared by the class being described.
  std::vector<std::shared_ptr<TPersistentFieldInfo>>& OwnFields() { return fOwnFields; }

private:
  TClassConfig& fConfig;
  std::vector<std::shared_ptr<TPersistentFieldInfo>> fOwnFields;
};

// The configuration of a class, built on first request and kept for the process.
const TClassConfig& GetClassConfig(const TClassInfo& iClass);

// One registered class as the factory sees it.
class IFactoryClass : public virtual IInterface {
public:
  static constexpr TGUID IID = "{34435683-11C6-4D53-9AEF-8CB3E4B00AA5}"_guid;
  virtual std::string GetClassID() = 0;
  virtual std::string GetClassDescription() = 0;
  virtual std::string GetClassTypeDescription() = 0;
  virtual std::string GetClassCategory() = 0;
  virtual int GetClassPriority() = 0;
  virtual std::string GetClassColor() = 0;
  virtual bool SupportsClassID(const std::string& iID) = 0;
  virtual void InitializeClass(IInstanceData& iInstance) = 0;
  virtual std::shared_ptr<IInterface> CreateInstance(IInstanceData& iInstance) = 0;
};
using IFactoryClassPtr = std::shared_ptr<IFactoryClass>;

class TBaseFactoryClassAdapter : public virtual IFactoryClass {
public:
  explicit TBaseFactoryClassAdapter(const TClassConfig& iConfig) : fClassConfig(iConfig) {}
  std::string GetClassID() override { return fClassConfig.ID; }
  std::string GetClassDescription() override { return fClassConfig.Description; }
  std::string GetClassTypeDescription() override { return fClassConfig.TypeDescription; }
  std::string GetClassCategory() override { return fClassConfig.Category; }
  int GetClassPriority() override { return fClassConfig.Priority; }
  std::string GetClassColor() override { return fClassConfig.Color; }
  bool SupportsClassID(const std::string& iID) override { return fClassConfig.SupportsClassID(iID); }

protected:
  const TClassConfig& fClassConfig;
};

// Adapter for classes described with SKARVEL_CLASS.
class TInstanceObjectFactoryClassAdapter final : public TBaseFactoryClassAdapter {
public:
  explicit TInstanceObjectFactoryClassAdapter(const TClassInfo& iClass)
      : TBaseFactoryClassAdapter(GetClassConfig(iClass)), fClass(iClass) {}
  void InitializeClass(IInstanceData& iInstance) override;
  std::shared_ptr<IInterface> CreateInstance(IInstanceData& iInstance) override;
  const TClassInfo& Class() const { return fClass; }

private:
  const TClassInfo& fClass;
};

namespace detail {
template <class C, class P>
void (*DescribeOf())(TClassDescription&) {
  if constexpr (std::is_void_v<P>) {
    return &C::DescribeClass;
  } else {
    // A class that does not declare its own description inherits its parent's
    // function; applying that twice would repeat the parent's additions.
    return &C::DescribeClass == &P::DescribeClass ? nullptr : &C::DescribeClass;
  }
}
template <class C>
void (*InitializeClassOf())(IInstanceData&) {
  return &C::InitializeClass;
}
}  // namespace detail

}  // namespace skarvel

// Inside the class body of every class of the object model.
#define SKARVEL_CLASS(Class, ParentClass)                                                                  \
 public:                                                                                                   \
  using inherited = ParentClass;                                                                           \
  static const ::skarvel::TClassInfo& StaticClassInfo() {                                                  \
    static const ::skarvel::TClassInfo info{#Class, &ParentClass::StaticClassInfo(),                       \
                                            ::skarvel::detail::DescribeOf<Class, ParentClass>(),           \
                                            ::skarvel::detail::CreatorOf<Class>(),                         \
                                            ::skarvel::detail::InitializeClassOf<Class>()};                \
    return info;                                                                                           \
  }                                                                                                        \
  const ::skarvel::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }                    \
                                                                                                           \
 private:
