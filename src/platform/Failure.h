#pragma once

#include <QString>

#include <stdexcept>

namespace platform {

// A failure whose message is shown to the user as it stands. The message is
// kept as UTF-8.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString Message() const { return QString::fromUtf8(what()); }
};

}  // namespace platform
