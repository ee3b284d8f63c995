#include "platform/IniFile.h"

#include "platform/Failure.h"

namespace platform {

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QString IniFile::ReadString(const QString&, const QString&, const QString& defaultValue) const {
  return defaultValue;
}

void IniFile::WriteString(const QString&, const QString&, const QString&) {
  throw Failure(QStringLiteral("Unable to write to ") + path_);
}

}  // namespace platform
