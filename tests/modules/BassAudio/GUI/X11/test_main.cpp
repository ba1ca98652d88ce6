// The LV2 plug-ins' own windows need a real X server: the program starts a
// virtual one of its own and runs its windows on it. A machine without Xvfb
// fails here, telling what to install.
#include <gtest/gtest.h>

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
  skarvel::test::IsolateTestEnvironment();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    std::perror("pipe");
    return 1;
  }
  const pid_t server = ::fork();
  if (server == 0) {
    ::close(pipeFds[0]);
    const std::string fd = std::to_string(pipeFds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string display;
  char c;
  // Xvfb writes its display number once it accepts clients; end of file means it did not start.
  while (server > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') display += c;
  ::close(pipeFds[0]);
  if (display.empty()) {
    std::fprintf(stderr,
                 "Xvfb could not be started: the plug-in window tests need it (scripts/install-deps.sh installs "
                 "xvfb)\n");
    if (server > 0) ::waitpid(server, nullptr, 0);
    return 1;
  }
  ::setenv("DISPLAY", (":" + display).c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int result;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  return result;
}
