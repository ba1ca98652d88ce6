/*
 * Checks how a plugin picks the endpoint for a request and how the ready-made raw and XML answers
 * are filled. A probe plugin registers overlapping patterns in a fixed order, and a table of
 * requests shows which of them answers. The order of registration is part of the test, since the
 * first match decides.
 */
#include "modules/REST/api/BaseRESTPlugin.h"

#include <gtest/gtest.h>

#include "Classes/TestInstance.h"
#include "Classes/lists/StringsAdapter.h"

namespace skarvel {
namespace {

// Endpoints that record which one answered and what groups it got.
class TBaseRESTPluginProbe : public TBaseRESTPlugin {
  SKARVEL_CLASS(TBaseRESTPluginProbe, TBaseRESTPlugin)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Probe"); }
  explicit TBaseRESTPluginProbe(IInstanceData& iInstance) : TBaseRESTPlugin(iInstance) {
    // Keeps the groups so that the test can look at them after the request.
    AddEndpoint("GET", "/item/(\\d+)", "numbered", [this](const TRESTRequest&, const IStringsPtr& g) {
      Groups = g;
      return CreatePersistentString("numbered");
    });
    // Matches but gives no answer: later endpoints are not tried.
    AddEndpoint("GET", "/silent", "silent", [](const TRESTRequest&, const IStringsPtr&) { return nullptr; });
    AddEndpoint("GET", "/silent|/other", "general", [](const TRESTRequest&, const IStringsPtr&) {
      return CreatePersistentString("general");
    });
    // This pattern can match an empty text, so the empty document in the table shows that such a
    // match is not taken.
    AddEndpoint("GET", "(x*)", "empty-capable", [](const TRESTRequest&, const IStringsPtr&) {
      return CreatePersistentString("x");
    });
  }
  IStringsPtr Groups;
};

TEST(BaseRESTPlugin, FirstMatchingEndpointAnswersTheWholeDocument) {
  test::TTestInstance instance;
  auto plugin = CreateInstanceObject<TBaseRESTPluginProbe>(instance);
  EXPECT_EQ(plugin->GetObjectClassID(), "Probe");
  struct TCase {
    const char* Name;
    std::string Method, Document, Answer;  // "" for no answer
  };
  // Answers are compared as JSON, hence the quotes inside the strings. "/silent" fits two
  // patterns, and its empty answer shows that "general" was not asked after "silent" had matched.
  const TCase cases[] = {
      {"groups", "GET", "/item/42", "\"numbered\""},
      {"method letter case counts", "get", "/item/42", ""},
      {"anchored at the end", "GET", "/item/42/more", ""},
      {"anchored at the start", "GET", "/x/item/42", ""},
      {"a matched endpoint without answer ends the search", "GET", "/silent", ""},
      {"a later endpoint for another path", "GET", "/other", "\"general\""},
      {"an empty match does not count", "GET", "", ""},
      {"other method", "POST", "/other", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRESTRequest request{c.Method, c.Document, TStringsAdapter::Create(), nullptr};
    IPersistentStoragePtr answer;
    plugin->HandleRequest(request, answer);
    EXPECT_EQ(answer ? answer->AsJSon(false, true) : std::string(), c.Answer);
  }
  TRESTRequest request{"GET", "/item/7", TStringsAdapter::Create(), nullptr};
  IPersistentStoragePtr answer;
  plugin->HandleRequest(request, answer);
  ASSERT_TRUE(plugin->Groups);
  // Item 0 is the whole match and the captures follow: "/item/7" gives "/item/7" and "7".
  ASSERT_EQ(plugin->Groups->GetCount(), 2);
  EXPECT_EQ(plugin->Groups->GetItem(0), "/item/7");
  EXPECT_EQ(plugin->Groups->GetItem(1), "7");
  // The other operations answer nothing.
  TRawRESTResponse raw;
  plugin->HandleRequestRaw({"GET", "/item/7", TStringsAdapter::Create()}, raw);
  // The assignment clears the earlier answer and yields the same variable, so the check below sees
  // what this call left in it.
  plugin->HandleRequestUnauthenticated(request, answer = nullptr);
  EXPECT_FALSE(raw.Handled || raw.Upgrade || raw.SendFile);
  EXPECT_FALSE(answer);
}

TEST(BaseRESTPlugin, RawAndXMLAnswers) {
  test::TTestInstance instance;
  TRawRESTResponse raw;
  TBaseRESTPlugin::SetRawResponse(raw, "text", "text/plain");
  EXPECT_TRUE(raw.Handled);
  EXPECT_EQ(raw.Data, "text");
  EXPECT_EQ(raw.ContentType, "text/plain");
  TRawRESTResponse xml;
  ISXMLDocumentPtr document = instance.GetFactory().CreateXMLDocument();
  // The document needs a root element, whose name is then looked for in the text. The closing
  // bracket is left out of that search, so attributes or a self-closing tag do not matter.
  document->SetDocumentElement(document->CreateElement("Playlist"));
  TBaseRESTPlugin::SetXMLResponse(xml, document);
  EXPECT_TRUE(xml.Handled);
  EXPECT_EQ(xml.ContentType, "application/xml");
  EXPECT_EQ(xml.CharSet, "UTF-8");
  EXPECT_NE(xml.Data.find("<Playlist"), std::string::npos);
}

}  // namespace
}  // namespace skarvel
