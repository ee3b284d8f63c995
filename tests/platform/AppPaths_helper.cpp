// Prints where dns.ini would live for the given executable folder and user
// folder, so that tests can ask as an unprivileged user:
// AppPaths_helper <exe-folder/> <user-folder/>
#include <QString>

#include <cstdio>

#include "platform/AppPaths.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const QString chosen = platform::ChooseConfigFolder(QString::fromLocal8Bit(argv[1]),
                                                      QString::fromLocal8Bit(argv[2]));
  std::fputs(chosen.toLocal8Bit().constData(), stdout);
  return 0;
}
