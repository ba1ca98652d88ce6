#include <gtest/gtest.h>

#include "lib/emberplus/GlowTree.h"

using namespace skarvel;

namespace {

template <class F>
std::string ErrorOf(F&& iBody) {
  try {
    iBody();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(GlowTree, NumbersAndIdentifiersStayUniqueAmongSiblings) {
  TGlowTree tree;
  TGlowTreeNode& root = tree.Root();
  EXPECT_EQ(root.AddNodeWithNumber(5, "five")->fNumber, 5u);
  EXPECT_EQ(root.AddNode("six")->fNumber, 6u);
  // An explicit number moves the automatic one on past the larger of both.
  EXPECT_EQ(root.AddNodeWithNumber(2, "two")->fNumber, 2u);
  EXPECT_EQ(root.AddNode("eight")->fPath, TGlowPath{8});
  TGlowTreeNode* five = nullptr;
  {
    TGlowTreeElement* e = nullptr;
    ASSERT_TRUE(root.TryFindElementByNumber(5, e));
    five = dynamic_cast<TGlowTreeNode*>(e);
  }
  five->AddParameterWithNumber(1, "Gain");
  const struct {
    const char* Name;
    std::function<void()> Add;
    const char* Error;
  } cases[] = {
      {"used number", [&] { root.AddNodeWithNumber(5, "other"); }, "Duplicate number: 5"},
      {"used identifier at the root", [&] { root.AddNodeWithNumber(9, "two"); }, "Duplicate identifier: /two"},
      {"used identifier below", [&] { five->AddParameter("Gain"); }, "Duplicate identifier: five/Gain"},
      {"used number for a matrix", [&] { five->AddMatrixWithNumber(1, "m"); }, "Duplicate number: 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.Add), c.Error) << c.Name;
  // A failed add leaves the maps as they were.
  EXPECT_EQ(root.ChildCount(), 4u);
  EXPECT_EQ(five->ChildCount(), 1u);
  EXPECT_EQ(root.AddNode("nine")->fNumber, 9u);
}

TEST(GlowTree, IdentifierPathsFindAndCreateElements) {
  TGlowTree tree;
  TGlowTreeParameter* c = tree.FindOrCreateParameter("a/b/c");
  EXPECT_EQ(c->fIdentifierPath, "a/b/c");
  EXPECT_EQ(c->fPath, (TGlowPath{0, 0, 0}));
  EXPECT_EQ(tree.FindOrCreateParameter("a/b/c"), c);
  EXPECT_EQ(tree.FindOrCreateParameter("a/d")->fPath, (TGlowPath{0, 1}));
  tree.FindOrCreateParameter("x/b");
  const struct {
    const char* Path;
    bool Found;
    const char* Identifier;
  } lookups[] = {
      {"", true, ""},          {"a", true, "a"},     {"a/b/c", true, "c"}, {"/a", false, ""},
      {"a/b/c/d", false, ""}, {"A", false, ""},     {"a//b", false, ""},  {"a/b/", false, ""},
  };
  for (const auto& l : lookups) {
    TGlowTreeElement* element = nullptr;
    EXPECT_EQ(tree.TryFindElementByIdentifierPath(l.Path, element), l.Found) << l.Path;
    if (l.Found) {
      EXPECT_EQ(element->fIdentifier, l.Identifier) << l.Path;
    }
  }
  TGlowTreeElement* byNumber = nullptr;
  ASSERT_TRUE(tree.TryFindElementByPath({0, 0, 0}, byNumber));
  EXPECT_EQ(byNumber, c);
  EXPECT_FALSE(tree.TryFindElementByPath({0, 0, 0, 0}, byNumber));
  EXPECT_EQ(ErrorOf([&] { tree.FindOrCreateParameter("x/b/c"); }), "Element \"b\" exists but is not a node");
  EXPECT_EQ(ErrorOf([&] { tree.FindOrCreateNode("x/b"); }), "Element \"b\" exists but is not a node");
  EXPECT_EQ(ErrorOf([&] { tree.FindOrCreateParameter("a/b"); }), "Element \"b\" exists but is not a parameter");
  // Clearing a node destroys its subtree.
  tree.Root().Clear();
  TGlowTreeElement* gone = nullptr;
  EXPECT_FALSE(tree.TryFindElementByIdentifierPath("a", gone));
  EXPECT_EQ(ErrorOf([] { GlowLastNumber({}); }), "Path is empty");
}

TEST(GlowTree, ElementsKeepTheirIdentityAndFieldFlags) {
  TGlowTree tree;
  TGlowTreeNode* node = tree.Root().AddNode("9lives");
  EXPECT_EQ(node->fEscapedIdentifier, "_9lives");
  EXPECT_EQ(node->fIdentifierPath, "9lives");
  EXPECT_EQ(node->fFields, 0x101u);
  node->SetDescription("text");
  EXPECT_EQ(node->fFields, 0x103u);
  node->SetDescription("");
  EXPECT_EQ(node->fFields, 0x101u);
  TGlowTreeParameter* p = node->AddParameter("_x");
  EXPECT_EQ(p->fEscapedIdentifier, "_x");
  EXPECT_EQ(p->GetEffectiveParameterType(), GlowParameterType_None);
  p->SetParameterType(GlowParameterType_Real);
  EXPECT_EQ(p->GetEffectiveParameterType(), GlowParameterType_Real);
  EXPECT_EQ(p->GetEffectiveFactor(), 1);
  p->SetFactor(10);
  EXPECT_EQ(p->GetEffectiveFactor(), 10);
  p->SetValue(TGlowTreeValue::NewBoolean(true));
  EXPECT_EQ(p->GetEffectiveParameterType(), GlowParameterType_Boolean);
  EXPECT_EQ(p->fFields & 0x884u, 0x884u);
  // A read identifier replaces the identifier alone.
  SGlowParameter report;
  report.Identifier = "renamed";
  report.Value = TGlowTreeValue::NewInteger(4);
  p->ReadGlowParameter(report, GlowFieldFlag_Identifier);
  EXPECT_EQ(p->fIdentifier, "renamed");
  EXPECT_EQ(p->fIdentifierPath, "9lives/_x");
  EXPECT_TRUE(p->fValue.BooleanValue);
  TGlowTreeElement* found = nullptr;
  EXPECT_TRUE(node->TryFindElementByIdentifier("_x", found));
  // A device's integer beyond 32 bits is refused.
  report.Value.IntegerValue = int64_t(1) << 32;
  EXPECT_THROW(p->ReadGlowParameter(report, GlowFieldFlag_Value), ERangeError);
}

TEST(GlowTree, MatrixConnectionsFollowTheReportedOperation) {
  TGlowTree tree;
  TGlowTreeMatrix* m = tree.Root().AddMatrixWithNumber(1, "m");
  const struct {
    EGlowConnectionOperation Operation;
    std::vector<int32_t> Sources;
    std::vector<int32_t> Expected;
  } steps[] = {
      {GlowConnectionOperation_Absolute, {3, 1}, {3, 1}},
      {GlowConnectionOperation_Connect, {1, 4}, {3, 1, 4}},
      {GlowConnectionOperation_Disconnect, {3}, {1, 4}},
      {GlowConnectionOperation_Disconnect, {7}, {1, 4}},
      {GlowConnectionOperation_Absolute, {}, {}},
  };
  for (const auto& s : steps) {
    SGlowConnection c;
    c.Target = 2;
    c.Operation = s.Operation;
    c.Sources = s.Sources;
    m->ReadGlowConnection(c);
    EXPECT_EQ(m->fConnections[2], s.Expected);
  }
  TGlowOutput output;
  EXPECT_THROW(m->WriteGlowOutput(output, GlowFieldFlags_All), EAssertionFailed);
}

TEST(GlowTree, ValuesConvertAsTheTableSays) {
  using V = TGlowTreeValue;
  const struct {
    V From;
    EGlowParameterType To;
    std::string Expected;  // ToString of the result with its tag, or the error
  } cases[] = {
      {V::NewString("TRUE"), GlowParameterType_Boolean, "4:true"},
      {V::NewString("yes"), GlowParameterType_Boolean, "4:false"},
      {V::NewString("1"), GlowParameterType_Boolean, "4:true"},
      {V::NewReal(2.9), GlowParameterType_Integer, "1:2"},
      {V::NewReal(-2.9), GlowParameterType_Integer, "1:-2"},
      {V::NewReal(1e12), GlowParameterType_Integer, "range"},
      {V::NewInteger(-3), GlowParameterType_Boolean, "4:false"},
      {V::NewInteger(3), GlowParameterType_Real, "2:3"},
      {V::NewInteger(42), GlowParameterType_String, "3:42"},
      {V::NewBoolean(true), GlowParameterType_Integer, "1:1"},
      {V::NewBoolean(false), GlowParameterType_String, "3:false"},
      {V::NewString("12"), GlowParameterType_Integer, "1:12"},
      {V::NewString("-0.5"), GlowParameterType_Real, "2:-0.5"},
      {V::NewString("4294967296"), GlowParameterType_Integer, "range"},
      {V::NewString("twelve"), GlowParameterType_Integer, "'twelve' is not a valid integer value"},
      {V::NewString("x"), GlowParameterType_Trigger, "5:<Trigger>"},
      {V::NewEnum(3), GlowParameterType_String, "Unsupported conversion from 6 to 3"},
      {V::NewString("a"), GlowParameterType_Enum, "Unsupported conversion from 3 to 6"},
      {V::NewOctets("a"), GlowParameterType_String, "Unsupported conversion from 7 to 3"},
      {V::NewTrigger(), GlowParameterType_Integer, "Unsupported conversion from 5 to 1"},
      {V::NewInteger(1), GlowParameterType_Octets, "Unsupported conversion from 1 to 7"},
      {V::NewNone(), GlowParameterType_Enum, "0:"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      const V v = c.From.ToType(c.To);
      got = std::to_string(v.ParameterType) + ":" + v.ToString();
    } catch (const ERangeError&) {
      got = "range";
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.Expected) << c.From.ToString() << " to " << c.To;
  }
  const struct {
    V Value;
    const char* Text;
  } texts[] = {
      {V::NewOctets(std::string("\x0A\xFF", 2)), "<Octets 0A FF>"},
      {V::NewOctets(""), "<Octets>"},
      {V::NewEnum(7), "<Enum 7>"},
      {V::NewReal(0.1), "0.1"},
      {V::NewInteger(-8), "-8"},
      {V(5), "5"},
      {V("text"), "text"},
      {V::NewNone(), ""},
  };
  for (const auto& t : texts) EXPECT_EQ(t.Value.ToString(), t.Text);
}

TEST(GlowTree, SingleByteTextsConvertBothWays) {
  TGlowTree tree;
  tree.fEncoding = gteAnsi;
  EXPECT_EQ(tree.Decode("K\xF6ln"), "K\xC3\xB6ln");
  EXPECT_EQ(tree.Encode("K\xC3\xB6ln \xE2\x82\xAC"), "K\xF6ln ?");
  tree.fEncoding = gteUTF8;
  EXPECT_EQ(tree.Decode("K\xC3\xB6ln"), "K\xC3\xB6ln");
}
