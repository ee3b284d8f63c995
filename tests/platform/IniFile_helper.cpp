// Writes Config/Endereco of one INI file and reports the outcome, so that tests
// can make the write as another user: IniFile_helper <path> <value>.
// Exit 0 after the write; 1 with the failure's message on stdout.
// IniFile_helper <path> prints what Config/Endereco reads as ("<default>"
// when the file gives nothing).
#include <QString>

#include <cstdio>

#include "platform/Failure.h"
#include "platform/IniFile.h"

int main(int argc, char** argv) {
  if (argc == 2) {
    const QString value = platform::IniFile(QString::fromLocal8Bit(argv[1]))
                              .ReadString(QStringLiteral("Config"), QStringLiteral("Endereco"),
                                          QStringLiteral("<default>"));
    std::fputs(value.toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (argc != 3) return 2;
  try {
    platform::IniFile(QString::fromLocal8Bit(argv[1]))
        .WriteString(QStringLiteral("Config"), QStringLiteral("Endereco"),
                     QString::fromLocal8Bit(argv[2]));
  } catch (const platform::Failure& failure) {
    std::fputs(failure.what(), stdout);
    return 1;
  }
  return 0;
}
