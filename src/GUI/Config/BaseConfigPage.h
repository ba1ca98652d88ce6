#pragma once
// Configuration pages: borderless forms that a host (the configuration
// program's main form, the control panel of a running playout) embeds and
// reaches through a navigation tree. Page classes are entered into the
// factory under IConfigPageAdapter; each says where it sits in the tree
// (DescribePage: "Audio Settings\WASAPI") and whether the control panel may
// show it. A host applies every page before saving it and flushes the
// configuration at the end of a save.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "GUI/Framework/GUIForm.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace skarvel {

struct TConfigPageDescription {
  std::string Path;      // backslash-separated display texts in English
  bool Runtime = false;  // inherited; a descendant cannot clear it

  TConfigPageDescription& ConfigPath(std::string iPath) {
    Path = std::move(iPath);
    return *this;
  }
  TConfigPageDescription& RuntimeConfigPage() {
    Runtime = true;
    return *this;
  }
};

class TBaseConfigPageForm;
using TRequestCloseEvent = std::function<void(TBaseConfigPageForm* iSender)>;

// A page that a screen object opens the control panel on also offers an
// interface of its own (IEncoderConfigPage, ...), registered with
// SKARVEL_REGISTER_INTERFACE, by which the panel finds it.
class IConfigPage : public virtual IInterface {
public:
  // Takes the page's values into the running objects of the instance.
  virtual void ApplySettings() = 0;
  // Writes the page's values into the instance's configuration.
  virtual void SaveSettings() = 0;
  virtual void SetOnRequestClose(TRequestCloseEvent iHandler) = 0;
  virtual void RoutingNodesChanged() = 0;
};

class TBaseConfigPageForm : public QWidget, public TBaseInstanceForm, public IConfigPage {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseConfigPageForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) { d.TypeDescription("Configuration page"); }
  static void DescribePage(TConfigPageDescription&) {}

  TBaseConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);

  void ApplySettings() override {}
  void SaveSettings() override {}
  void SetOnRequestClose(TRequestCloseEvent iHandler) override { fOnRequestClose = std::move(iHandler); }
  void RoutingNodesChanged() override {}

  // After replacing configuration files under the running program.
  void RequestClose();
  bool Runtime() const { return fRuntime; }
  QWidget* MainPanel() const { return fMainPanel; }

private:
  const bool fRuntime;
  TRequestCloseEvent fOnRequestClose;
  QWidget* fMainPanel;
};

// What the descriptions of a page class and its ancestors say, root first.
template <class P>
TConfigPageDescription DescribeConfigPage() {
  TConfigPageDescription d;
  if constexpr (!std::is_same_v<P, TBaseConfigPageForm>) {
    d = DescribeConfigPage<typename P::inherited>();
    const bool inheritedRuntime = d.Runtime;
    if (&P::DescribePage != &P::inherited::DescribePage) P::DescribePage(d);
    d.Runtime = d.Runtime || inheritedRuntime;
  }
  return d;
}

class IConfigPageAdapter : public virtual IFactoryClass {
public:
  static constexpr TGUID IID = "{B6F2B6C1-5C7E-4B0B-9C0F-6E8E3D7A2C41}"_guid;
  virtual TBaseConfigPageForm* CreateConfigPage(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime) = 0;
  virtual std::string GetConfigPath() = 0;
  virtual bool IsRuntimeConfigPage() = 0;
};
using IConfigPageAdapterPtr = std::shared_ptr<IConfigPageAdapter>;

template <class P>
class TConfigPageFormAdapter final : public TBaseFactoryClassAdapter, public IConfigPageAdapter {
public:
  TConfigPageFormAdapter()
      : TBaseFactoryClassAdapter(GetClassConfig(P::StaticClassInfo())), fDescription(DescribeConfigPage<P>()) {}
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override { throw Exception("Use CreateConfigPage."); }
  TBaseConfigPageForm* CreateConfigPage(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime) override {
    return new P(iOwner, iInstance, iRuntime);
  }
  std::string GetConfigPath() override { return fDescription.Path; }
  bool IsRuntimeConfigPage() override { return fDescription.Runtime; }

private:
  const TConfigPageDescription fDescription;
};

// For TModuleDescription::ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<P>, priority).
template <class P>
IFactoryClassPtr ConfigPageAdapter() {
  static_assert(std::is_base_of_v<TBaseConfigPageForm, P>);
  return std::make_shared<TConfigPageFormAdapter<P>>();
}

// The adapters of every registered page, in the factory's order.
std::vector<IConfigPageAdapterPtr> GetConfigPageAdapters(IInstanceData& iInstance);

// Hangs a page into a host's navigation tree: the path's elements are
// translated; the first is looked for anywhere in the tree, each later one
// among the children of the node before; a missing node is appended, and so
// is a last element whose node already opens a page. The node reached opens
// tab iPageIndex (kept in the item's user data; -1 marks a grouping node).
QTreeWidgetItem* AddConfigPageNode(QTreeWidget& iTree, const std::string& iPath, int iPageIndex);
// The tab index a navigation node opens, -1 for a grouping node.
int ConfigPageNodeIndex(const QTreeWidgetItem& iItem);

// ApplySettings on every page in order; the first exception stops the pass.
void ApplyConfigPages(const std::vector<IConfigPage*>& iPages);
// ApplySettings then SaveSettings on each page in order, then a flush of the
// configuration; the first exception stops the pass before the flush.
void SaveConfigPages(IInstanceData& iInstance, const std::vector<IConfigPage*>& iPages);

}  // namespace skarvel
