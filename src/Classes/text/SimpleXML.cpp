/*
 * Wraps libxml2 trees in reference-counted document, node and list objects that behave much like
 * the DOM. Text or bytes go through one parse function into a new tree, which then replaces the
 * document's current one; saving runs the other way, through one serializer, to a string, stream
 * or file. Wrappers hold raw libxml2 pointers plus a shared pointer to the tree, so a node pointer
 * stays valid as long as some wrapper keeps its tree. Code that takes a node out of its place must
 * therefore record it in the tree's loose set instead of freeing it, and must raise the parent's
 * child version so that live lists notice.
 */
#include "Classes/text/SimpleXML.h"
#include "Classes/lists/StringsInterface.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <istream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string_view>
#include <unordered_set>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

// What a document keeps across reloads; the trees of one document share it.
struct TSXMLDocumentState {
  // Weak, because the document holds the tree and the tree holds this state: a shared pointer here
  // would close a cycle and nothing would be freed. After a reload, nodes of the replaced tree
  // still reach the same document through it.
  std::weak_ptr<TSXMLDocument> Owner;
  std::vector<std::pair<std::string, std::string>> SelectionNamespaces;  // prefix, URI
};

// Sole owner of the xmlDoc. Copying is deleted because two destructors would free the same
// document.
struct TSXMLTree {
  TSXMLTree(xmlDocPtr iDoc, std::shared_ptr<TSXMLDocumentState> iState) : Doc(iDoc), State(std::move(iState)) {}
  TSXMLTree(const TSXMLTree&) = delete;
  TSXMLTree& operator=(const TSXMLTree&) = delete;

  ~TSXMLTree() {
    // Only the tops of detached subtrees; everything below them goes along.
    // Collected first because freeing one would invalidate the parent
    // pointers read for the others. Before the document: they use its dictionary.
    std::vector<xmlNodePtr> tops;
    // A loose node that was linked again has a parent, so it is skipped here and goes with that
    // parent's subtree or with the document; freeing it here too would be a double free.
    for (xmlNodePtr node : Loose)
      if (node->parent == nullptr) tops.push_back(node);
    for (xmlNodePtr node : tops) xmlFreeNode(node);
    xmlFreeDoc(Doc);
  }

  xmlDocPtr Doc;
  std::shared_ptr<TSXMLDocumentState> State;
  // Every node that was outside the document tree at some time. Wrappers may
  // still hold them, so nothing is freed before the whole tree goes.
  std::unordered_set<xmlNodePtr> Loose;
};

namespace {

// Parsing never reaches out: no network, no DTD loading, no entity
// substitution. XML_PARSE_HUGE stays off so that the size limits apply.
// XML_PARSE_COMPACT keeps short texts inside their node: one allocation less
// for most values of a stored object.
constexpr int PARSE_OPTIONS =
    XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

// The pointer belongs to iText and dies with it. Passing a temporary works only when the callee is
// done with the pointer by the end of the full expression.
const xmlChar* X(const std::string& iText) { return reinterpret_cast<const xmlChar*>(iText.c_str()); }

// Null becomes an empty string, so callers can pass optional libxml2 fields such as a namespace
// URI directly.
std::string S(const xmlChar* iText) { return iText ? std::string(reinterpret_cast<const char*>(iText)) : std::string(); }

// Several threads may get here at once; the once flag makes one of them run the initialization
// while the others wait for it.
void EnsureLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Collects libxml2's errors of the calling thread for the lifetime of the
// object instead of letting them go to stderr.
class TLibxmlErrors {
public:
  // The old handlers are saved so that the destructor can put them back. The handler context is
  // the address of this object, which is why it cannot be copied.
  TLibxmlErrors()
      : fOldStructured(xmlStructuredError),
        fOldStructuredContext(xmlStructuredErrorContext),
        fOldGeneric(xmlGenericError),
        fOldGenericContext(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(this, &OnError);
    xmlSetGenericErrorFunc(nullptr, &OnGenericError);
  }
  ~TLibxmlErrors() {
    xmlSetStructuredErrorFunc(fOldStructuredContext, fOldStructured);
    xmlSetGenericErrorFunc(fOldGenericContext, fOldGeneric);
  }
  TLibxmlErrors(const TLibxmlErrors&) = delete;
  TLibxmlErrors& operator=(const TLibxmlErrors&) = delete;

  // The first fatal error, else the first error: later ones tend to be consequences.
  std::string Describe(const std::string& iFallback) const {
    const TError& error = fFatal.Present ? fFatal : fError;
    if (!error.Present) return iFallback;
    std::string text = error.Message;
    if (error.Line > 0) {
      text += " (line " + std::to_string(error.Line);
      if (error.Column > 0) text += ", column " + std::to_string(error.Column);
      text += ")";
    }
    return text;
  }

private:
  struct TError {
    bool Present = false;
    std::string Message;
    int Line = 0;
    int Column = 0;
  };

  // Static because libxml2 calls it through a C function pointer; the object comes back as the
  // context. Warnings are dropped, and the first message of each severity is kept.
  static void OnError(void* iContext, xmlErrorPtr iError) {
    auto* self = static_cast<TLibxmlErrors*>(iContext);
    if (iError == nullptr || iError->level < XML_ERR_ERROR) return;
    TError& target = iError->level == XML_ERR_FATAL ? self->fFatal : self->fError;
    if (target.Present) return;
    target.Present = true;
    // libxml2 ends its messages with a line break, which would split the text once the position is
    // appended.
    target.Message = TrimRight(iError->message ? iError->message : "Unknown XML error");
    target.Line = iError->line;
    // The parser reports the column in int2.
    target.Column = iError->domain == XML_FROM_PARSER || iError->domain == XML_FROM_NAMESPACE ? iError->int2 : 0;
  }
  // Swallows messages of the older printf-style channel, which would otherwise go to stderr.
  static void OnGenericError(void*, const char*, ...) {}

  xmlStructuredErrorFunc fOldStructured;
  void* fOldStructuredContext;
  xmlGenericErrorFunc fOldGeneric;
  void* fOldGenericContext;
  TError fFatal;
  TError fError;
};

// iUTF8Text: the bytes are text that is already UTF-8, whatever the declaration
// says; otherwise the encoding comes from byte order mark or declaration.
xmlDocPtr ParseXML(const std::string& iData, bool iUTF8Text, const std::string& iSource) {
  EnsureLibxml();
  std::string prefix = iSource.empty() ? std::string() : "Error in XML file \"" + iSource + "\": ";
  // xmlCtxtReadMemory takes the size as an int; a larger one would be cut by the cast below.
  if (iData.size() > static_cast<size_t>(INT_MAX)) throw EXMLError(prefix + "Document too large");
  TLibxmlErrors errors;
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(xmlNewParserCtxt(), &xmlFreeParserCtxt);
  if (!parser) throw EXMLError("Out of memory");
  // With iUTF8Text, a declaration such as encoding="ISO-8859-1" is ignored: the string has already
  // been converted, and decoding it a second time would garble every character outside ASCII.
  xmlDocPtr doc = xmlCtxtReadMemory(parser.get(), iData.data(), static_cast<int>(iData.size()), nullptr,
                                    iUTF8Text ? "UTF-8" : nullptr,
                                    PARSE_OPTIONS | (iUTF8Text ? XML_PARSE_IGNORE_ENC : 0));
  // An undeclared namespace prefix clears only nsWellFormed and can still yield a document. That
  // document has to be freed before the throw, since nobody else owns it yet.
  if (doc == nullptr || !parser->wellFormed || !parser->nsWellFormed) {
    if (doc) xmlFreeDoc(doc);
    throw EXMLError(prefix + errors.Describe("The document is not well-formed"));
  }
  return doc;
}

// Text bound for the document, made storable: invalid UTF-8 becomes U+FFFD and
// characters that XML 1.0 cannot carry are dropped. libxml2 would write them
// as character references that no parser reads back, losing the whole file.
std::string ValidXMLText(const std::string& iText) {
  // Walks the bytes one character at a time, copying, replacing or dropping. The reserve is only
  // an estimate: a bad byte grows to the three bytes of U+FFFD.
  std::string result;
  result.reserve(iText.size());
  const auto* p = reinterpret_cast<const unsigned char*>(iText.data());
  size_t n = iText.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') result += static_cast<char>(c);
      ++i;
      continue;
    }
    // Length stays 0 for bytes that cannot start a character: stray continuation bytes, C0, C1 and
    // F5 to FF. The range low to high applies to the second byte only; later ones may be anything
    // from 80 to BF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;       // overlong
      else if (c == 0xED) high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      // F0 followed by less than 90 would be an overlong form, F4 followed by more than 8F would
      // lie above U+10FFFF.
      if (c == 0xF0) low = 0x90;
      else if (c == 0xF4) high = 0x8F;
    }
    // The length test comes first, so a sequence cut off at the end of the text is rejected before
    // any byte beyond it is read.
    bool valid = length > 0 && i + length <= n && p[i + 1] >= low && p[i + 1] <= high;
    for (size_t k = 2; valid && k < length; ++k) valid = p[i + k] >= 0x80 && p[i + k] <= 0xBF;
    if (!valid) {
      result += "\xEF\xBF\xBD";
      // Only one byte is skipped, so that a good character after a broken start survives: C3 41
      // becomes U+FFFD and "A". The overlong E0 80 80 accordingly becomes three U+FFFD, one for
      // each byte.
      ++i;
      continue;
    }
    // U+FFFE and U+FFFF are not characters in XML.
    bool nonCharacter = length == 3 && c == 0xEF && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF);
    if (!nonCharacter) result.append(iText, i, length);
    i += length;
  }
  return result;
}

// Accepts "a" and "p:a"; throws on an empty name, on "1a" and on "a b". The 0 tells libxml2 not to
// tolerate blanks around the name.
void CheckQName(const std::string& iName) {
  if (iName.empty() || xmlValidateQName(X(iName), 0) != 0) throw EXMLError("Invalid XML name \"" + iName + "\"");
}

// A default namespace has no prefix, so its elements show their bare name. A name that was stored
// with its colon and without a namespace comes out whole, as "p:a".
std::string QualifiedName(xmlNsPtr iNs, const xmlChar* iName) {
  if (iNs && iNs->prefix) return S(iNs->prefix) + ":" + S(iName);
  return S(iName);
}

// The fixed names are those of the DOM. The default branch covers, among others, processing
// instructions, whose name is their target.
std::string NodeName(xmlNodePtr iNode) {
  switch (iNode->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: return QualifiedName(iNode->ns, iNode->name);
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    case XML_DOCUMENT_FRAG_NODE: return "#document-fragment";
    default: return S(iNode->name);
  }
}

// Elements are not included: their text sits in a child node and is reached through TextChildOf or
// SingleTextChild.
bool HasValue(xmlNodePtr iNode) {
  switch (iNode->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return true;
    default: return false;
  }
}

std::string NodeContent(xmlNodePtr iNode) {
  // The common cases read in place, without libxml2's copy.
  if (iNode->type == XML_TEXT_NODE || iNode->type == XML_CDATA_SECTION_NODE) return S(iNode->content);
  // libxml2 keeps an attribute's value as child nodes. No child means an empty value and a single
  // text node is the usual case; anything else, such as text mixed with entity references, is
  // joined by xmlNodeGetContent below.
  if (iNode->type == XML_ATTRIBUTE_NODE) {
    xmlNodePtr value = iNode->children;
    if (value == nullptr) return std::string();
    if (value->next == nullptr && value->type == XML_TEXT_NODE) return S(value->content);
  }
  xmlChar* content = xmlNodeGetContent(iNode);
  std::string result = S(content);
  // xmlNodeGetContent returns a copy that the caller has to free.
  xmlFree(content);
  return result;
}

bool CanHaveChildren(xmlNodePtr iNode) {
  return iNode->type == XML_ELEMENT_NODE || iNode->type == XML_DOCUMENT_NODE;
}

// Every change of a node's children counts up a version kept in the parent's
// _private field (libxml2 leaves it to applications), so that live child
// lists re-read exactly when their own parent changed.
uintptr_t ChildListVersion(xmlNodePtr iParent) { return reinterpret_cast<uintptr_t>(iParent->_private); }

// The counter is a number stored in a pointer field and is never dereferenced. A null parent is
// allowed because detached nodes have none.
void ChildListChanged(xmlNodePtr iParent) {
  if (iParent) iParent->_private = reinterpret_cast<void*>(ChildListVersion(iParent) + 1);
}

// The version is raised first, since xmlUnlinkNode clears the parent pointer. The node is not
// entered in Loose here: a caller that leaves it outside the tree has to do that, or it would
// leak.
void Unlink(xmlNodePtr iNode) {
  ChildListChanged(iNode->parent);
  xmlUnlinkNode(iNode);
}

// Links an unlinked node as last child. Unlike xmlAddChild it never merges
// adjacent text nodes: that would free a node a wrapper may hold.
void LinkLastChild(xmlNodePtr iParent, xmlNodePtr iNode) {
  // Precondition: iNode has no parent or siblings and belongs to the same xmlDoc as iParent.
  // Nothing is checked here; CheckCanAppend is the place for that.
  ChildListChanged(iParent);
  iNode->parent = iParent;
  iNode->next = nullptr;
  // Read before iParent->last is overwritten below, or the node would become its own predecessor.
  iNode->prev = iParent->last;
  if (iParent->last) iParent->last->next = iNode;
  else iParent->children = iNode;
  iParent->last = iNode;
}

// Throws before anything is changed, so a refused append leaves both nodes where they were.
// Attributes and documents, among others, are refused as children.
void CheckCanAppend(xmlNodePtr iParent, xmlNodePtr iChild) {
  switch (iChild->type) {
    case XML_ELEMENT_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
      if (iParent->type == XML_DOCUMENT_NODE) throw EXMLError("Text cannot be added at the top level of a document");
      break;
    default: throw EXMLError("The node \"" + NodeName(iChild) + "\" cannot be appended to another node");
  }
  if (!CanHaveChildren(iParent)) throw EXMLError("The node \"" + NodeName(iParent) + "\" cannot have children");
  // Comments and processing instructions may stand beside the root in any number, but a second
  // element may not. This also refuses to append the current root to its own document again.
  if (iParent->type == XML_DOCUMENT_NODE && iChild->type == XML_ELEMENT_NODE &&
      xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(iParent)) != nullptr)
    throw EXMLError("Only one top level element is allowed in an XML document");
}

// Whether prefix:name (or name without prefix) is iQName, without building the text.
bool HasQualifiedName(xmlNsPtr iNs, const xmlChar* iName, std::string_view iQName) {
  std::string_view name(reinterpret_cast<const char*>(iName));
  if (iNs && iNs->prefix) {
    std::string_view prefix(reinterpret_cast<const char*>(iNs->prefix));
    // The size is compared first, which keeps the index of the colon in range. For prefix "a" and
    // name "b" the size must be 1 + 1 + 1 = 3, then "a", ":" and "b" are compared in turn.
    return iQName.size() == prefix.size() + 1 + name.size() && iQName.substr(0, prefix.size()) == prefix &&
           iQName[prefix.size()] == ':' && iQName.substr(prefix.size() + 1) == name;
  }
  return iQName == name;
}

xmlAttrPtr FindAttribute(xmlNodePtr iNode, const std::string& iName) {
  // Only elements have a property list; other node types share the struct's first fields but not
  // this one.
  if (iNode->type != XML_ELEMENT_NODE) return nullptr;
  for (xmlAttrPtr attribute = iNode->properties; attribute; attribute = attribute->next)
    if (HasQualifiedName(attribute->ns, attribute->name, iName)) return attribute;
  return nullptr;
}

// Namespace declarations are attributes ("xmlns", "xmlns:p") to the callers,
// as in the DOM; libxml2 keeps them apart.
bool IsNamespaceDeclaration(const std::string& iName) { return iName == "xmlns" || iName.rfind("xmlns:", 0) == 0; }

xmlNsPtr FindNamespaceDeclaration(xmlNodePtr iNode, const std::string& iName) {
  if (iNode->type != XML_ELEMENT_NODE || !IsNamespaceDeclaration(iName)) return nullptr;
  // The 6 is the length of "xmlns:": "xmlns:p" gives "p", while plain "xmlns" gives an empty
  // prefix, which matches the declaration without one. Only declarations on this very element are
  // found, not inherited ones.
  std::string prefix = iName.size() > 6 ? iName.substr(6) : std::string();
  for (xmlNsPtr ns = iNode->nsDef; ns; ns = ns->next)
    if (prefix.empty() ? ns->prefix == nullptr : (ns->prefix && S(ns->prefix) == prefix)) return ns;
  return nullptr;
}

// Attribute values are escaped as character references when the document has
// no encoding; it gets "UTF-8" for the time of the serialization.
class TUTF8Encoding {
public:
  // Only the pointer is exchanged. The old value must be back before the document is freed,
  // because xmlFreeDoc would otherwise try to free a string literal.
  explicit TUTF8Encoding(xmlDocPtr iDoc) : fDoc(iDoc), fOld(iDoc ? iDoc->encoding : nullptr) {
    if (fDoc) fDoc->encoding = reinterpret_cast<const xmlChar*>("UTF-8");
  }
  ~TUTF8Encoding() {
    if (fDoc) fDoc->encoding = fOld;
  }
  TUTF8Encoding(const TUTF8Encoding&) = delete;
  TUTF8Encoding& operator=(const TUTF8Encoding&) = delete;

private:
  xmlDocPtr fDoc;
  const xmlChar* fOld;
};

std::string Dump(xmlNodePtr iNode, bool iFormat) {
  TLibxmlErrors errors;
  // Has to stay alive until xmlSaveClose has run, because output may still be produced up to then.
  TUTF8Encoding encoding(iNode->doc);
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
  if (!buffer) throw EXMLError("Out of memory");
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL | (iFormat ? XML_SAVE_FORMAT : 0));
  if (!save) throw EXMLError("Cannot serialize the XML document");
  long written = xmlSaveTree(save, iNode);
  // Closing flushes what the save context still holds and must happen before the buffer is read,
  // or the end of the text could be missing. It also frees the context, so it comes before the
  // throw.
  xmlSaveClose(save);
  if (written < 0) throw EXMLError(errors.Describe("Cannot serialize the XML document"));
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<size_t>(xmlBufferLength(buffer.get())));
}

// Reformatted text has CR LF line breaks. A lone LF can only come from the
// formatting or from text content, where a parser reads CR LF back as LF.
std::string ToCRLF(const std::string& iText) {
  std::string result;
  result.reserve(iText.size() + iText.size() / 16);
  for (size_t i = 0; i < iText.size(); ++i) {
    // A line feed that already follows a carriage return is left alone: "a\nb\r\nc" becomes
    // "a\r\nb\r\nc".
    if (iText[i] == '\n' && (i == 0 || iText[i - 1] != '\r')) result += '\r';
    result += iText[i];
  }
  return result;
}

std::string Markup(xmlNodePtr iNode, bool iIndent) {
  // A document stands for its root element here, so comments and processing instructions beside
  // the root are left out; SaveForm includes them by walking the top level itself. Without a root
  // the result is empty.
  if (iNode->type == XML_DOCUMENT_NODE) {
    iNode = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(iNode));
    if (!iNode) return std::string();
  }
  std::string text;
  // Applies to elements below the root and to detached ones. Written directly, such an element
  // could use a prefix that is declared only on an ancestor, and its markup could not be parsed on
  // its own.
  if (iNode->type == XML_ELEMENT_NODE && (iNode->parent == nullptr || iNode->parent->type != XML_DOCUMENT_NODE)) {
    // A copy of its own carries the namespace declarations of the ancestors.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> scratch(xmlNewDoc(BAD_CAST "1.0"), &xmlFreeDoc);
    xmlNodePtr copy = scratch ? xmlDocCopyNode(iNode, scratch.get(), 1) : nullptr;
    if (!copy) throw EXMLError("Out of memory");
    xmlDocSetRootElement(scratch.get(), copy);
    text = Dump(copy, iIndent);
  } else {
    text = Dump(iNode, iIndent);
    // libxml2 writes an attribute with the space that separates it from the element name: ' a="1"'
    // becomes 'a="1"'.
    if (iNode->type == XML_ATTRIBUTE_NODE && !text.empty() && text.front() == ' ') text.erase(0, 1);
  }
  return iIndent ? ToCRLF(text) : text;
}

// The declaration, then every top-level node on a line of its own.
std::string SaveForm(xmlDocPtr iDoc, bool iIndent) {
  std::string result = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  for (xmlNodePtr node = iDoc->children; node; node = node->next) {
    result += Markup(node, iIndent);
    result += "\r\n";
  }
  return result;
}

std::string ReadFileBytes(const std::string& iFilename) {
  int fd = open(iFilename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFileError("Cannot open file \"" + iFilename + "\". " + std::strerror(errno));
  std::string data;
  char block[65536];
  for (;;) {
    ssize_t count = read(fd, block, sizeof(block));
    // A signal arrived before any data was read; this is no failure, so the read is repeated.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // Saved because close may overwrite errno before the message is built.
      int error = errno;
      close(fd);
      throw EFileError("Cannot read file \"" + iFilename + "\". " + std::strerror(error));
    }
    if (count == 0) break;
    data.append(block, static_cast<size_t>(count));
  }
  close(fd);
  return data;
}

// White space as XML defines it.
bool IsXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "xmlns:a='uri1' xmlns:b=\"uri2\"" into prefix/URI pairs.
std::vector<std::pair<std::string, std::string>> ParseSelectionNamespaces(const std::string& iValue) {
  // Builds the exception without throwing it, so that the throw stays visible at each failing
  // check.
  auto invalid = [&] { return EXMLError("Invalid selection namespaces \"" + iValue + "\""); };
  std::vector<std::pair<std::string, std::string>> result;
  size_t i = 0, n = iValue.size();
  // One round reads one declaration. For "xmlns:a='u1'" the prefix is "a" from position 6, the
  // quotes are at 8 and 11, the URI is the two characters between them, and i ends at 12, the end
  // of the text.
  for (;;) {
    while (i < n && IsXMLSpace(iValue[i])) ++i;
    if (i == n) break;
    if (iValue.compare(i, 5, "xmlns") != 0) throw invalid();
    i += 5;
    std::string prefix;
    if (i < n && iValue[i] == ':') {
      size_t start = ++i;
      while (i < n && !IsXMLSpace(iValue[i]) && iValue[i] != '=') ++i;
      prefix = iValue.substr(start, i - start);
      if (prefix.empty() || xmlValidateNCName(X(prefix), 0) != 0) throw invalid();
    }
    while (i < n && IsXMLSpace(iValue[i])) ++i;
    if (i == n || iValue[i] != '=') throw invalid();
    ++i;
    while (i < n && IsXMLSpace(iValue[i])) ++i;
    if (i == n || (iValue[i] != '\'' && iValue[i] != '"')) throw invalid();
    // The closing quote must be of the same kind as the opening one, so a URI in double quotes may
    // contain single quotes and the reverse.
    size_t close = iValue.find(iValue[i], i + 1);
    if (close == std::string::npos) throw invalid();
    std::string uri = iValue.substr(i + 1, close - i - 1);
    i = close + 1;
    // Declarations must be separated by white space; "xmlns:a='u'xmlns:b='v'" is refused.
    if (i < n && !IsXMLSpace(iValue[i])) throw invalid();
    // XPath 1.0 has no default namespace for names without prefix.
    if (!prefix.empty()) result.emplace_back(prefix, uri);
  }
  return result;
}

// The matches in document order. Namespace nodes are left out: libxml2 makes
// them for the result only and frees them with it.
std::vector<xmlNodePtr> Select(TSXMLTree& iTree, xmlNodePtr iContext, const std::string& iPath) {
  // Relative paths start at iContext, whereas a path with a leading "/" starts at the document of
  // the tree.
  EnsureLibxml();
  TLibxmlErrors errors;
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(iTree.Doc),
                                                                           &xmlXPathFreeContext);
  if (!context) throw EXMLError("Out of memory");
  // No context->error: libxml2 only fills in the message for the general handler.
  context->node = iContext;
  // Prefixes in the path are resolved through these registrations, so a prefix used in the
  // document itself also has to be among the selection namespaces.
  for (const auto& [prefix, uri] : iTree.State->SelectionNamespaces)
    xmlXPathRegisterNs(context.get(), X(prefix), X(uri));
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
      xmlXPathEvalExpression(X(iPath), context.get()), &xmlXPathFreeObject);
  if (!result) {
    throw EXMLError("Invalid XPath expression \"" + iPath + "\": " + errors.Describe("Invalid expression"));
  }
  // An expression such as "count(a)" is valid XPath but gives a number, which cannot be returned
  // as nodes.
  if (result->type != XPATH_NODESET) throw EXMLError("Expression does not evaluate to a node-set: \"" + iPath + "\"");
  std::vector<xmlNodePtr> nodes;
  // The set pointer can be null when nothing matched; the result is then an empty vector, not an
  // error. The nodes belong to the tree, so they outlive the XPath result.
  if (xmlNodeSetPtr set = result->nodesetval) {
    xmlXPathNodeSetSort(set);
    nodes.reserve(static_cast<size_t>(set->nodeNr));
    for (int i = 0; i < set->nodeNr; ++i)
      if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) nodes.push_back(set->nodeTab[i]);
  }
  return nodes;
}

// Takes over iDoc in either case: the tree frees it later, or it is freed here when the allocation
// fails. Callers must not free it after this call.
std::shared_ptr<TSXMLTree> NewTree(xmlDocPtr iDoc, std::shared_ptr<TSXMLDocumentState> iState) {
  try {
    return std::make_shared<TSXMLTree>(iDoc, std::move(iState));
  } catch (...) {
    xmlFreeDoc(iDoc);
    throw;
  }
}

xmlDocPtr NewEmptyDoc() {
  EnsureLibxml();
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  if (!doc) throw EXMLError("Out of memory");
  return doc;
}

}  // namespace

// ---------------------------------------------------------------------------
// TSXMLDocument

TSXMLDocument::TSXMLDocument() : fDocument(NewTree(NewEmptyDoc(), std::make_shared<TSXMLDocumentState>())) {}

TSXMLDocument::TSXMLDocument(std::shared_ptr<TSXMLTree> iTree) : fDocument(std::move(iTree)) {}

TSXMLDocument::~TSXMLDocument() = default;

// The owner is registered here and not in the constructor, because weak_from_this is empty until a
// shared pointer manages the object. Each call makes a new wrapper, so two wrappers of one node
// are different objects.
ISXMLNodePtr TSXMLDocument::Wrap(xmlNodePtr iNode) {
  if (fDocument->State->Owner.expired()) fDocument->State->Owner = weak_from_this();
  return std::make_shared<TSXMLNode>(fDocument, iNode);
}

// The old tree is freed here unless a node, list or other document still shares it.
void TSXMLDocument::Replace(std::shared_ptr<TSXMLTree> iTree) { fDocument = std::move(iTree); }

ISXMLNodePtr TSXMLDocument::GetDocumentElement() {
  xmlNodePtr root = xmlDocGetRootElement(fDocument->Doc);
  return root ? Wrap(root) : nullptr;
}

void TSXMLDocument::SetDocumentElement(const ISXMLNodePtr& iNode) {
  auto node = std::dynamic_pointer_cast<TSXMLNode>(iNode);
  if (!node) throw EIntfCastError("Interface not supported");
  if (node->fInternalNode->type != XML_ELEMENT_NODE) throw EXMLError("Only an element can be the document element");
  xmlNodePtr old = xmlDocGetRootElement(fDocument->Doc);
  // Setting the present root again has to stop here, as Adopt would unlink it and leave the
  // document without one.
  if (node->fTree == fDocument && node->fInternalNode == old) return;
  node->Adopt(fDocument);
  // Read after Adopt, which points the wrapper at a copy when the node comes from another tree.
  xmlNodePtr root = node->fInternalNode;
  old = xmlDocGetRootElement(fDocument->Doc);  // the new root may have been the old one's descendant
  if (old) {
    ChildListChanged(old->parent);
    // Puts the new root in the old one's position, so comments and processing instructions before
    // and after it keep their order. The old root is now outside the tree and wrappers may hold
    // it, hence the entry in Loose.
    xmlReplaceNode(old, root);
    fDocument->Loose.insert(old);
  } else {
    LinkLastChild(reinterpret_cast<xmlNodePtr>(fDocument->Doc), root);
  }
  // Namespace pointers inside the moved subtree may refer to declarations on its former ancestors;
  // this declares them again within the subtree.
  xmlReconciliateNs(fDocument->Doc, root);
}

ISXMLNodePtr TSXMLDocument::CreateElement(const std::string& iTagName) {
  CheckQName(iTagName);
  xmlNodePtr element = xmlNewDocNode(fDocument->Doc, nullptr, X(iTagName), nullptr);
  if (!element) throw EXMLError("Out of memory");
  // The element has no parent yet. Without this entry it would leak if the caller never appends
  // it.
  fDocument->Loose.insert(element);
  return Wrap(element);
}

void TSXMLDocument::AddProcessingInstructions(const std::string& iName, const std::string& iText) {
  // The target "xml" is reserved in any mix of upper and lower case, since it would look like the
  // XML declaration.
  if (iName.empty() || xmlValidateName(X(iName), 0) != 0 || xmlStrcasecmp(X(iName), BAD_CAST "xml") == 0)
    throw EXMLError("Invalid processing instruction target \"" + iName + "\"");
  std::string text = ValidXMLText(iText);
  // Checked after the cleaning, because dropping a control character between "?" and ">" can bring
  // the two together.
  if (text.find("?>") != std::string::npos) throw EXMLError("A processing instruction cannot contain \"?>\"");
  xmlNodePtr instruction = xmlNewDocPI(fDocument->Doc, X(iName), X(text));
  if (!instruction) throw EXMLError("Out of memory");
  // Goes after the existing top-level nodes, so an instruction meant to precede the root has to be
  // added before the root is set.
  LinkLastChild(reinterpret_cast<xmlNodePtr>(fDocument->Doc), instruction);
}

void TSXMLDocument::SetSelectionNamespaces(const std::string& iValue) {
  // Parsed completely before the assignment, so an invalid value throws and leaves the previous
  // namespaces in force.
  fDocument->State->SelectionNamespaces = ParseSelectionNamespaces(iValue);
}

std::string TSXMLDocument::GetXML(bool iIndent) { return Markup(reinterpret_cast<xmlNodePtr>(fDocument->Doc), iIndent); }

// Loading makes a new tree: wrappers of the old content keep theirs.
void TSXMLDocument::SetXML(const std::string& iValue) {
  // Parsing happens before Replace, so malformed input throws and the document keeps its old
  // content. Passing on the state keeps owner and selection namespaces across the reload.
  Replace(NewTree(ParseXML(iValue, true, std::string()), fDocument->State));
}

std::string TSXMLDocument::GetXMLUTF8(bool iIndent) { return SaveForm(fDocument->Doc, iIndent); }

void TSXMLDocument::SetXMLUTF8(const std::string& iValue) {
  Replace(NewTree(ParseXML(iValue, false, std::string()), fDocument->State));
}

void TSXMLDocument::LoadFromFile(const std::string& iFilename) {
  std::string data = ReadFileBytes(iFilename);
  Replace(NewTree(ParseXML(data, false, iFilename), fDocument->State));
}

void TSXMLDocument::SaveToFile(const std::string& iFilename, bool iIndent) {
  // The whole text is built before the file function is called, so a serialization error leaves
  // the file untouched.
  SaveBytesToFileAtomic(iFilename, SaveForm(fDocument->Doc, iIndent));
}

void TSXMLDocument::LoadFromStream(std::istream& iStream) {
  std::string data{std::istreambuf_iterator<char>(iStream), std::istreambuf_iterator<char>()};
  if (iStream.bad()) throw EFileError("Stream read error");
  SetXMLUTF8(data);
}

void TSXMLDocument::SaveToStream(std::ostream& iStream, bool iIndent) {
  std::string data = SaveForm(fDocument->Doc, iIndent);
  iStream.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!iStream) throw EFileError("Stream write error");
}

// ---------------------------------------------------------------------------
// TSXMLNode

TSXMLNode::TSXMLNode(std::shared_ptr<TSXMLTree> iTree, xmlNodePtr iNode)
    : fTree(std::move(iTree)), fInternalNode(iNode) {}

ISXMLDocumentPtr TSXMLNode::GetOwnerDocument() {
  // The document returned is the live one, which after a reload may already show a newer tree than
  // the one this node belongs to.
  if (auto owner = fTree->State->Owner.lock()) return owner;
  // The document wrapper was released while this node kept the tree: a new
  // wrapper over the same tree takes its place.
  auto owner = std::make_shared<TSXMLDocument>(fTree);
  fTree->State->Owner = owner;
  return owner;
}

std::string TSXMLNode::GetNodeName() { return NodeName(fInternalNode); }

// Stricter than what GetNodeText accepts: a single CDATA child does not count here, and neither
// does an element without children.
bool TSXMLNode::IsTextElement() {
  xmlNodePtr node = fInternalNode;
  return node->type == XML_ELEMENT_NODE && node->children && node->children == node->last &&
         node->children->type == XML_TEXT_NODE;
}

namespace {

// The text or CDATA child that holds an element's text; nullptr for an
// element without children.
xmlNodePtr TextChildOf(xmlNodePtr iElement) {
  xmlNodePtr child = iElement->children;
  if (!child) return nullptr;
  // First and last child being the same node means there is exactly one. Mixed content such as
  // "a<b/>c" has no single text and throws below.
  if (child == iElement->last && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE))
    return child;
  throw EXMLError("Element \"" + NodeName(iElement) + "\" does not contain a single text node");
}

// The same, where an element without children gets an empty text child first.
xmlNodePtr SingleTextChild(TSXMLTree& iTree, xmlNodePtr iElement) {
  if (xmlNodePtr child = TextChildOf(iElement)) return child;
  // Linked at once, so it is freed with the element, and the raised version makes live lists show
  // it.
  xmlNodePtr text = xmlNewDocText(iTree.Doc, BAD_CAST "");
  if (!text) throw EXMLError("Out of memory");
  LinkLastChild(iElement, text);
  return text;
}

}  // namespace

std::string TSXMLNode::GetNodeText() {
  // Reading the text of an element without children changes the tree: the element gets an empty
  // text child. TSXMLChildIndex::FindText reads without this effect.
  if (fInternalNode->type == XML_ELEMENT_NODE) return NodeContent(SingleTextChild(*fTree, fInternalNode));
  return HasValue(fInternalNode) ? NodeContent(fInternalNode) : std::string();
}

void TSXMLNode::SetNodeText(const std::string& iValue) {
  xmlNodePtr node = fInternalNode;
  std::string value = ValidXMLText(iValue);
  switch (node->type) {
    // Writes into the text child and not the element, so the child node and its wrappers stay
    // valid, and the value is taken literally instead of being parsed for entities.
    case XML_ELEMENT_NODE: xmlNodeSetContent(SingleTextChild(*fTree, node), X(value)); break;
    case XML_ATTRIBUTE_NODE:
      // xmlSetNsProp takes the value as it stands; xmlNodeSetContent would read "&" as entity references.
      if (node->parent) xmlSetNsProp(node->parent, node->ns, node->name, X(value));
      break;
    case XML_COMMENT_NODE:
      // Tested on the cleaned value, since dropped characters may bring two hyphens together. XML
      // forbids these forms, and a saved file holding one could not be loaded again.
      if (value.find("--") != std::string::npos || (!value.empty() && value.back() == '-'))
        throw EXMLError("A comment cannot contain \"--\" or end with \"-\"");
      xmlNodeSetContent(node, X(value));
      break;
    case XML_PI_NODE:
      if (value.find("?>") != std::string::npos) throw EXMLError("A processing instruction cannot contain \"?>\"");
      xmlNodeSetContent(node, X(value));
      break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: xmlNodeSetContent(node, X(value)); break;
    default: break;  // nodes without a value, as in the DOM
  }
}

bool TSXMLNode::HasAttribute(const std::string& iName) {
  return FindAttribute(fInternalNode, iName) || FindNamespaceDeclaration(fInternalNode, iName);
}

// A missing attribute and one with an empty value both give an empty string; HasAttribute tells
// them apart.
std::string TSXMLNode::GetAttribute(const std::string& iName) {
  if (xmlAttrPtr attribute = FindAttribute(fInternalNode, iName))
    return NodeContent(reinterpret_cast<xmlNodePtr>(attribute));
  if (xmlNsPtr ns = FindNamespaceDeclaration(fInternalNode, iName)) return S(ns->href);
  return std::string();
}

void TSXMLNode::SetAttribute(const std::string& iName, const std::string& iValue) {
  xmlNodePtr node = fInternalNode;
  if (node->type != XML_ELEMENT_NODE) throw EXMLError("Only elements have attributes");
  CheckQName(iName);
  std::string value = ValidXMLText(iValue);
  if (IsNamespaceDeclaration(iName)) {
    if (xmlNsPtr ns = FindNamespaceDeclaration(node, iName)) {
      // The declaration is changed in place because elements and attributes point to this xmlNs:
      // all that use it move to the new URI together. The struct owns its URI string, hence the
      // free and the fresh copy.
      xmlFree(const_cast<xmlChar*>(ns->href));
      ns->href = xmlStrdup(X(value));
    } else if (!xmlNewNs(node, X(value), iName.size() > 6 ? X(iName.substr(6)) : nullptr)) {
      throw EXMLError("Cannot declare the namespace \"" + iName + "\"");
    }
    return;
  }
  if (xmlAttrPtr attribute = FindAttribute(node, iName)) {
    // Passing the attribute's own namespace and name makes libxml2 replace this attribute's value
    // rather than add a second attribute.
    xmlSetNsProp(node, attribute->ns, attribute->name, X(value));
    return;
  }
  size_t colon = iName.find(':');
  // For "p:a" the prefix "p" is looked up on the element and its ancestors. If it is not declared
  // there, the whole name is stored without a namespace, so the declaration should be set before
  // the attribute.
  xmlNsPtr ns = colon == std::string::npos ? nullptr : xmlSearchNs(node->doc, node, X(iName.substr(0, colon)));
  xmlAttrPtr created = ns ? xmlNewNsProp(node, ns, X(iName.substr(colon + 1)), X(value))
                          : xmlNewProp(node, X(iName), X(value));
  if (!created) throw EXMLError("Cannot set the attribute \"" + iName + "\"");
}

void TSXMLNode::GetAttributes(IStrings& oResultList) {
  // Cleared before the type test, so nodes that are not elements leave an empty list and not old
  // entries.
  oResultList.Clear();
  xmlNodePtr node = fInternalNode;
  if (node->type != XML_ELEMENT_NODE) return;
  // Name/value semantics: a name with an empty value is no entry.
  for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
    std::string value = S(ns->href);
    oResultList.AddValue(ns->prefix ? "xmlns:" + S(ns->prefix) : "xmlns", value);
  }
  for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
    std::string value = NodeContent(reinterpret_cast<xmlNodePtr>(attribute));
    oResultList.AddValue(QualifiedName(attribute->ns, attribute->name), value);
  }
}

ISXMLNodeListPtr TSXMLNode::GetChildNodes() {
  // Attribute and entity reference children are libxml2's own business.
  if (!CanHaveChildren(fInternalNode)) return std::make_shared<TSXMLNodeList>(fTree, std::vector<xmlNodePtr>());
  // This list is live: it keeps the parent and reads the children again after a change, unlike the
  // fixed list made from a vector of nodes.
  return std::make_shared<TSXMLNodeList>(fTree, fInternalNode);
}

ISXMLNodePtr TSXMLNode::AddChild(const std::string& iName, const std::string& iValue) {
  CheckQName(iName);
  // No namespace is assigned: a name such as "p:a" is stored whole, colon included.
  xmlNodePtr element = xmlNewDocNode(fTree->Doc, nullptr, X(iName), nullptr);
  if (!element) throw EXMLError("Out of memory");
  // Entered before the check below, so that the tree still frees the element when the append is
  // refused.
  fTree->Loose.insert(element);
  CheckCanAppend(fInternalNode, element);
  // Always one text node, so that an empty value is written with start and end tag.
  xmlNodePtr text = xmlNewDocText(fTree->Doc, X(ValidXMLText(iValue)));
  if (!text) throw EXMLError("Out of memory");
  LinkLastChild(element, text);
  LinkLastChild(fInternalNode, element);
  return std::make_shared<TSXMLNode>(fTree, element);
}

// Makes the node an unlinked member of iTree. The caller must link it right afterwards: in the
// case of the same tree, the node is not entered in Loose here.
void TSXMLNode::Adopt(const std::shared_ptr<TSXMLTree>& iTree) {
  xmlNodePtr node = fInternalNode;
  if (fTree == iTree) {
    if (node->parent) Unlink(node);
    return;
  }
  // libxml2 nodes cannot change documents (names live in the document's
  // dictionary): the target gets a copy and the original leaves its tree.
  xmlNodePtr copy = xmlDocCopyNode(node, iTree->Doc, 1);
  if (!copy) throw EXMLError("Out of memory");
  iTree->Loose.insert(copy);
  if (node->parent) {
    Unlink(node);
    // Other wrappers may still point at the original, so it lives on in its old tree. Only this
    // wrapper moves to the copy; the others keep showing the original.
    fTree->Loose.insert(node);
  }
  fTree = iTree;
  fInternalNode = copy;
}

void TSXMLNode::AppendChild(const ISXMLNodePtr& iNode) {
  auto child = std::dynamic_pointer_cast<TSXMLNode>(iNode);
  if (!child) throw EIntfCastError("Interface not supported");
  CheckCanAppend(fInternalNode, child->fInternalNode);
  // Must run before Adopt unlinks anything: a node placed below itself would form a ring that no
  // walk leaves. The loop starts at this node, so appending it to itself is caught too. Between
  // different trees a copy is linked and no ring can arise.
  if (child->fTree == fTree) {
    for (xmlNodePtr ancestor = fInternalNode; ancestor; ancestor = ancestor->parent)
      if (ancestor == child->fInternalNode) throw EXMLError("A node cannot be appended to itself or its descendants");
  }
  child->Adopt(fTree);
  // A node that was already a child of this one has just been unlinked by Adopt, so it moves to
  // the end instead of appearing twice.
  LinkLastChild(fInternalNode, child->fInternalNode);
  if (child->fInternalNode->type == XML_ELEMENT_NODE) xmlReconciliateNs(fTree->Doc, child->fInternalNode);
}

std::string TSXMLNode::GetChildNodeText(const std::string& iName, const std::string& iDefault) {
  // iName is evaluated as an XPath expression. The default is used only when nothing matches; an
  // element found without text gives an empty string.
  ISXMLNodePtr node = SelectNode(iName);
  return node ? node->GetNodeText() : iDefault;
}

bool TSXMLNode::TrySelectNode(const std::string& iPath, ISXMLNodePtr& oNode) {
  // All matches are evaluated and the first in document order is taken. An invalid expression
  // throws; false only means that nothing matched.
  std::vector<xmlNodePtr> nodes = Select(*fTree, fInternalNode, iPath);
  if (nodes.empty()) {
    oNode = nullptr;
    return false;
  }
  oNode = std::make_shared<TSXMLNode>(fTree, nodes.front());
  return true;
}

ISXMLNodePtr TSXMLNode::SelectNode(const std::string& iPath) {
  ISXMLNodePtr result;
  TrySelectNode(iPath, result);
  return result;
}

ISXMLNodeListPtr TSXMLNode::SelectNodes(const std::string& iPath) {
  // A fixed result: later changes to the tree do not add or remove entries, and the shared tree
  // keeps the nodes in it alive.
  return std::make_shared<TSXMLNodeList>(fTree, Select(*fTree, fInternalNode, iPath));
}

std::string TSXMLNode::GetXML(bool iIndent) { return Markup(fInternalNode, iIndent); }

// ---------------------------------------------------------------------------
// TSXMLNodeList

TSXMLNodeList::TSXMLNodeList(std::shared_ptr<TSXMLTree> iTree, xmlNodePtr iParent)
    : fTree(std::move(iTree)), fParent(iParent) {}

TSXMLNodeList::TSXMLNodeList(std::shared_ptr<TSXMLTree> iTree, std::vector<xmlNodePtr> iNodes)
    : fTree(std::move(iTree)), fParent(nullptr), fInternalNodeList(std::move(iNodes)) {}

void TSXMLNodeList::Refresh() {
  // Lists without a parent are fixed and never read again. fRead is needed because a parent whose
  // children were never changed through these functions has version 0, which says nothing about
  // whether this list has been filled.
  if (!fParent || (fRead && fVersion == ChildListVersion(fParent))) return;
  fInternalNodeList.clear();
  for (xmlNodePtr child = fParent->children; child; child = child->next) fInternalNodeList.push_back(child);
  fVersion = ChildListVersion(fParent);
  fRead = true;
}

int TSXMLNodeList::GetCount() {
  Refresh();
  return static_cast<int>(fInternalNodeList.size());
}

ISXMLNodePtr TSXMLNodeList::GetItem(int iIndex) {
  // An index is valid only until the children change: after removing item 0 of a live list, the
  // former item 1 is found at 0.
  Refresh();
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= fInternalNodeList.size())
    throw EListError("List index out of bounds (" + std::to_string(iIndex) + ")");
  return std::make_shared<TSXMLNode>(fTree, fInternalNodeList[static_cast<size_t>(iIndex)]);
}

ISXMLNodeListEnumeratorPtr TSXMLNodeList::GetEnumerator() {
  // Needs the list to be held by a shared pointer. The enumerator receives one as well, so a loop
  // may run over a temporary list.
  return std::make_shared<TSXMLNodeListEnumerator>(shared_from_this());
}

// ---------------------------------------------------------------------------

TSXMLChildIndex::TSXMLChildIndex(const ISXMLNodePtr& iElement) : fElement(iElement) {
  // A snapshot of the children at this moment, in one of two forms: raw node pointers for this
  // library's own nodes, or names with wrappers for any other implementation. Only one of fNodes
  // and fChildren is ever filled. iElement must not be null.
  if (auto* own = dynamic_cast<TSXMLNode*>(iElement.get())) {
    if (!CanHaveChildren(own->fInternalNode)) return;
    size_t count = 0;
    // Counted first, so the storage is chosen once and never grows; growing the vector later would
    // leave the span pointing at freed memory.
    for (xmlNodePtr child = own->fInternalNode->children; child; child = child->next) ++count;
    const void** nodes = fInlineNodes.data();
    // Up to INLINE_NODES pointers fit into the object itself and need no allocation. fNodes then
    // points into this very object.
    if (count > INLINE_NODES) {
      fManyNodes.resize(count);
      nodes = fManyNodes.data();
    }
    size_t i = 0;
    for (xmlNodePtr child = own->fInternalNode->children; child; child = child->next) nodes[i++] = child;
    fNodes = std::span<const void* const>(nodes, count);
    return;
  }
  ISXMLNodeListPtr children = iElement->GetChildNodes();
  const int count = children->GetCount();
  for (int i = 0; i < count; ++i) {
    ISXMLNodePtr child = children->GetItem(i);
    std::string name = child->GetNodeName();
    fChildren.emplace_back(std::move(name), std::move(child));
  }
}

namespace {

bool SXMLIndexNodeIs(xmlNodePtr iChild, const std::string& iName) {
  // An element without a prefix is the common case: its name needs no copy.
  if (iChild->type == XML_ELEMENT_NODE && !(iChild->ns && iChild->ns->prefix)) {
    const char* name = reinterpret_cast<const char*>(iChild->name);
    // Comparing the first characters rules out most names without a call to strcmp. It works for
    // an empty name too, as both strings end in a zero byte.
    return name[0] == iName.c_str()[0] && std::strcmp(name, iName.c_str()) == 0;
  }
  return NodeName(iChild) == iName;
}

}  // namespace

ISXMLNodePtr TSXMLChildIndex::Find(const std::string& iName) const {
  // With several children of the same name the first wins. The cast of fElement below is valid
  // because fNodes has entries only when the constructor saw a TSXMLNode.
  for (const void* raw : fNodes) {
    auto* child = static_cast<xmlNodePtr>(const_cast<void*>(raw));
    if (SXMLIndexNodeIs(child, iName))
      return std::make_shared<TSXMLNode>(static_cast<TSXMLNode&>(*fElement).fTree, child);
  }
  for (const auto& [name, child] : fChildren)
    if (name == iName) return child;
  return nullptr;
}

bool TSXMLChildIndex::FindText(const std::string& iName, std::string& oText) const {
  for (const void* raw : fNodes) {
    auto* child = static_cast<xmlNodePtr>(const_cast<void*>(raw));
    if (!SXMLIndexNodeIs(child, iName)) continue;
    // What GetNodeText reads, without giving an empty element its empty text child.
    xmlNodePtr text = child->type == XML_ELEMENT_NODE ? TextChildOf(child) : HasValue(child) ? child : nullptr;
    // An empty child is still a hit: the text becomes empty and the result is true. On false,
    // oText is left as it was.
    oText = text ? NodeContent(text) : std::string();
    return true;
  }
  for (const auto& [name, child] : fChildren)
    if (name == iName) {
      oText = child->GetNodeText();
      return true;
    }
  return false;
}

std::string TSXMLChildIndex::GetName(size_t iIndex) const {
  if (iIndex < fNodes.size()) return NodeName(static_cast<xmlNodePtr>(const_cast<void*>(fNodes[iIndex])));
  // As only one store is filled, the subtraction changes nothing for the second form; an index
  // past the end makes at() throw.
  return fChildren.at(iIndex - fNodes.size()).first;
}

// The view points either into the node's own name or into ioSpare. It must not be used after
// ioSpare changes or the tree goes.
std::string_view TSXMLChildIndex::GetNameView(size_t iIndex, std::string& ioSpare) const {
  if (iIndex < fNodes.size()) {
    auto* child = static_cast<xmlNodePtr>(const_cast<void*>(fNodes[iIndex]));
    if (child->type == XML_ELEMENT_NODE && !(child->ns && child->ns->prefix))
      return reinterpret_cast<const char*>(child->name);
  }
  ioSpare = GetName(iIndex);
  return ioSpare;
}

ISXMLNodePtr TSXMLChildIndex::GetItem(size_t iIndex) const {
  if (iIndex < fNodes.size())
    return std::make_shared<TSXMLNode>(static_cast<TSXMLNode&>(*fElement).fTree,
                                       static_cast<xmlNodePtr>(const_cast<void*>(fNodes[iIndex])));
  return fChildren.at(iIndex - fNodes.size()).second;
}

ISXMLDocumentPtr CreateXMLDoc() { return std::make_shared<TSXMLDocument>(); }

// A parse error throws out of here, so a caller never receives a document that is only partly
// filled.
ISXMLDocumentPtr CreateXMLDocFromXML(const std::string& iXML) {
  auto document = CreateXMLDoc();
  document->SetXML(iXML);
  return document;
}

ISXMLDocumentPtr CreateXMLDocFromFile(const std::string& iFilename) {
  auto document = CreateXMLDoc();
  document->LoadFromFile(iFilename);
  return document;
}

}  // namespace skarvel
