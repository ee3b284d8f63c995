#include "support/DualStack.h"

#include <stdexcept>

namespace testsupport {

DualStack::DualStack() {
  // The IPv4 server's free port may be taken on ::1: try another.
  for (int attempt = 0; attempt < 50 && !v6_; ++attempt) {
    v4_ = std::make_unique<ScriptedHttpServer>(Loopback::Ipv4, 0);
    try {
      v6_ = std::make_unique<ScriptedHttpServer>(Loopback::Ipv6, v4_->Port());
    } catch (const std::runtime_error&) {
    }
  }
  if (!v6_) throw std::runtime_error("DualStack: no port free on both loopback addresses");
}

QString DualStack::BothAddresses(const QString& host) const {
  return QStringLiteral("%1:%2:::1,127.0.0.1").arg(host).arg(Port());
}

QString DualStack::OnlyIpv6(const QString& host) const {
  return QStringLiteral("%1:%2:::1").arg(host).arg(Port());
}

QString DualStack::Url(const QString& host, const QString& path) const {
  return QStringLiteral("http://%1:%2%3").arg(host).arg(Port()).arg(path);
}

}  // namespace testsupport
