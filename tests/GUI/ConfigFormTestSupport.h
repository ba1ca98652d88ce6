#pragma once
// Opens the settings dialog the factory's adapters choose for an object, as
// the configuration program would, loaded but not shown.
#include <memory>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "GUI/Config/BaseConfigForm.h"
#include "Instance/core/Modules.h"

namespace skarvel::test {

// Raises when no dialog fits the object or another class than F is chosen.
template <class F>
std::unique_ptr<F> OpenConfigForm(IInstanceData& iInstance, const IInterfacePtr& iObject) {
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(iInstance, iObject);
  if (!adapter) throw EMessage("no dialog");
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, iInstance, iObject, nullptr));
  auto* typed = dynamic_cast<F*>(form.get());
  if (!typed) throw EMessage("another dialog");
  form.release();
  return std::unique_ptr<F>(typed);
}

// Enters a GUI module's dialogs into a test instance's factory.
template <class M>
void RegisterModuleDialogs(TFactoryRegistry& iFactory) {
  TModuleDescription d;
  M::DescribeModule(d);
  for (const auto& c : d.Classes) iFactory.RegisterClass(c.GUID, c.CreateAdapter());
}

}  // namespace skarvel::test
