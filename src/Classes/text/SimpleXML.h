#pragma once
// The XML facade on libxml2.
//
// Lifetime: a document's DOM lives in a shared TSXMLTree. The document holds
// its current tree; every node and node list holds the tree it points into,
// so wrappers stay valid after the document was released or reloaded (a
// reload makes a new tree and leaves the old one to the wrappers still using
// it). Nodes that are not part of the tree (created but never attached,
// replaced roots) are freed together with the tree.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/text/SimpleXMLInterface.h"

struct _xmlNode;

namespace skarvel {

struct TSXMLTree;

class TSXMLDocument final : public ISXMLDocument, public std::enable_shared_from_this<TSXMLDocument> {
public:
  TSXMLDocument();
  // A document wrapper over an existing tree (a node's owner document after
  // the original wrapper was released).
  explicit TSXMLDocument(std::shared_ptr<TSXMLTree> iTree);
  ~TSXMLDocument() override;

  ISXMLNodePtr GetDocumentElement() override;
  void SetDocumentElement(const ISXMLNodePtr& iNode) override;
  ISXMLNodePtr CreateElement(const std::string& iTagName) override;
  void AddProcessingInstructions(const std::string& iName, const std::string& iText) override;
  void SetSelectionNamespaces(const std::string& iValue) override;
  std::string GetXML(bool iIndent) override;
  void SetXML(const std::string& iValue) override;
  std::string GetXMLUTF8(bool iIndent) override;
  void SetXMLUTF8(const std::string& iValue) override;
  void LoadFromFile(const std::string& iFilename) override;
  void SaveToFile(const std::string& iFilename, bool iIndent) override;
  void LoadFromStream(std::istream& iStream) override;
  void SaveToStream(std::ostream& iStream, bool iIndent) override;

private:
  ISXMLNodePtr Wrap(_xmlNode* iNode);
  void Replace(std::shared_ptr<TSXMLTree> iTree);

  std::shared_ptr<TSXMLTree> fDocument;
};

class TSXMLNode final : public ISXMLNode {
public:
  TSXMLNode(std::shared_ptr<TSXMLTree> iTree, _xmlNode* iNode);

  ISXMLDocumentPtr GetOwnerDocument() override;
  std::string GetNodeName() override;
  bool IsTextElement() override;
  std::string GetNodeText() override;
  void SetNodeText(const std::string& iValue) override;
  bool HasAttribute(const std::string& iName) override;
  std::string GetAttribute(const std::string& iName) override;
  void SetAttribute(const std::string& iName, const std::string& iValue) override;
  void GetAttributes(IStrings& oResultList) override;
  ISXMLNodeListPtr GetChildNodes() override;
  ISXMLNodePtr AddChild(const std::string& iName, const std::string& iValue) override;
  void AppendChild(const ISXMLNodePtr& iNode) override;
  std::string GetChildNodeText(const std::string& iName, const std::string& iDefault) override;
  bool TrySelectNode(const std::string& iPath, ISXMLNodePtr& oNode) override;
  ISXMLNodePtr SelectNode(const std::string& iPath) override;
  ISXMLNodeListPtr SelectNodes(const std::string& iPath) override;
  std::string GetXML(bool iIndent) override;

private:
  friend class TSXMLDocument;
  friend class TSXMLChildIndex;
  // Makes the node a member of iTree (copying it there when it belongs to
  // another tree) and unlinks it from its place; afterwards it is free to be linked.
  void Adopt(const std::shared_ptr<TSXMLTree>& iTree);

  std::shared_ptr<TSXMLTree> fTree;  // keeps the DOM alive
  _xmlNode* fInternalNode;
};

// Either the live children of a node (re-read after they changed) or the
// fixed result of a selection.
class TSXMLNodeList final : public ISXMLNodeList, public std::enable_shared_from_this<TSXMLNodeList> {
public:
  TSXMLNodeList(std::shared_ptr<TSXMLTree> iTree, _xmlNode* iParent);
  TSXMLNodeList(std::shared_ptr<TSXMLTree> iTree, std::vector<_xmlNode*> iNodes);

  int GetCount() override;
  ISXMLNodePtr GetItem(int iIndex) override;
  ISXMLNodeListEnumeratorPtr GetEnumerator() override;

private:
  void Refresh();

  std::shared_ptr<TSXMLTree> fTree;
  _xmlNode* fParent;  // nullptr for a selection
  std::vector<_xmlNode*> fInternalNodeList;
  uintptr_t fVersion = 0;  // of fParent's children when last read
  bool fRead = false;
};

class TSXMLNodeListEnumerator final : public ISXMLNodeListEnumerator {
public:
  explicit TSXMLNodeListEnumerator(ISXMLNodeListPtr iList) : fList(std::move(iList)) {}

  ISXMLNodePtr GetCurrent() override { return fList->GetItem(fIndex); }
  bool MoveNext() override { return ++fIndex < fList->GetCount(); }

private:
  ISXMLNodeListPtr fList;
  int fIndex = -1;
};

}  // namespace skarvel
