// Every request connects over IPv4 when the host name has an IPv4 address,
// and over what the name has otherwise: the program exists for the public
// IPv4 address, and a service reached over IPv6 sees another one.
#include <gtest/gtest.h>

#include <functional>

#include "platform/Failure.h"
#include "platform/HttpLookupClient.h"
#include "platform/HttpUpdateClient.h"
#include "support/DualStack.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnv.h"

using testsupport::DualStack;
using testsupport::HttpAnswer;

namespace {

// One GET through the client a request of the program uses, with host names
// resolved by `resolve`; its text or "failure: " and the message.
using Fetch = std::function<QString(const QString& url, const QStringList& resolve)>;

QString ThroughLookupClient(const QString& url, const QStringList& resolve) {
  platform::HttpLookupClient client;
  client.Resolve = resolve;
  try {
    return client.Get(url);
  } catch (const platform::Failure& failure) {
    return QStringLiteral("failure: ") + failure.Message();
  }
}

QString ThroughUpdateClient(const QString& url, const QStringList& resolve) {
  platform::HttpUpdateClient client;
  client.Resolve = resolve;
  try {
    return client.Get(url).Text;
  } catch (const platform::Failure& failure) {
    return QStringLiteral("failure: ") + failure.Message();
  }
}

struct FetchCase {
  const char* name;
  Fetch fetch;
  friend void PrintTo(const FetchCase& c, std::ostream* os) { *os << c.name; }
};

class Ipv4First : public ::testing::TestWithParam<FetchCase> {
 protected:
  void SetUp() override {
    servers_.V4().Route("/", HttpAnswer("HTTP/1.1 200 OK", {}, "over IPv4"));
    servers_.V6().Route("/", HttpAnswer("HTTP/1.1 200 OK", {}, "over IPv6"));
  }
  DualStack servers_;
};

TEST_P(Ipv4First, ANameWithBothAddressesIsReachedOverIpv4) {
  const QString url = servers_.Url(QStringLiteral("dual.test"), QStringLiteral("/"));
  EXPECT_EQ(GetParam().fetch(url, {servers_.BothAddresses(QStringLiteral("dual.test"))}),
            QStringLiteral("over IPv4"));
  EXPECT_EQ(servers_.V6().ConnectionCount(), 0u);
}

TEST_P(Ipv4First, ANameWithOnlyAnIpv6AddressIsStillReached) {
  const QString url = servers_.Url(QStringLiteral("six.test"), QStringLiteral("/"));
  EXPECT_EQ(GetParam().fetch(url, {servers_.OnlyIpv6(QStringLiteral("six.test"))}),
            QStringLiteral("over IPv6"));
}

TEST_P(Ipv4First, AnIpv6LiteralIsReached) {
  EXPECT_EQ(GetParam().fetch(servers_.V6().Url("/"), {}), QStringLiteral("over IPv6"));
}

INSTANTIATE_TEST_SUITE_P(Clients, Ipv4First,
                         ::testing::Values(FetchCase{"Lookup", ThroughLookupClient},
                                           FetchCase{"Update", ThroughUpdateClient}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ipv4FirstUpdate, AProxyNamedOnlyOverIpv6IsStillUsed) {
  DualStack proxy;
  const QString target = QStringLiteral("http://dyn.test/update");
  proxy.V6().Enqueue(HttpAnswer("HTTP/1.1 200 OK", {}, "via the proxy"));
  testsupport::ScopedEnv environment;
  environment.Set("http_proxy", proxy.Url(QStringLiteral("proxy.test"), {}).toUtf8());
  environment.Unset("no_proxy");
  environment.Unset("NO_PROXY");
  EXPECT_EQ(ThroughUpdateClient(target, {proxy.OnlyIpv6(QStringLiteral("proxy.test"))}),
            QStringLiteral("via the proxy"));
}

TEST(Ipv4FirstUpdate, EveryRedirectionIsFollowedOverIpv4) {
  DualStack first;
  DualStack second;
  const QString next = second.Url(QStringLiteral("next.test"), QStringLiteral("/update"));
  for (auto* server : {&first.V4(), &first.V6()})
    server->Route("/", HttpAnswer("HTTP/1.1 302 Found", {{"Location", next.toStdString()}}));
  second.V4().Route("/update", HttpAnswer("HTTP/1.1 200 OK", {}, "good ipv4:198.51.100.8"));
  second.V6().Route("/update", HttpAnswer("HTTP/1.1 200 OK", {}, "good over IPv6"));

  const QString outcome =
      ThroughUpdateClient(first.Url(QStringLiteral("first.test"), QStringLiteral("/")),
                          {first.BothAddresses(QStringLiteral("first.test")),
                           second.BothAddresses(QStringLiteral("next.test"))});
  EXPECT_EQ(outcome, QStringLiteral("good ipv4:198.51.100.8"));
  EXPECT_EQ(first.V4().RequestCount(), 1u);
  EXPECT_EQ(first.V6().ConnectionCount() + second.V6().ConnectionCount(), 0u);
}

}  // namespace
