#pragma once

#include <QString>

#include <memory>

#include "support/ScriptedHttpServer.h"

namespace testsupport {

// Two loopback servers on one port, 127.0.0.1 and ::1, for a host name that
// has both addresses, as a dual-stack service's name has.
class DualStack {
 public:
  DualStack();

  ScriptedHttpServer& V4() { return *v4_; }
  ScriptedHttpServer& V6() { return *v6_; }
  int Port() const { return v4_->Port(); }

  // curl's resolve-list entry giving `host` both addresses, IPv6 first, as
  // the system's resolver orders them.
  QString BothAddresses(const QString& host) const;
  // The entry giving `host` only the IPv6 address.
  QString OnlyIpv6(const QString& host) const;
  // "http://<host>:<port>" followed by `path`.
  QString Url(const QString& host, const QString& path) const;

 private:
  std::unique_ptr<ScriptedHttpServer> v4_;
  std::unique_ptr<ScriptedHttpServer> v6_;
};

}  // namespace testsupport
