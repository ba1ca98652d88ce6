#pragma once
// The XML document facade: every XML file and text of the system is read and
// written through these interfaces. Documents are saved as UTF-8, optionally
// indented; selection is XPath 1.0.
#include <array>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"

namespace skarvel {

class ISXMLDocument;
class ISXMLNode;
class ISXMLNodeList;
class ISXMLNodeListEnumerator;
using ISXMLDocumentPtr = std::shared_ptr<ISXMLDocument>;
using ISXMLNodePtr = std::shared_ptr<ISXMLNode>;
using ISXMLNodeListPtr = std::shared_ptr<ISXMLNodeList>;
using ISXMLNodeListEnumeratorPtr = std::shared_ptr<ISXMLNodeListEnumerator>;

// Name/value pairs of an element's attributes, in document order.
class IStrings;

class ISXMLDocument : public virtual IInterface {
public:
  static constexpr TGUID IID = "{337491F9-3B7B-47DB-915A-FF90EAEEF1D4}"_guid;

  // nullptr when the document has no root element.
  virtual ISXMLNodePtr GetDocumentElement() = 0;
  // Replaces any previous root; the node must come from this facade.
  virtual void SetDocumentElement(const ISXMLNodePtr& iNode) = 0;
  // A new element without namespace, not attached anywhere yet.
  virtual ISXMLNodePtr CreateElement(const std::string& iTagName) = 0;
  // Appends <?iName iText?> as the last top-level node.
  virtual void AddProcessingInstructions(const std::string& iName, const std::string& iText) = 0;
  // Blank-separated "xmlns:prefix='uri'" declarations for prefixed names in XPath.
  virtual void SetSelectionNamespaces(const std::string& iValue) = 0;
  // Markup of the root element only; empty when there is none.
  virtual std::string GetXML(bool iIndent) = 0;
  virtual void SetXML(const std::string& iValue) = 0;
  // Exactly the bytes SaveToStream writes.
  virtual std::string GetXMLUTF8(bool iIndent) = 0;
  // Encoding detected from the bytes, as LoadFromStream does.
  virtual void SetXMLUTF8(const std::string& iValue) = 0;
  virtual void LoadFromFile(const std::string& iFilename) = 0;
  virtual void SaveToFile(const std::string& iFilename, bool iIndent) = 0;
  // Reads from the stream's position to its end.
  virtual void LoadFromStream(std::istream& iStream) = 0;
  virtual void SaveToStream(std::ostream& iStream, bool iIndent) = 0;
};

class ISXMLNode : public virtual IInterface {
public:
  static constexpr TGUID IID = "{58973479-CBA8-4838-BF5F-DE02BA1B7DA9}"_guid;

  virtual ISXMLDocumentPtr GetOwnerDocument() = 0;
  // Qualified name of elements and attributes; "#text", "#comment", ... otherwise.
  virtual std::string GetNodeName() = 0;
  // An element whose one and only child is a text node.
  virtual bool IsTextElement() = 0;
  // Of an element: its single text (an element without children gets an empty
  // text child); other content raises EXMLError.
  virtual std::string GetNodeText() = 0;
  virtual void SetNodeText(const std::string& iValue) = 0;
  virtual bool HasAttribute(const std::string& iName) = 0;
  // Empty when the attribute does not exist.
  virtual std::string GetAttribute(const std::string& iName) = 0;
  virtual void SetAttribute(const std::string& iName, const std::string& iValue) = 0;
  // Clears the list, then adds each attribute with a non-empty value.
  virtual void GetAttributes(IStrings& oResultList) = 0;
  // All children of every kind, in document order.
  virtual ISXMLNodeListPtr GetChildNodes() = 0;
  // Appends a new element holding one text node (also when iValue is empty).
  virtual ISXMLNodePtr AddChild(const std::string& iName, const std::string& iValue) = 0;
  // Appends the node as last child; a node attached elsewhere moves.
  virtual void AppendChild(const ISXMLNodePtr& iNode) = 0;
  // Text of the first node that the XPath expression selects, else iDefault.
  virtual std::string GetChildNodeText(const std::string& iName, const std::string& iDefault) = 0;
  virtual bool TrySelectNode(const std::string& iPath, ISXMLNodePtr& oNode) = 0;
  // First match in document order, or nullptr.
  virtual ISXMLNodePtr SelectNode(const std::string& iPath) = 0;
  // All matches in document order; empty when nothing matches.
  virtual ISXMLNodeListPtr SelectNodes(const std::string& iPath) = 0;
  // Outer markup of the node.
  virtual std::string GetXML(bool iIndent) = 0;
};

// Range-for support: `for (const auto& node : list)` reads the count anew on
// every step, as the enumerator does.
struct TSXMLNodeListEnd {};

class TSXMLNodeListIterator {
public:
  using value_type = ISXMLNodePtr;
  using difference_type = std::ptrdiff_t;

  TSXMLNodeListIterator(ISXMLNodeList* iList, int iIndex) : fList(iList), fIndex(iIndex) {}
  ISXMLNodePtr operator*() const;
  TSXMLNodeListIterator& operator++() {
    ++fIndex;
    return *this;
  }
  bool operator==(const TSXMLNodeListEnd&) const;

private:
  ISXMLNodeList* fList;
  int fIndex;
};

class ISXMLNodeList : public virtual IInterface {
public:
  static constexpr TGUID IID = "{05308D52-30C6-4230-9BA7-10E034B66F3C}"_guid;

  virtual int GetCount() = 0;
  // 0-based; raises EListError "List index out of bounds (%d)" outside 0..Count-1.
  virtual ISXMLNodePtr GetItem(int iIndex) = 0;
  virtual ISXMLNodeListEnumeratorPtr GetEnumerator() = 0;
};

class ISXMLNodeListEnumerator : public virtual IInterface {
public:
  static constexpr TGUID IID = "{C8A41CCA-5EDF-439C-81E6-2ABC696ADFB1}"_guid;

  virtual ISXMLNodePtr GetCurrent() = 0;
  virtual bool MoveNext() = 0;
};

inline ISXMLNodePtr TSXMLNodeListIterator::operator*() const { return fList->GetItem(fIndex); }
inline bool TSXMLNodeListIterator::operator==(const TSXMLNodeListEnd&) const { return fIndex >= fList->GetCount(); }

// Range-for over the pointer (`for (auto node : iNode->SelectNodes(...))`),
// which keeps the list alive for the loop. There is deliberately no form on
// the dereferenced list: `*iNode->GetChildNodes()` would dangle.
inline TSXMLNodeListIterator begin(const ISXMLNodeListPtr& iList) { return TSXMLNodeListIterator(iList.get(), 0); }
inline TSXMLNodeListEnd end(const ISXMLNodeListPtr&) { return {}; }

// An element's children by name, read in one walk: loading an object looks
// up each of its fields, and a walk over the children per field costs more
// than all the rest of the loading. A snapshot: children added later are not in it.
class TSXMLChildIndex {
public:
  explicit TSXMLChildIndex(const ISXMLNodePtr& iElement);
  // It refers to its own storage.
  TSXMLChildIndex(const TSXMLChildIndex&) = delete;
  TSXMLChildIndex& operator=(const TSXMLChildIndex&) = delete;
  // The first child of that name, nullptr when there is none.
  ISXMLNodePtr Find(const std::string& iName) const;
  // The text of the first child of that name as its GetNodeText() reads it,
  // without wrapping the child: false when there is none. EXMLError when it
  // holds markup where its text belongs.
  bool FindText(const std::string& iName, std::string& oText) const;
  // The children in document order, each wrapped only when asked for.
  size_t GetCount() const { return fNodes.size() + fChildren.size(); }
  std::string GetName(size_t iIndex) const;
  // The same name, read in place where it can be: an element without a
  // prefix is named by the DOM's own text; any other name is made in ioSpare.
  std::string_view GetNameView(size_t iIndex, std::string& ioSpare) const;
  ISXMLNodePtr GetItem(size_t iIndex) const;

private:
  ISXMLNodePtr fElement;
  // The DOM's own children of our own node kind, wrapped only when found;
  // the generic form for any other node kind. A stored object's few children
  // fit in the index itself: one allocation less per object loaded.
  static constexpr size_t INLINE_NODES = 16;
  std::array<const void*, INLINE_NODES> fInlineNodes;
  std::vector<const void*> fManyNodes;
  std::span<const void* const> fNodes;
  std::vector<std::pair<std::string, ISXMLNodePtr>> fChildren;
};

ISXMLDocumentPtr CreateXMLDoc();
// Raise EXMLError when the text or file is not well-formed, EFileError when
// the file cannot be read.
ISXMLDocumentPtr CreateXMLDocFromXML(const std::string& iXML);
ISXMLDocumentPtr CreateXMLDocFromFile(const std::string& iFilename);

}  // namespace skarvel
