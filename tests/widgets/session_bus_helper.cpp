// Starts the tests' private session bus, prints the daemon's process id and
// runs until its standard input closes: a test program for tests to end or
// kill.
#include <cstdio>
#include <unistd.h>

#include "support/PrivateSessionBus.h"

int main() {
  const auto& bus = testsupport::PrivateSessionBus::Instance();
  if (!bus.Running()) return 2;
  std::printf("%d\n", bus.Pid());
  std::fflush(stdout);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  return 0;
}
