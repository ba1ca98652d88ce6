#pragma once
// A screen object of a kind made by the factory and configured as the main
// window makes it, shown at iWidth x iHeight; kept alive in ioObjects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/ToolWindow.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel::test {

template <class W>
W& MakeScreenObject(IInstanceData& iInstance, std::vector<IToolWindowPtr>& ioObjects, const std::string& iClassID,
                    const std::string& iSettings, int iWidth, int iHeight) {
  auto object =
      std::dynamic_pointer_cast<IToolWindow>(iInstance.GetFactory().CreateObjectByClassID(IToolWindow::IID, iClassID));
  EXPECT_NE(object, nullptr) << iClassID;
  if (!iSettings.empty()) {
    IConfigValuesPtr values = TConfigStringList::Create();
    values->SetText(iSettings);
    object->SetConfig(values);
  }
  ioObjects.push_back(object);
  auto& form = dynamic_cast<W&>(*object->GetForm());
  form.SetActive(true);
  form.resize(iWidth, iHeight);
  form.show();
  return form;
}

}  // namespace skarvel::test
