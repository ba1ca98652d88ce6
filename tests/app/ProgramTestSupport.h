#pragma once
// The program as a station runs it, from outside: the real skarvel in a
// process of its own on a fresh root folder of the test's, its REST door on
// a free loopback port and driven with curl, its terminal read back. What
// the encoder hears can be recorded sample by sample: an air check into a
// 32-bit float WAV file of the test's folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Instance/ProgramRunSupport.h"
#include "modules/Encoder/EncoderTestSupport.h"
#include "platform/audio/PulseTestSupport.h"
#include "support/ToneTimeline.h"

extern char** environ;

namespace skarvel::test {

// A REST answer: its status code and body.
struct TProgramAnswer {
  int Status = 0;
  std::string Body;
};

inline std::ostream& operator<<(std::ostream& os, const TProgramAnswer& a) { return os << a.Status << " " << a.Body; }

// The samples of a 32-bit float WAV file (interleaved), from its "data"
// chunk to the end of the file: a file still being written counts the
// samples it holds so far.
inline std::vector<float> ReadFloatWav(const fs::path& iFile) {
  const std::string bytes = ReadFileText(iFile);
  std::vector<float> samples;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return samples;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      const size_t frames = (bytes.size() - at - 8) / sizeof(float);
      samples.resize(frames);
      std::memcpy(samples.data(), bytes.data() + at + 8, frames * sizeof(float));
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return samples;
}

class ProgramTest : public ::testing::Test {
protected:
  fs::path fBase, fRoot;
  int fRestPort = 0;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fBase = fs::temp_directory_path() / ("skarvel-program-" + std::to_string(::getpid()) + "-" +
                                         std::regex_replace(std::string(info->test_suite_name()) + "-" + info->name(),
                                                            std::regex("[^A-Za-z0-9]"), "_"));
    fs::remove_all(fBase);
    fRoot = fBase / "root";
    fs::create_directories(fRoot / "config");
    // REST on a port of its own: the default one may be another program's.
    fRestPort = FreeLoopbackPort(1);
    std::ofstream(fRoot / "config" / "remote.ini")
        << "[Remote0]\nType=REST\nBindAddress=127.0.0.1\nPort=" << fRestPort << "\nLoopbackWithoutLogin=on\n";
  }
  void TearDown() override {
    StopProgram();
    // A failed test's folder (its recordings, lists and the program's
    // terminal) is kept for study in SKARVEL_TEST_KEEP_FAILED when set.
    if (const char* keep = std::getenv("SKARVEL_TEST_KEEP_FAILED"); keep && *keep && HasFailure()) {
      std::error_code error;
      const fs::path to = fs::path(keep) / fBase.filename();
      fs::create_directories(to, error);
      fs::copy(fBase, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
      if (error) ADD_FAILURE() << "cannot keep " << fBase << " in " << to << ": " << error.message();
    }
    fs::remove_all(fBase);
  }

  // Starts the program on the root folder; iEnvironment ("NAME=value") is
  // added to the test's own.
  void StartProgram(const std::vector<std::string>& iEnvironment = {}) {
    std::vector<std::string> args{SKARVEL_BINARY, "-rootfolder", fRoot.string()};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment(iEnvironment);
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);  // the first of a name counts
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (fBase / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (fBase / "console.txt.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int r = posix_spawn(&fProgram, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
      fProgram = -1;
      ADD_FAILURE() << "cannot start " << SKARVEL_BINARY << ": " << std::strerror(r);
    }
  }
  // Starts the program and waits until its REST door listens.
  void StartProgramWithRest(const std::vector<std::string>& iEnvironment = {}) {
    StartProgram(iEnvironment);
    ASSERT_TRUE(WaitForLog("REST server listening")) << Log();
  }
  // SIGTERM, as a station stops it (SIGKILL if it does not end in 30 s);
  // its wait status, -1 when none ran.
  int StopProgram() {
    if (fProgram <= 0) return -1;
    ::kill(fProgram, SIGTERM);
    int status = -1;
    if (!audio::test::WaitRealFor([&] { return ::waitpid(fProgram, &status, WNOHANG) == fProgram; }, 30000)) {
      ADD_FAILURE() << "the program did not end within 30 s of SIGTERM";
      ::kill(fProgram, SIGKILL);
      ::waitpid(fProgram, &status, 0);
    }
    fProgram = -1;
    return status;
  }
  bool ProgramRunning() { return fProgram > 0 && ::waitpid(fProgram, nullptr, WNOHANG) == 0; }

  // What the program showed on its terminal.
  std::string Log() { return ReadFileText(fBase / "console.txt") + ReadFileText(fBase / "console.txt.err"); }
  bool LogHas(const std::string& iText) { return Log().find(iText) != std::string::npos; }
  bool WaitForLog(const std::string& iText, int iSeconds = 30) {
    return WaitForFileChanges({fBase}, [&] { return LogHas(iText) || !ProgramRunning(); },
                              std::chrono::seconds(iSeconds)) &&
           LogHas(iText);
  }

  std::string URL(const std::string& iDocument) {
    return "http://127.0.0.1:" + std::to_string(fRestPort) + iDocument;
  }
  // One command text over REST, as the README's run() sends it.
  TProgramAnswer Execute(const std::string& iCommand) {
    return Curl("--data-urlencode " + ShellQuoted("command=" + iCommand) + " " + ShellQuoted(URL("/execute")));
  }
  TProgramAnswer Get(const std::string& iDocument) { return Curl(ShellQuoted(URL(iDocument))); }
  // Asks for iDocument until its body is iBody, a tenth of a second apart:
  // the program runs on the real clock.
  bool WaitForBody(const std::string& iDocument, const std::string& iBody, int iSeconds = 30) {
    return WaitForAnswer(iDocument, [&](const std::string& iText) { return iText == iBody; }, iSeconds);
  }
  template <class F>
  bool WaitForAnswer(const std::string& iDocument, F iDone, int iSeconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
    while (!iDone(Get(iDocument).Body)) {
      if (std::chrono::steady_clock::now() > end || !ProgramRunning()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // A stereo file of one sine tone at half scale (48 kHz).
  void WriteTone(const fs::path& iFile, int iHz, double iSeconds) {
    int status = 0;
    const std::string out = RunCommandToEnd("sox -n -r 48000 -c 2 " + ShellQuoted(iFile.string()) + " synth " +
                                                std::to_string(iSeconds) + " sine " + std::to_string(iHz) +
                                                " vol 0.5 2>&1",
                                            status);
    ASSERT_EQ(status, 0) << out;
  }
  void WriteFile(const fs::path& iFile, const std::string& iBytes) { std::ofstream(iFile, std::ios::binary) << iBytes; }

  // An action list that the program runs once it started: each command in turn.
  void WriteStartupCommands(const std::vector<std::string>& iCommands) {
    std::string actions = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ActionList>\n";
    for (const auto& c : iCommands)
      actions += "  <Action Class=\"ExecuteCommand\">\n    <Command>" + c + "</Command>\n  </Action>\n";
    WriteFile(fRoot / "config" / "StartupActions.ska", actions + "</ActionList>\n");
  }

  // What the encoder hears goes into a 32-bit float WAV file from the
  // start of the program on (the default outputs all play into it).
  void RecordTheEncoder() {
    WriteFile(fRoot / "config" / "encoder.ini",
              "[Options]\nLinkOnAir=on\n[Connection0]\nType=Aircheck\nDirectory=" + (fBase / "air").string() +
                  "\nFilenameFormat=air\nAudioFormat=WAV32\n");
  }
  // What was recorded so far: stereo at 48 kHz. The file is written in a
  // hidden folder beside its place until the recording ends.
  std::vector<float> Recording() {
    std::error_code error;
    if (fs::exists(fBase / "air" / "air.wav", error)) return ReadFloatWav(fBase / "air" / "air.wav");
    for (fs::directory_iterator it(fBase / "air", error), end; !error && it != end; it.increment(error))
      if (it->path().filename().string().rfind(".air.wav.part-", 0) == 0) return ReadFloatWav(it->path() / "air.wav");
    return {};
  }
  // Waits until the recording so far fulfils iDone (given its samples).
  template <class F>
  bool WaitForRecording(F iDone, int iSeconds = 30) {
    return audio::test::WaitRealFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return iDone(Recording()) || !ProgramRunning();
        },
        iSeconds * 1000);
  }

  static std::string ShellQuoted(const std::string& iText) {
    std::string quoted = "'";
    for (char c : iText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

private:
  TProgramAnswer Curl(const std::string& iArguments) {
    int status = 0;
    std::string out = RunCommandToEnd("curl -sS --max-time 60 -w '\\n%{http_code}' " + iArguments + " 2>&1", status);
    TProgramAnswer answer;
    const size_t last = out.rfind('\n');
    if (last == std::string::npos) return {0, out};
    answer.Status = std::atoi(out.c_str() + last + 1);
    answer.Body = out.substr(0, last);
    return answer;
  }

  pid_t fProgram = -1;
};

}  // namespace skarvel::test
