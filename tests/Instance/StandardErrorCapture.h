#pragma once
// Standard error of this process into a file while it lives, for tests of
// what the program tells the terminal by itself.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace skarvel::test {

class TStandardErrorToFile {
public:
  TStandardErrorToFile()
      : fFile(std::filesystem::temp_directory_path() / ("skarvel-stderr-" + std::to_string(::getpid()) + ".txt")) {
    std::fflush(stderr);
    fSaved = dup(STDERR_FILENO);
    std::FILE* file = std::fopen(fFile.c_str(), "w");
    dup2(fileno(file), STDERR_FILENO);
    std::fclose(file);
  }
  ~TStandardErrorToFile() {
    Restore();
    std::filesystem::remove(fFile);
  }
  TStandardErrorToFile(const TStandardErrorToFile&) = delete;
  TStandardErrorToFile& operator=(const TStandardErrorToFile&) = delete;
  // What was written so far; the terminal is standard error again from here on.
  std::string Text() {
    Restore();
    std::ifstream in(fFile);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

private:
  void Restore() {
    if (fSaved < 0) return;
    std::fflush(stderr);
    dup2(fSaved, STDERR_FILENO);
    close(fSaved);
    fSaved = -1;
  }
  std::filesystem::path fFile;
  int fSaved = -1;
};

}  // namespace skarvel::test
