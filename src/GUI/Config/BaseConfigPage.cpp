/*
 * Provides the base widget for configuration pages, collects the page adapters from the factory
 * and builds the tree in which pages are chosen. Each tree node stores a page index, or -1 when it
 * only groups others, and paths are matched by translated text. Applying and saving run over the
 * given pages in order.
 */
#include "GUI/Config/BaseConfigPage.h"

#include <QTreeWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Framework/GUITools.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

TBaseConfigPageForm::TBaseConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : QWidget(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()), fRuntime(iRuntime), fMainPanel(new QWidget(this)) {
  resize(571, 481);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fMainPanel);
  FollowSkinChanges(*this);
}

void TBaseConfigPageForm::RequestClose() {
  // Without a handler the request has no effect; the page never closes itself.
  if (fOnRequestClose) fOnRequestClose(this);
}

std::vector<IConfigPageAdapterPtr> GetConfigPageAdapters(IInstanceData& iInstance) {
  std::vector<IConfigPageAdapterPtr> adapters;
  for (const auto& c : iInstance.GetFactory().GetClasses(IConfigPageAdapter::IID))
    if (auto adapter = std::dynamic_pointer_cast<IConfigPageAdapter>(c)) adapters.push_back(adapter);
  return adapters;
}

namespace {

constexpr int CONFIG_PAGE_INDEX_ROLE = Qt::UserRole + 1;

QTreeWidgetItem* ConfigPageFindAnywhere(QTreeWidget& iTree, const QString& iText) {
  // Tree order: depth first, as the nodes appear from top to bottom.
  std::vector<QTreeWidgetItem*> stack;
  // Pushed in reverse so that the first node is popped first. With A holding A1, followed by B,
  // the visit order is A, A1, B.
  for (int i = iTree.topLevelItemCount() - 1; i >= 0; --i) stack.push_back(iTree.topLevelItem(i));
  while (!stack.empty()) {
    QTreeWidgetItem* item = stack.back();
    stack.pop_back();
    if (item->text(0) == iText) return item;
    for (int i = item->childCount() - 1; i >= 0; --i) stack.push_back(item->child(i));
  }
  return nullptr;
}

QTreeWidgetItem* ConfigPageFindChild(QTreeWidgetItem& iParent, const QString& iText) {
  for (int i = 0; i < iParent.childCount(); ++i)
    if (iParent.child(i)->text(0) == iText) return iParent.child(i);
  return nullptr;
}

}  // namespace

// Gives -1 both for a grouping node and for an item on which no index was ever stored.
int ConfigPageNodeIndex(const QTreeWidgetItem& iItem) {
  const QVariant v = iItem.data(0, CONFIG_PAGE_INDEX_ROLE);
  return v.isValid() ? v.toInt() : -1;
}

// Adding "Advanced\Modules" with index 4 to an empty tree creates "Advanced" with -1 and "Modules"
// with 4 below it; "Advanced\Upgrade" then reuses "Advanced". A grouping node becomes a page when
// its own path is added later.
QTreeWidgetItem* AddConfigPageNode(QTreeWidget& iTree, const std::string& iPath, int iPageIndex) {
  const std::vector<std::string> elements = SplitAt(iPath, '\\');
  QTreeWidgetItem* current = nullptr;
  for (size_t i = 0; i < elements.size(); ++i) {
    const QString text = QString::fromStdString(Translate(elements[i]));
    const bool last = i + 1 == elements.size();
    // Only the first element is searched in the whole tree, so a path can start at a nested node;
    // later elements must be direct children of the one before.
    QTreeWidgetItem* match = current ? ConfigPageFindChild(*current, text) : ConfigPageFindAnywhere(iTree, text);
    // A last element whose node already has a page gets a second node of the same name, so the
    // earlier page keeps its index.
    if (!match || (last && ConfigPageNodeIndex(*match) >= 0)) {
      match = current ? new QTreeWidgetItem(current) : new QTreeWidgetItem(&iTree);
      match->setText(0, text);
      match->setData(0, CONFIG_PAGE_INDEX_ROLE, -1);
    }
    current = match;
  }
  if (current) current->setData(0, CONFIG_PAGE_INDEX_ROLE, iPageIndex);
  return current;
}

void ApplyConfigPages(const std::vector<IConfigPage*>& iPages) {
  for (IConfigPage* page : iPages) page->ApplySettings();
}

void SaveConfigPages(IInstanceData& iInstance, const std::vector<IConfigPage*>& iPages) {
  for (IConfigPage* page : iPages) {
    // Each page is applied before it is saved, so what it stores includes the latest edits. The
    // configuration is flushed once, after the last page.
    page->ApplySettings();
    page->SaveSettings();
  }
  if (auto config = iInstance.GetConfig()) config->Flush();
}

}  // namespace skarvel
