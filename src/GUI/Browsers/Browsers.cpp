// The browsers the program offers, in the order of the host's "Add" menu.
#include "GUI/Browsers/BaseBrowser.h"
#include "GUI/Browsers/ClockBrowsers.h"
#include "GUI/Browsers/DatabaseBrowsers.h"
#include "GUI/Browsers/FileBrowsers.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/DummyObject.h"

namespace skarvel {

namespace {
// Registers a creator, not an object: an adapter is made when the creator is called.
template <class F>
void Browser(TModuleDescription& d) {
  d.ProvidesAdapter(IBrowserClass::IID, [] { return IFactoryClassPtr(std::make_shared<TBrowserAdapter<F>>()); }, 0);
}
// A browser also found under a key of its own.
template <class F, class A = TBrowserAdapter<F>>
void KeyedBrowser(TModuleDescription& d, const TGUID& iKey) {
  // One creator serves both registrations, so either key leads to the same adapter class, though
  // each call makes a new object.
  auto create = [] { return IFactoryClassPtr(std::make_shared<A>()); };
  d.ProvidesAdapter(IBrowserClass::IID, create, 0);
  d.ProvidesAdapter(iKey, create, 0);
}
// Replaces the default adapter of KeyedBrowser with the one for folder browsers.
template <class F>
void DirectoryBrowser(TModuleDescription& d, const TGUID& iKey) {
  KeyedBrowser<F, TDirectoryBrowserAdapter<F>>(d, iKey);
}
// A separator of the host's "Add" menu, under the class ID "DummyObject"; it makes no browser.
class TBrowserSeparatorAdapter final : public TBaseFactoryClassAdapter, public virtual IBrowserClass {
public:
  TBrowserSeparatorAdapter() : TBaseFactoryClassAdapter(GetClassConfig(TDummyObject::StaticClassInfo())) {}
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override { throw Exception("A separator is no browser."); }
  // The default and interactive ways return null while the other two throw, so code that creates a
  // browser from a menu entry must allow for null here.
  TBaseBrowserForm* CreateInstanceDefault(QWidget*, IInstanceData&) override { return nullptr; }
  TBaseBrowserForm* CreateInstanceInteractive(QWidget*, IInstanceData&) override { return nullptr; }
  TBaseBrowserForm* CreateInstanceXML(QWidget*, IInstanceData&, const ISXMLNodePtr&) override {
    throw Exception("A separator is no browser.");
  }
};

void Separator(TModuleDescription& d) {
  d.ProvidesAdapter(IBrowserClass::IID, [] { return IFactoryClassPtr(std::make_shared<TBrowserSeparatorAdapter>()); }, 0);
}
}  // namespace

// The order of these calls is the order of registration, so moving a line moves a menu entry. The
// separators split the browsers into groups of three, three, three and one, and each Separator
// call registers an entry of its own.
void DescribeBrowsers(TModuleDescription& d) {
  DirectoryBrowser<TDirectoryBrowserForm>(d, DIRECTORY_BROWSER_KEY);
  DirectoryBrowser<TDirectoryTreeBrowserForm>(d, DIRECTORY_TREE_BROWSER_KEY);
  Browser<TPlaylistFileBrowserForm>(d);
  Separator(d);
  Browser<TDatabaseBrowserForm>(d);
  Browser<TDatabaseSearchBrowserForm>(d);
  Browser<TDatabasePlaylistBrowserForm>(d);
  Separator(d);
  Browser<TClockBrowserForm>(d);
  Browser<TLEDClockBrowserForm>(d);
  Browser<TCommentViewerBrowserForm>(d);
  Separator(d);
  KeyedBrowser<TRecycleBinBrowserForm>(d, IRecycleBinBrowser::IID);
}

// The separators implement IBrowserClass too, so they are in the result at their places; a caller
// that wants real browsers has to tell them apart.
std::vector<IBrowserClassPtr> GetBrowserClasses(IInstanceData& iInstance) {
  std::vector<IBrowserClassPtr> result;
  for (const auto& c : iInstance.GetFactory().GetClasses(IBrowserClass::IID))
    if (auto browserClass = std::dynamic_pointer_cast<IBrowserClass>(c)) result.push_back(browserClass);
  return result;
}

}  // namespace skarvel
