#pragma once
// The window-independent part of the program's windows: a window belongs to
// an instance, has an object ID and a message queue served on the GUI thread,
// follows the skin and keeps its position under its preferences section. The
// window toolkit supplies IFormPlacement; factories create windows through
// their adapters (CreateForm), never through CreateInstance.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Classes/objects/ClassConfig.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/messages/GUIMessageQueue.h"

namespace skarvel {

struct TFormBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Overlaps(const TFormBounds& iOther) const {
    return Left < iOther.Left + iOther.Width && iOther.Left < Left + Width && Top < iOther.Top + iOther.Height &&
           iOther.Top < Top + Height;
  }
};

// What a window toolkit tells of one window's placement.
class IFormPlacement {
public:
  virtual ~IFormPlacement() = default;
  // The normal (not maximized) bounds.
  virtual TFormBounds GetNormalBounds() = 0;
  virtual void SetNormalBounds(const TFormBounds& iBounds) = 0;
  virtual bool IsMaximized() = 0;
  virtual void Maximize() = 0;
  virtual std::vector<TFormBounds> MonitorBounds() = 0;
};

// Category "position", section = the preferences section: "Left", "Top",
// "Width", "Height", "Maximized".
void SaveFormPosition(IConfiguration& iConfig, const std::string& iSection, IFormPlacement& iPlacement);
// Applies a stored position only when it overlaps a monitor; the maximized
// state is applied in any case.
void RestoreFormPosition(IConfiguration& iConfig, const std::string& iSection, IFormPlacement& iPlacement);

class TBaseInstanceForm {
public:
  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  static void DescribeClass(TClassDescription&) {}
  static void InitializeClass(IInstanceData&) {}

  TBaseInstanceForm(IInstanceData& iInstance, IGUIMessageLoop& iLoop, IFormPlacement* iPlacement = nullptr);
  virtual ~TBaseInstanceForm();
  TBaseInstanceForm(const TBaseInstanceForm&) = delete;
  TBaseInstanceForm& operator=(const TBaseInstanceForm&) = delete;

  // The toolkit's show and destroy events.
  void FormShow();
  void FormDestroy();

  TObjectID GetObjectID() const { return fObjectID; }
  TMessageHandle GetMessageHandle() const { return fMessageQueue ? fMessageQueue->Handle() : 0; }
  TMessageQueue* MessageQueue() const { return fMessageQueue.get(); }
  IInstanceData& Instance() const { return fInstance; }
  std::string GetPreferencesSection() const { return GetClassConfig(ClassInfo()).PreferencesSection; }

  void BroadcastMessage(TMessageType iType);
  void BroadcastMessageWithData(TMessageType iType, std::vector<TVariant> iData);

protected:
  virtual void DoProcessMessage(const TMessageRec& iMessage);
  virtual void DoLoadSkin() {}
  virtual void RestorePosition();

private:
  IInstanceData& fInstance;
  IFormPlacement* fPlacement;
  bool fFirstFormShow = true;
  TObjectID fObjectID;
  std::unique_ptr<TVCLMessageQueue> fMessageQueue;
};

// A window class as the factory sees it.
class IInstanceFormAdapter : public virtual IFactoryClass {
public:
  static constexpr TGUID IID = "{2EAAB531-1382-4810-9C6B-7286EE00F08F}"_guid;
  virtual std::unique_ptr<TBaseInstanceForm> CreateForm(IInstanceData& iInstance, IGUIMessageLoop& iLoop) = 0;
};

template <class F>
class TBaseInstanceFormAdapter final : public TBaseFactoryClassAdapter, public IInstanceFormAdapter {
public:
  TBaseInstanceFormAdapter() : TBaseFactoryClassAdapter(GetClassConfig(F::StaticClassInfo())) {}
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override { throw Exception("Use CreateForm."); }
  std::unique_ptr<TBaseInstanceForm> CreateForm(IInstanceData& iInstance, IGUIMessageLoop& iLoop) override {
    return std::make_unique<F>(iInstance, iLoop);
  }
};

}  // namespace skarvel

// Inside the class body of every window class.
#define SKARVEL_FORM(Class, ParentClass)                                                                  \
 public:                                                                                                  \
  using inherited = ParentClass;                                                                          \
  static const ::skarvel::TClassInfo& StaticClassInfo() {                                                 \
    static const ::skarvel::TClassInfo info{#Class, &ParentClass::StaticClassInfo(),                      \
                                            ::skarvel::detail::DescribeOf<Class, ParentClass>(), nullptr, \
                                            nullptr};                                                     \
    return info;                                                                                          \
  }                                                                                                       \
  const ::skarvel::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }                   \
  static ::skarvel::IFactoryClassPtr CreateAdapter() {                                                    \
    return std::make_shared<::skarvel::TBaseInstanceFormAdapter<Class>>();                                \
  }                                                                                                       \
                                                                                                          \
 private:
