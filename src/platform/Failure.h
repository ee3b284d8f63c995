#pragma once

#include <QString>

#include <stdexcept>

namespace platform {

// A failure whose message is shown to the user as it stands. The message is
// kept as UTF-8. A transient one (the connection, the sending or the answer
// broke off or timed out) may well go through when asked again later.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const QString& message, bool transient = false)
      : std::runtime_error(message.toStdString()), transient_(transient) {}
  QString Message() const { return QString::fromUtf8(what()); }
  bool Transient() const { return transient_; }

 private:
  bool transient_;
};

}  // namespace platform
