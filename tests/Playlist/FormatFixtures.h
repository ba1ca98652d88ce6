/*
 * Gives playlist format tests an instance to build lists in and a scratch folder, and turns lists
 * into text that one assertion can compare. A test makes content with NewList and New, gets file
 * paths below fDir from Path, and checks results with Read, Titles or Outline. The folder exists
 * from the constructor until the destructor removes it.
 */
#pragma once
// A fixture for the playlist file formats: the format doubles' instance on a
// virtual clock, a temporary folder of its own, and helpers to write and read
// files and to look at what a playlist holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "FormatDoubles.h"

namespace skarvel::test {

class FormatsTestBase : public ::testing::Test {
 protected:
  FormatsTestBase() { std::filesystem::create_directories(fDir); }
  ~FormatsTestBase() override {
    // The error_code overload reports a failed removal here instead of throwing, which would end
    // the program when it leaves a destructor.
    std::error_code error;
    std::filesystem::remove_all(fDir, error);
  }

  std::string Path(const std::string& iName) const { return (fDir / iName).string(); }
  static void Write(const std::string& iPath, const std::string& iBytes) {
    std::filesystem::create_directories(std::filesystem::path(iPath).parent_path());
    std::ofstream(iPath, std::ios::binary | std::ios::trunc) << iBytes;
  }
  static std::string Read(const std::string& iPath) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(iPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  IPlaylistPtr NewList(const std::string& iTitle = "") {
    IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
    list->SetTitle(iTitle);
    return list;
  }
  template <class T>
  std::shared_ptr<T> New() {
    return CreateInstanceObject<T>(fInstance);
  }
  template <class T>
  std::shared_ptr<T> New(const std::string& iTitle) {
    auto item = CreateInstanceObject<T>(fInstance);
    item->SetTitle(iTitle);
    return item;
  }
  static std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i)->GetTitle());
    return result;
  }
  // The item kinds and titles, containers with their content in brackets.
  static std::string Outline(const IPlaylistPtr& iList);

  // 9.0 / 24 is 0.375 of a day, so the clock stands at 09:00 on day 46000.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(46000 + 9.0 / 24);
  TClockScope fScope{fClock};
  TFormatsTestInstance fInstance;
  std::filesystem::path fDir = std::filesystem::temp_directory_path() /
                               ("skarvel-formats-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// Items are joined by spaces and nested lists recurse: an item of class X titled a, then a
// container of class Y titled b holding X titled c, gives "X:a Y:b [X:c]".
inline std::string FormatsTestBase::Outline(const IPlaylistPtr& iList) {
  std::string result;
  for (int i = 0; i < iList->GetCount(); ++i) {
    IPlaylistItemPtr item = iList->GetItem(i);
    if (!result.empty()) result += " ";
    result += item->GetObjectClassID() + ":" + item->GetTitle();
    // Tested first, so an item that offers both interfaces is shown by its regions.
    if (auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item)) {
      // An int counter, because a uint8_t would wrap from 255 to 0 and the loop would never end.
      for (int r = 1; r <= 255; ++r)
        if (regions->HasContent(static_cast<uint8_t>(r)))
          result += " {" + std::to_string(r) + ": " + Outline(regions->GetContent(static_cast<uint8_t>(r))) + "}";
    } else if (auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(item)) {
      result += " [" + Outline(container->GetPlaylist()) + "]";
    }
  }
  return result;
}

}  // namespace skarvel::test
