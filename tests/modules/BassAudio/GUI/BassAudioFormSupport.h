#pragma once
// The dialog the engine's GUI module registers for an object, as its type.
#include <memory>

#include "Classes/core/Exceptions.h"
#include "GUI/Config/BaseConfigForm.h"

namespace skarvel::test {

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

}  // namespace skarvel::test
