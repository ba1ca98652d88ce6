// libFuzzer target for the reading of the scheduling server's replies: any
// bytes as a reply body are read, or refused as a protocol error, and what
// was read can be walked as the client walks it (songs, schedule elements,
// errors); nothing else escapes, nothing crashes or hangs. Without
// libFuzzer the program replays the files named on its command line and
// thousands of mutations of each (the sanitizer builds run it so).
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>

#include "modules/Nexus/NexusProtocol.h"

using namespace skarvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* iData, size_t iSize) {
  const std::string body(reinterpret_cast<const char*>(iData), iSize);
  TNexusReply reply;
  try {
    // A small limit, so that the refusal of large replies is fuzzed too.
    reply = DecodeNexusReply(body, 1 << 16);
  } catch (const ENexusProtocolError&) {
    return 0;
  } catch (...) {
    __builtin_trap();
  }
  try {
    size_t seen = reply.Status.size();
    for (const std::string& error : reply.Errors) seen += error.size();
    if (reply.Contents) {
      for (const ISXMLNodePtr& element : reply.Contents->SelectNodes("schedule/element")) {
        seen += NexusElementText(element).size() + element->GetAttribute("class").size() +
                element->GetAttribute("historyId").size() + element->GetAttribute("properties").size();
        if (ISXMLNodePtr song = FindNexusSong(reply.Contents, element->GetAttribute("songId")))
          seen += static_cast<size_t>(song->SelectNodes("field")->GetCount());
      }
      for (const ISXMLNodePtr& song : reply.Contents->SelectNodes("songList/song"))
        for (const ISXMLNodePtr& field : song->SelectNodes("field[@id='102']")) seen += NexusElementText(field).size();
      seen += reply.Contents->GetChildNodeText("authToken", "").size();
    }
    if (seen == static_cast<size_t>(-1)) __builtin_trap();
  } catch (...) {
    // What was read must be readable to the end.
    __builtin_trap();
  }
  return 0;
}

#ifndef SKARVEL_LIBFUZZER
int main(int argc, char** argv) {
  std::mt19937 random(20261217);
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    const std::string seed((std::istreambuf_iterator<char>(file)), {});
    for (int round = 0; round < 1000; ++round) {
      std::string body = seed;
      const int edits = round == 0 ? 0 : 1 + static_cast<int>(random() % 8);
      for (int e = 0; e < edits && !body.empty(); ++e) {
        const size_t at = random() % body.size();
        switch (random() % 16) {
          case 0: case 1: case 2: body[at] = static_cast<char>(random() % 256); break;
          case 3: case 4: case 5: body.erase(at, 1 + random() % 16); break;
          case 6: case 7: case 8: body.insert(at, body.substr(random() % body.size(), random() % 64)); break;
          // now and then a run that takes the body near or over the limit
          case 15: body.insert(at, std::string(60000 + random() % 10000, "x<"[random() % 2])); break;
          default: body.insert(at, 1, "<>&\"/=;#x"[random() % 9]); break;
        }
      }
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    }
    std::cout << argv[i] << ": done\n";
  }
  return 0;
}
#endif
