// The scripted server's own promises that other tests lean on: gates hold an
// answer until released, and destruction ends connections a client still
// waits on.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/Failure.h"
#include "platform/HttpLookupClient.h"
#include "support/QtPrinters.h"
#include "support/ScriptedHttpServer.h"

using platform::HttpLookupClient;
using testsupport::Gate;
using testsupport::HttpAnswer;
using testsupport::Script;
using testsupport::ScriptedHttpServer;

namespace {

// Turns a Failure into text so every outcome is a single QString to compare. It is also needed on
// the client threads, where an escaping exception would end the process through std::terminate.
QString Fetch(const QString& url) {
  try {
    return HttpLookupClient().Get(url);
  } catch (const platform::Failure& failure) {
    return QStringLiteral("failure: ") + failure.Message();
  }
}

}  // namespace

TEST(ScriptedHttpServer, GateHoldsTheAnswerUntilReleased) {
  ScriptedHttpServer server;
  Gate gate;
  // The header promises 4 body bytes but only "he" goes out before the gate, so the client cannot
  // finish until "ld" follows.
  server.Enqueue(
      Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nhe").WaitFor(gate).Send("ld"));
  // Written on the client thread and read on this one, hence atomic.
  std::atomic<bool> done = false;
  QString text;
  std::thread client([&] {
    text = Fetch(server.Url("/"));
    done = true;
  });
  // Once the request has arrived, the client is blocked on the missing 2 bytes, so done must still
  // be false.
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_FALSE(done) << "the answer is not complete before the gate opens";
  gate.Release();
  client.join();
  EXPECT_EQ(text, QStringLiteral("held"));
}

// A route answers every request whose path matches, query included or not, while a queued answer
// is used once; with both spent, the server answers 500.
TEST(ScriptedHttpServer, RoutesComeBeforeTheQueueAndUnscriptedRequestsGet500) {
  ScriptedHttpServer server;
  server.Enqueue(HttpAnswer("HTTP/1.1 200 OK", {}, "queued"));
  server.Route("/fixed", HttpAnswer("HTTP/1.1 200 OK", {}, "routed"));
  EXPECT_EQ(Fetch(server.Url("/fixed?a=1")), QStringLiteral("routed"));
  EXPECT_EQ(Fetch(server.Url("/fixed")), QStringLiteral("routed"));
  EXPECT_EQ(Fetch(server.Url("/other")), QStringLiteral("queued"));
  EXPECT_EQ(Fetch(server.Url("/other")), QStringLiteral("failure: HTTP/1.1 500 Unscripted"));
  // All four requests are recorded, the one answered 500 too; Target keeps the query string and
  // the header name is matched regardless of case.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Target, "/fixed?a=1");
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Header("HOST"), "127.0.0.1:" + std::to_string(server.Port()));
}

// Three connections are held three ways: a stall, a gate that is never released, and an hour's
// pause.
TEST(ScriptedHttpServer, DestructionEndsStalledAndHeldConnectionsPromptly) {
  auto server = std::make_unique<ScriptedHttpServer>();
  server->Enqueue(Script().Stall());
  server->Enqueue(Script().WaitFor(Gate()));
  server->Enqueue(Script().Pause(std::chrono::hours(1)));
  const QString url = server->Url("/");
  QString outcomes[3];
  std::thread clients[3];
  // i is captured by value because the loop variable moves on before each thread reads it.
  for (int i = 0; i < 3; ++i) clients[i] = std::thread([&, i] { outcomes[i] = Fetch(url); });
  // Destruction must meet all three connections already held, not before they arrive.
  ASSERT_TRUE(server->WaitForRequests(3));

  QElapsedTimer clock;
  clock.start();
  server.reset();
  for (auto& client : clients) client.join();
  // Ending the server within 3 s shows destruction did not wait out the hour's pause.
  EXPECT_LT(clock.elapsed(), 3000);
  for (const auto& outcome : outcomes)
    EXPECT_EQ(outcome, QStringLiteral("failure: Empty reply from server"));
}
