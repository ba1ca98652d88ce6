/*
 * Anchors the destructors of the cartwall interfaces and creates cartwall and source controls from
 * whatever classes the instance's factory holds for an interface.
 */
#include "Playlist/engine/CartwallInterfaces.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

ICartwallTrigger::~ICartwallTrigger() = default;
ICartwallTriggerList::~ICartwallTriggerList() = default;
ICartwallItem::~ICartwallItem() = default;
IAudioCartwallItem::~IAudioCartwallItem() = default;
ICartwallItemList::~ICartwallItemList() = default;
ICartPlayerControl::~ICartPlayerControl() = default;
ICartwallPageControl::~ICartwallPageControl() = default;
ICartwallPageControlList::~ICartwallPageControlList() = default;
ICartwallControl::~ICartwallControl() = default;
ISourceControlClasses::~ISourceControlClasses() = default;
ICartwallModule::~ICartwallModule() = default;

namespace {

// The first class the factory holds for I, made for the instance.
template <class I>
std::shared_ptr<I> CartwallInterfacesCreateFirst(IInstanceData& iInstance, const char* iMissing) {
  // The front entry wins: with two classes registered for I, the second is not used. An empty list
  // raises the caller's text.
  const auto classes = iInstance.GetFactory().GetClasses(I::IID);
  if (classes.empty()) throw Exception(iMissing);
  auto result = std::dynamic_pointer_cast<I>(classes.front()->CreateInstance(iInstance));
  if (!result) throw EIntfCastError("Interface not supported");
  return result;
}

}  // namespace

ICartwallControlPtr CreateCartwallControl(IInstanceData& iInstance) {
  return CartwallInterfacesCreateFirst<ICartwallControl>(iInstance, "No cartwall is registered");
}

ISourceControlPtr CreateSourceControl(IInstanceData& iInstance, TSourceControlKind iKind,
                                      const IAudioSourcePtr& iSource, const IAudioSinkPtr& iSink) {
  // The ISourceControlClasses object is a temporary that lives until this call returns; only the
  // control it makes is handed out.
  return CartwallInterfacesCreateFirst<ISourceControlClasses>(iInstance, "No source controls are registered")
      ->CreateSourceControl(iKind, iSource, iSink);
}

}  // namespace skarvel
