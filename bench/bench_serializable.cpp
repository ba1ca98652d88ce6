// Saving and loading 10,000 serializable objects to XML and to JSON text
// (objects per second), to hold later changes of the serializer against.
#include <benchmark/benchmark.h>

#include <vector>

#include "Classes/objects/PersistentStorage.h"
#include "Classes/objects/SerializableObject.h"
#include "Classes/lists/StringsAdapter.h"

#include "BenchInstance.h"

using namespace skarvel;

namespace {

using skarvel::bench::TBenchInstance;

// A small record with text, time, number, switch and string list fields. DescribeClass binds each
// stored name to a member, so the class needs no saving or loading code of its own.
class TBenchItem : public TSerializableObject {
  SKARVEL_CLASS(TBenchItem, TSerializableObject)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("BenchItem");
    TFieldDeclarer<TBenchItem> f(d);
    f.String("Title", &TBenchItem::fTitle);
    f.String("Artist", &TBenchItem::fArtist);
    f.TimeValue("Duration", &TBenchItem::fDuration);
    f.Integer("Year", &TBenchItem::fYear);
    f.OnOff("Locked", &TBenchItem::fLocked);
    f.Strings("Comments", "Line", &TBenchItem::fComments);
  }
  // The list must exist from the start, because MakeItems adds to it right after creation.
  explicit TBenchItem(IInstanceData& i) : TSerializableObject(i), fComments(TStringsAdapter::Create()) {}
  std::string fTitle, fArtist;
  double fDuration = 0;
  int32_t fYear = 0;
  bool fLocked = false;
  IStringsPtr fComments;
};

constexpr int kObjects = 10000;

// The values depend only on the index, so each run works on the same data. Item 100 gets artist
// number 3, a duration of 220.25, the year 2000 and is not locked.
std::vector<std::shared_ptr<TBenchItem>> MakeItems(IInstanceData& iInstance) {
  std::vector<std::shared_ptr<TBenchItem>> items;
  for (int i = 0; i < kObjects; ++i) {
    auto item = CreateInstanceObject<TBenchItem>(iInstance);
    item->fTitle = "Title " + std::to_string(i);
    item->fArtist = "Artist with a longer name " + std::to_string(i % 97);
    item->fDuration = 180.25 + i % 60;
    item->fYear = 1960 + i % 60;
    item->fLocked = i % 2;
    item->fComments->Add("Comment");
    items.push_back(item);
  }
  return items;
}

// The objects are made before the timed loop. Each pass builds a new document and turns it into
// text, so both steps count.
void BM_SaveXML(benchmark::State& state) {
  TBenchInstance instance;
  auto items = MakeItems(instance);
  for (auto _ : state) {
    auto doc = CreateXMLDoc();
    auto root = doc->CreateElement("Items");
    doc->SetDocumentElement(root);
    for (auto& item : items) root->AppendChild(item->SaveAsXML(doc));
    benchmark::DoNotOptimize(doc->GetXMLUTF8(false).size());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// The text is made once, outside the timing. A pass parses it and loads the nodes into the
// existing objects, so creating objects is not measured.
void BM_LoadXML(benchmark::State& state) {
  TBenchInstance instance;
  auto items = MakeItems(instance);
  auto doc = CreateXMLDoc();
  auto root = doc->CreateElement("Items");
  doc->SetDocumentElement(root);
  for (auto& item : items) root->AppendChild(item->SaveAsXML(doc));
  const std::string text = doc->GetXMLUTF8(false);
  for (auto _ : state) {
    auto loaded = CreateXMLDoc();
    loaded->SetXMLUTF8(text);
    int i = 0;
    // Nodes come in the order they were saved, so each object gets its own data back. The modulo
    // keeps the index in range should there be more nodes than objects.
    for (auto node : loaded->GetDocumentElement()->GetChildNodes()) items[i++ % kObjects]->LoadFromXML(node);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// Counterpart of BM_SaveXML: collecting the saved objects in an array and writing it as text are
// both timed.
void BM_SaveJSON(benchmark::State& state) {
  TBenchInstance instance;
  auto items = MakeItems(instance);
  for (auto _ : state) {
    auto array = CreatePersistentArray();
    for (auto& item : items) array->Add(item->Save());
    benchmark::DoNotOptimize(array->AsJSon(true, true).size());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_LoadJSON(benchmark::State& state) {
  TBenchInstance instance;
  auto items = MakeItems(instance);
  auto array = CreatePersistentArray();
  for (auto& item : items) array->Add(item->Save());
  const std::string text = array->AsJSon(true, true);
  for (auto _ : state) {
    auto loaded = JSONToPersistentStorage(text)->AsArray();
    // The index is not wrapped here: it relies on the array holding one entry per object, as saved
    // above.
    for (int i = 0; i < loaded->GetCount(); ++i) items[i]->Load(loaded->GetItem(i));
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

}  // namespace

// Times are per pass over all 10,000 objects: 25 ms would mean 400,000 objects per second.
BENCHMARK(BM_SaveXML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJSON)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
