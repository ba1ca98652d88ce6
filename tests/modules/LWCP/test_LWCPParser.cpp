// The LWCP property parser: a table of property lines (separators, names,
// quoting and escapes, nested lists, bad input) read into typed properties,
// their conversion into the value tree, and a fuzz run of random and
// mutated lines that must end in a result or one of the parser's errors,
// in bounded time, with every result read back the same after writing it out.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>

#include "modules/LWCP/LWCPParser.h"

namespace skarvel::test {
namespace {

// A value in a compact form: N12, I<name>, S<text>, [..], null.
std::string LWCPShowValue(const TLWCPValue& iValue) {
  switch (iValue.ValueType) {
    case vtNumber: return "N" + std::to_string(iValue.valNumber);
    case vtName: return "I" + iValue.valName;
    case vtString: return "S<" + iValue.valString + ">";
    case vtList: {
      std::string text = "[";
      for (size_t i = 0; i < iValue.valList.size(); ++i) text += (i ? "," : "") + LWCPShowValue(iValue.valList[i]);
      return text + "]";
    }
    case vtNull: break;
  }
  return "null";
}

std::string LWCPShow(const std::vector<TLWCPProperty>& iProperties) {
  std::string text;
  for (const TLWCPProperty& p : iProperties) text += (text.empty() ? "" : " ") + p.Name + "=" + LWCPShowValue(p.Value);
  return text;
}

// The properties written out as a peer would write them.
std::string LWCPWriteValue(const TLWCPValue& iValue) {
  switch (iValue.ValueType) {
    case vtNumber: return std::to_string(iValue.valNumber);
    case vtName: return iValue.valName;
    case vtString: return LWCPQuote(iValue.valString);
    case vtList: {
      std::string text = "[";
      for (size_t i = 0; i < iValue.valList.size(); ++i) text += (i ? "," : "") + LWCPWriteValue(iValue.valList[i]);
      return text + "]";
    }
    case vtNull: break;
  }
  return {};
}

std::string LWCPWrite(const std::vector<TLWCPProperty>& iProperties) {
  std::string text;
  for (const TLWCPProperty& p : iProperties)
    text += (text.empty() ? "" : ", ") + p.Name + (p.Value.ValueType == vtNull ? "" : "=" + LWCPWriteValue(p.Value));
  return text;
}

// What parsing a text gives: the properties shown, or the error's kind and text.
std::string LWCPOutcome(std::string_view iText) {
  try {
    return LWCPShow(ParseLWCPProperties(iText));
  } catch (const ELWCPParseError& e) {
    return std::string("ParseError: ") + e.what();
  } catch (const ELWCPSyntaxError& e) {
    return std::string("SyntaxError: ") + e.what();
  } catch (const EConvertError& e) {
    return std::string("ConvertError: ") + e.what();
  }
}

TEST(LWCPParser, ReadsPropertyLinesAndRefusesBadOnes) {
  struct TCase {
    std::string Text;
    std::string Outcome;
  };
  const std::vector<TCase> cases = {
      {"", ""},
      {"    ", ""},
      {"a=1 b=2", "a=N1 b=N2"},
      {"a=1, b=2", "a=N1 b=N2"},
      {"a=1,b=2,", "a=N1 b=N2"},
      {"flag", "flag=null"},
      {"flag other=7", "flag=null other=N7"},
      {"state=IDLE", "state=IIDLE"},
      {"$status=ERR $msg=\"no such line\"", "$status=IERR $msg=S<no such line>"},
      {"_x9=007", "_x9=N7"},
      {"name=\"say \\\"hi\\\"\"", "name=S<say \"hi\">"},
      // a backslash before anything else stays; "\\" before a quote: the second escapes the quote
      {"p=\"C:\\dir\"", "p=S<C:\\dir>"},
      {"p=\"a\\\\\"\"", "p=S<a\\\">"},
      {"s=\"a=1, [x] # - .\"", "s=S<a=1, [x] # - .>"},
      {"s=\"\"", "s=S<>"},
      {"s=\"Grüße\"", "s=S<Grüße>"},
      {"l=[1,2,[3]]", "l=[N1,N2,[N3]]"},
      {"l=[]", "l=[]"},
      {"l=[1,]", "l=[N1]"},
      {"l=[ a , \"b\" , [ ] ]", "l=[Ia,S<b>,[]]"},
      {"l=[[[[1]]]] m=2", "l=[[[[N1]]]] m=N2"},
      {"a=2147483647", "a=N2147483647"},
      // a NUL ends the text
      {std::string("a=1\0b=\"", 7), "a=N1"},
      {"l=[1,,2]", "SyntaxError: Syntax error"},
      {"l=[,1]", "SyntaxError: Syntax error"},
      {"l=[1 2]", "SyntaxError: Syntax error"},
      {"l=[1", "SyntaxError: Syntax error"},
      {"l=]", "SyntaxError: Syntax error"},
      {"a=1,,b=2", "SyntaxError: Syntax error"},
      {",a=1", "SyntaxError: Syntax error"},
      {"a=", "SyntaxError: Syntax error"},
      {"a==1", "SyntaxError: Syntax error"},
      {"a=1 =2", "SyntaxError: Syntax error"},
      {"1=a", "SyntaxError: Syntax error"},
      {"\"a\"=1", "SyntaxError: Syntax error"},
      {"a=b c=[1] 5", "SyntaxError: Syntax error"},
      {"a=-1", "ParseError: Syntax error (1)"},
      {"a=1.5", "ParseError: Syntax error (1)"},
      {"a=1\tb=2", "ParseError: Syntax error (1)"},
      {"studio.line=1", "ParseError: Syntax error (1)"},
      {"a=#", "ParseError: Syntax error (1)"},
      {"a=ü", "ParseError: Syntax error (1)"},
      {"a=\"open", "ParseError: Unterminated string"},
      {"a=\"open\\\"", "ParseError: Unterminated string"},
      // the whole text is read before it is parsed: the string error wins
      {"a=1,,b=\"x", "ParseError: Unterminated string"},
      {"a=99999999999", "ConvertError: '99999999999' is not a valid integer value"},
      {"a=2147483648", "ConvertError: '2147483648' is not a valid integer value"},
  };
  for (const TCase& c : cases) EXPECT_EQ(LWCPOutcome(c.Text), c.Outcome) << "text: " << c.Text;
}

TEST(LWCPParser, ListsNestOnlySoDeepAndLongFlatListsRead) {
  const auto nested = [](int iDepth) { return "l=" + std::string(static_cast<size_t>(iDepth), '[') + std::string(static_cast<size_t>(iDepth), ']'); };
  EXPECT_EQ(ParseLWCPProperties(nested(64)).size(), 1u);
  EXPECT_EQ(LWCPOutcome(nested(65)), "SyntaxError: Syntax error");
  EXPECT_EQ(LWCPOutcome(std::string(100000, '[')), "SyntaxError: Syntax error");
  std::string flat = "l=[";
  for (int i = 0; i < 50000; ++i) flat += "1,";
  const std::vector<TLWCPProperty> read = ParseLWCPProperties(flat + "] ");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].Value.valList.size(), 50000u);
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "p" + std::to_string(i) + " ";
  EXPECT_EQ(ParseLWCPProperties(many).size(), 20000u);
}

// A name given twice keeps its first place and its last value.
TEST(LWCPParser, PropertiesBecomeAnObjectOfTheValueTree) {
  const IPersistentObjectPtr object =
      LWCPPropertiesToPersistent(ParseLWCPProperties("n=12 name=IDLE s=\"IDLE\" flag l=[1,\"x\",[]] n=13"));
  EXPECT_EQ(object->AsJSon(false, false), R"({"n":13.0,"name":"IDLE","s":"IDLE","flag":null,"l":[1.0,"x",[]]})");
  EXPECT_EQ(object->FindString("name", ""), object->FindString("s", "-"));
  EXPECT_EQ(object->FindInteger("n", 0), 13);
  EXPECT_EQ(object->GetValue("flag")->GetType(), ptNull);
  EXPECT_EQ(LWCPPropertiesToPersistent({})->GetCount(), 0);
}

// Random bytes from the protocol's alphabet and a few others, and mutations
// of good lines (a character replaced, dropped, doubled, the line cut).
TEST(LWCPParser, RandomAndMutatedLinesEndInAResultOrAnLWCPError) {
  std::mt19937 random(20518);
  const std::string alphabet = "ab$_Z09 =,[]\"\\\t-.#\x01\xc3\xbc";
  const std::vector<std::string> good = {
      "state=IDLE, callstate=IDLE, hybrid=1", "name=\"say \\\"hi\\\"\" l=[1,2,[3,[]]] flag",
      "$status=ERR $msg=\"bad\"", "user=\"x\", password=\"y\"", "l=[a,\"b\",[1,],7] z"};
  const auto start = std::chrono::steady_clock::now();
  int results = 0, errors = 0;
  for (int run = 0; run < 20000; ++run) {
    std::string line;
    if (run % 2) {
      for (size_t n = random() % 60; n > 0; --n) line += alphabet[random() % alphabet.size()];
    } else {
      line = good[random() % good.size()];
      for (int m = 0, count = 1 + static_cast<int>(random() % 3); m < count && !line.empty(); ++m) {
        const size_t at = random() % line.size();
        switch (random() % 4) {
          case 0: line[at] = alphabet[random() % alphabet.size()]; break;
          case 1: line.erase(at, 1); break;
          case 2: line.insert(at, 1, line[at]); break;
          default: line.resize(at); break;
        }
      }
    }
    try {
      const std::vector<TLWCPProperty> read = ParseLWCPProperties(line);
      ++results;
      // what was read, written out and read again, is the same
      const std::string written = LWCPWrite(read);
      EXPECT_EQ(LWCPShow(ParseLWCPProperties(written)), LWCPShow(read)) << "line: " << line << " written: " << written;
      // one member per distinct name
      std::set<std::string> names;
      for (const TLWCPProperty& p : read) names.insert(p.Name);
      EXPECT_EQ(LWCPPropertiesToPersistent(read)->GetCount(), static_cast<int>(names.size()));
    } catch (const ELWCPParseError&) {
      ++errors;
    } catch (const ELWCPSyntaxError&) {
      ++errors;
    } catch (const EConvertError&) {
      ++errors;
    }
  }
  // both roads were taken often
  EXPECT_GT(results, 1000);
  EXPECT_GT(errors, 1000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace skarvel::test
