#pragma once
// The in-memory Ember+ element tree: nodes, parameters and matrices found by
// number path and by identifier path ("a/b/Gain"), created where missing, and
// written to a Glow message. The tree has no lock of its own: its owner
// (TEmberPlusBase) guards every access.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/emberplus/Glow.h"
#include "lib/emberplus/GlowTypes.h"

namespace skarvel {

class TGlowTree;
class TGlowTreeNode;

enum TGlowTreeEncoding { gteUTF8, gteAnsi };

class TGlowTreeElement {
public:
  TGlowTreeElement(TGlowTree* iTree, const std::string& iIdentifier, const TGlowPath& iPath, TGlowTreeNode* iParent);
  virtual ~TGlowTreeElement() = default;
  TGlowTreeElement(const TGlowTreeElement&) = delete;
  TGlowTreeElement& operator=(const TGlowTreeElement&) = delete;

  void SetDescription(const std::string& iText);
  // Writes the element as one qualified element with the fields it holds and iFieldMask allows.
  virtual void WriteGlowOutput(TGlowOutput& iOutput, GlowFieldFlags iFieldMask) = 0;

  TGlowTree* fTree;
  TGlowTreeNode* fParent;
  uint32_t fNumber = 0;
  TGlowPath fPath;
  GlowFieldFlags fFields = GlowFieldFlag_Identifier | GlowFieldFlag_IsOnline;
  std::string fIdentifier;
  bool fIsOnline = true;
  std::string fDescription;
  std::string fEscapedIdentifier;
  std::string fIdentifierPath;
};

class TGlowTreeParameter;
class TGlowTreeMatrix;
class TGlowTreeFunction;

class TGlowTreeNode : public TGlowTreeElement {
public:
  using TGlowTreeElement::TGlowTreeElement;
  void SetIsRoot(bool iValue);
  std::vector<TGlowTreeElement*> GetChildren() const;
  size_t ChildCount() const { return fChildren.size(); }
  void Clear();
  TGlowTreeNode* AddNode(const std::string& iIdentifier) { return AddNodeWithNumber(fNextFreeNumber, iIdentifier); }
  TGlowTreeParameter* AddParameter(const std::string& iIdentifier) {
    return AddParameterWithNumber(fNextFreeNumber, iIdentifier);
  }
  TGlowTreeNode* AddNodeWithNumber(uint32_t iNumber, const std::string& iIdentifier);
  TGlowTreeParameter* AddParameterWithNumber(uint32_t iNumber, const std::string& iIdentifier);
  TGlowTreeMatrix* AddMatrixWithNumber(uint32_t iNumber, const std::string& iIdentifier);
  TGlowTreeFunction* AddFunctionWithNumber(uint32_t iNumber, const std::string& iIdentifier);
  bool TryFindElementByNumber(uint32_t iNumber, TGlowTreeElement*& oElement) const;
  bool TryFindElementByIdentifier(const std::string& iIdentifier, TGlowTreeElement*& oElement) const;
  void ReadGlowNode(const SGlowNode& iNode, GlowFieldFlags iFields);
  void WriteGlowOutput(TGlowOutput& iOutput, GlowFieldFlags iFieldMask) override;

  bool fIsRoot = false;
  std::map<uint32_t, std::unique_ptr<TGlowTreeElement>> fChildren;
  std::unordered_map<std::string, TGlowTreeElement*> fChildrenByIdentifier;
  uint32_t fNextFreeNumber = 0;

private:
  template <class T>
  T* AddChild(uint32_t iNumber, const std::string& iIdentifier);
};

class TGlowTreeParameter : public TGlowTreeElement {
public:
  using TGlowTreeElement::TGlowTreeElement;
  void SetValue(const TGlowTreeValue& iValue);
  void SetMinimum(const SGlowMinMax& iValue) { fMinimum = iValue, fFields |= GlowFieldFlag_Minimum; }
  void SetMaximum(const SGlowMinMax& iValue) { fMaximum = iValue, fFields |= GlowFieldFlag_Maximum; }
  void SetAccess(EGlowAccess iValue) { fAccess = iValue, fFields |= GlowFieldFlag_Access; }
  void SetFormat(const std::string& iValue) { fFormat = iValue, fFields |= GlowFieldFlag_Format; }
  void SetFactor(int32_t iValue) { fFactor = iValue, fFields |= GlowFieldFlag_Factor; }
  void SetStep(int32_t iValue) { fStep = iValue, fFields |= GlowFieldFlag_Step; }
  void SetDefaultValue(const TGlowTreeValue& iValue) { fDefaultValue = iValue, fFields |= GlowFieldFlag_Default; }
  // The type tag of fValue, and the declared type, so that a parameter
  // declared without a value still tells its type.
  void SetParameterType(EGlowParameterType iValue) {
    fValue.ParameterType = iValue;
    fParameterType = iValue;
    fFields |= GlowFieldFlag_Type;
  }
  void SetFormula(const std::string& iValue) { fFormula = iValue, fFields |= GlowFieldFlag_Formula; }
  void SetEnumeration(const std::string& iValue) { fEnumeration = iValue, fFields |= GlowFieldFlag_Enumeration; }
  EGlowParameterType GetEffectiveParameterType() const;
  int32_t GetEffectiveFactor() const { return (fFields & GlowFieldFlag_Factor) ? fFactor : 1; }
  void ReadGlowParameter(const SGlowParameter& iParameter, GlowFieldFlags iFields);
  void WriteGlowOutput(TGlowOutput& iOutput, GlowFieldFlags iFieldMask) override;

  TGlowTreeValue fValue;
  SGlowMinMax fMinimum;
  SGlowMinMax fMaximum;
  EGlowAccess fAccess = GlowAccess_None;
  std::string fFormat;
  int32_t fFactor = 0;
  int32_t fStep = 0;
  TGlowTreeValue fDefaultValue;
  EGlowParameterType fParameterType = GlowParameterType_None;
  std::string fFormula;
  std::string fEnumeration;
};

class TGlowTreeMatrix : public TGlowTreeElement {
public:
  using TGlowTreeElement::TGlowTreeElement;
  void ReadGlowMatrix(const SGlowMatrix& iMatrix);
  void ReadGlowConnection(const SGlowConnection& iConnection);
  // Matrices are never written.
  void WriteGlowOutput(TGlowOutput& iOutput, GlowFieldFlags iFieldMask) override;

  EGlowMatrixType fMatrixType = GlowMatrixType_OneToN;
  EGlowMatrixAddressingMode fAddressingMode = GlowMatrixAddressingMode_Linear;
  int32_t fTargetCount = 0;
  int32_t fSourceCount = 0;
  int32_t fMaximumTotalConnects = 0;
  int32_t fMaximumConnectsPerTarget = 0;
  SGlowParametersLocation fParametersLocation;
  std::map<int32_t, std::vector<int32_t>> fConnections;
};

// A function the device offers; it is invoked, never written.
class TGlowTreeFunction : public TGlowTreeElement {
public:
  using TGlowTreeElement::TGlowTreeElement;
  void ReadGlowFunction(const SGlowFunction& iFunction, GlowFieldFlags iFields);
  void WriteGlowOutput(TGlowOutput& iOutput, GlowFieldFlags iFieldMask) override;

  std::vector<SGlowTupleItem> fArguments;
  std::vector<SGlowTupleItem> fResult;
};

class TGlowTree {
public:
  TGlowTree();
  TGlowTreeNode& Root() { return *fRootNode; }
  TGlowTreeNode* FindOrCreateNode(const std::string& iIdentifierPath);
  TGlowTreeParameter* FindOrCreateParameter(const std::string& iIdentifierPath);
  bool TryFindElementByPath(const TGlowPath& iPath, TGlowTreeElement*& oElement) const;
  bool TryFindElementByIdentifierPath(const std::string& iIdentifierPath, TGlowTreeElement*& oElement) const;
  // Texts between the wire and the tree: UTF-8, or Latin-1 for devices that send single-byte texts.
  std::string Decode(const std::string& iWire) const;
  std::string Encode(const std::string& iText) const;

  TGlowTreeEncoding fEncoding = gteUTF8;

private:
  std::unique_ptr<TGlowTreeNode> fRootNode;
};

// Path helpers.
TGlowPath GlowParentPath(const TGlowPath& iPath);
// Raises "Path is empty".
uint32_t GlowLastNumber(const TGlowPath& iPath);
std::vector<std::string> GlowSplitIdentifierPath(const std::string& iPath);

}  // namespace skarvel
