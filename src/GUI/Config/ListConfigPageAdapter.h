#pragma once
// Pages that edit one list object inside the window that owns the list (the
// mixdown dialog's DSP chain, a device's chain). The module that knows the
// list's kind enters its page into the factory under IListConfigPageAdapter;
// a window asks CreateListConfigPage for the best page of its list and gets
// the plain list page when no module offers one.
#include <memory>
#include <type_traits>

#include "GUI/Config/BaseListConfigPage.h"

namespace skarvel {

class IListConfigPageAdapter : public virtual IFactoryClass {
public:
  static constexpr TGUID IID = "{5E2A9C74-1B63-4F08-9D5E-C37A0B41E826}"_guid;
  // 0: the page cannot edit the list.
  virtual int SupportsList(const IInterfacePtr& iList) = 0;
  // The page, showing iList.
  virtual TBaseConfigPageForm* CreateListPage(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime,
                                              const IInterfacePtr& iList) = 0;
};
using IListConfigPageAdapterPtr = std::shared_ptr<IListConfigPageAdapter>;

// P edits lists of interface L: P(owner, instance, runtime) and P::SetEditedList(L pointer).
template <class P, class L>
class TListConfigPageAdapter final : public TBaseFactoryClassAdapter, public IListConfigPageAdapter {
public:
  TListConfigPageAdapter() : TBaseFactoryClassAdapter(GetClassConfig(P::StaticClassInfo())) {}
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override { throw Exception("Use CreateListPage."); }
  int SupportsList(const IInterfacePtr& iList) override { return dynamic_cast<L*>(iList.get()) ? 1 : 0; }
  TBaseConfigPageForm* CreateListPage(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime,
                                      const IInterfacePtr& iList) override {
    auto* page = new P(iOwner, iInstance, iRuntime);
    page->SetEditedList(std::dynamic_pointer_cast<L>(iList));
    return page;
  }
};

// For TModuleDescription::ProvidesAdapter(IListConfigPageAdapter::IID, ListConfigPageAdapter<P, L>, priority).
template <class P, class L>
IFactoryClassPtr ListConfigPageAdapter() {
  static_assert(std::is_base_of_v<TBaseConfigPageForm, P>);
  return std::make_shared<TListConfigPageAdapter<P, L>>();
}

// The page of the first adapter with the highest score above 0, in the
// factory's order; without one, the plain list page over iList with the
// items' captions (an observable list; anything else shows no list).
TBaseConfigPageForm* CreateListConfigPage(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime,
                                          const IInterfacePtr& iList);

}  // namespace skarvel
