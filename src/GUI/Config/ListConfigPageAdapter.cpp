/*
 * Finds the editor page for a list by letting the factory's adapters score it, and falls back to a
 * generic page with a single name column.
 */
#include "GUI/Config/ListConfigPageAdapter.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/ConfigObject.h"

namespace skarvel {

TBaseConfigPageForm* CreateListConfigPage(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime,
                                          const IInterfacePtr& iList) {
  IListConfigPageAdapterPtr best;
  int bestScore = 0;
  for (const auto& c : iInstance.GetFactory().GetClasses(IListConfigPageAdapter::IID))
    if (auto adapter = std::dynamic_pointer_cast<IListConfigPageAdapter>(c)) {
      const int score = adapter->SupportsList(iList);
      // With scores 0, 1, 1 the second adapter wins: 0 does not beat the starting value, and a tie
      // keeps the earlier one.
      if (score > bestScore) {
        best = adapter;
        bestScore = score;
      }
    }
  if (best) return best->CreateListPage(iOwner, iInstance, iRuntime, iList);
  auto* page = new TBaseListConfigPageForm(iOwner, iInstance, iRuntime);
  if (auto list = std::dynamic_pointer_cast<IObservableList>(iList))
    page->SetList(list, {{"Name", [](const IInterfacePtr& iItem) {
                            // An item that is no IConfigObject gets an empty name.
                            auto object = std::dynamic_pointer_cast<IConfigObject>(iItem);
                            return object ? object->GetCaption() : std::string();
                          }}});
  return page;
}

}  // namespace skarvel
