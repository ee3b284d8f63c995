// The window while the update request or the provider lookup runs: it
// repaints, follows resizes and answers the window manager, but nothing else
// happens until the request ends: no tick, no other action, no lookup
// delivery, no trace output; clicks and closes made meanwhile come after it.
#include <QLineEdit>
#include <QPaintEvent>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <functional>

#include "TracertExecutor/TTracertExecutor.h"
#include "TracertExecutor/TraceScripts.h"
#include "platform/ResponsiveWait.h"
#include "platform/WorkerThread.h"
#include "support/ModalResponder.h"
#include "support/Mouse.h"
#include "support/ScriptedHttpServer.h"
#include "support/UiProbe.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"
#include "uMainDNS/uMainDNS_Strings.h"

namespace {

using testsupport::HttpAnswer;
using testsupport::OnUiThread;
using testsupport::Script;
using testsupport::ScriptedHttpServer;
using testsupport::WaitOnUiThread;
using testsupport::WaitUntil;

// The lowest row of a widget painted since the watch began.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
  int LowestPainted() const { return lowest_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      lowest_ = std::max(lowest_, static_cast<QPaintEvent*>(event)->rect().bottom());
    return false;
  }

 private:
  int lowest_ = -1;
};

// A tile whose action asks a server, and the server it asks.
struct RequestCase {
  const char* name;
  bool provider;  // "Meu Provedor" and the IP-information service, else "Enviar IP"
  friend void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }
};

class BusyWindow : public testsupport::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    settings_.IpInfoUrl = info_.Url("/json");
    settings_.IpEcho.Url = echo_.Url("/");
    echo_.Route("/", HttpAnswer("HTTP/1.1 200 OK", {}, "<body>IP: 198.51.100.9</body>"));
    Endereco_DNS = provider_.Url("/nic/update");
    info_.Route("/json", kIsp);
    provider_.Route("/nic/update", kOk);
  }

  // The request `during` steps into runs them on the server's thread once it
  // has arrived; the answer goes out after them.
  void During(bool provider, const std::function<void()>& steps) {
    const Script held = Script().Run(steps).Send(provider ? kIsp : kOk);
    provider ? info_.Route("/json", held) : provider_.Route("/nic/update", held);
  }

  // Turns of the UI thread's event loop, each one complete, from the server's thread.
  static bool LoopTurned() {
    return OnUiThread([] {}) && OnUiThread([] {});
  }

  // Shown on the screen, where input can reach it.
  TForm1& ShownForm() {
    TForm1& form = Form();
    form.Timer1->stop();
    form.ShowCentred();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    return form;
  }

  const std::string kOk = HttpAnswer("HTTP/1.1 200 OK", {}, "good ipv4:198.51.100.8");
  const std::string kIsp = HttpAnswer("HTTP/1.1 200 OK", {}, R"({"isp":"Example Telecom"})");
  const QStringList kOkLog{"IP enviado: 198.51.100.8"};
  ScriptedHttpServer echo_;
  ScriptedHttpServer info_;
  ScriptedHttpServer provider_;
};

class BusyRequest : public BusyWindow, public ::testing::WithParamInterface<RequestCase> {
 protected:
  QWidget* Tile(TForm1& form) const {
    return GetParam().provider ? static_cast<QWidget*>(form.Panel3) : form.Panel6;
  }
};

TEST_P(BusyRequest, TheWindowRepaintsAndFollowsAResizeMeanwhile) {
  TForm1& form = ShownForm();
  PaintWatch painted(form.MmLog->viewport());
  const int logHeight = form.MmLog->height();
  During(GetParam().provider, [&] {
    // The window manager makes the window 80 pixels taller.
    ASSERT_TRUE(OnUiThread([&] {
      QWindow* window = form.windowHandle();
      QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::AsynchronousDelivery>(
          window, window->geometry().adjusted(0, 0, 0, 80));
    })) << "the UI thread is held in the request";
    EXPECT_TRUE(WaitOnUiThread([&] {
      return form.MmLog->height() == logHeight + 80 &&
             painted.LowestPainted() >= form.MmLog->viewport()->height() - 1;
    })) << "the new part of the log was not painted";
  });
  testsupport::Click(Tile(form));
  EXPECT_EQ(form.MmLog->height(), logHeight + 80);
}

TEST_P(BusyRequest, AClickMeanwhileIsHandledAfterTheRequest) {
  TForm1& form = ShownForm();
  // The other tile: "Meu Provedor" during "Enviar IP", and the other way round.
  QWidget* other = GetParam().provider ? static_cast<QWidget*>(form.Panel6) : form.Panel3;
  const QPoint at = testsupport::AimPoint(other);
  ScriptedHttpServer& otherServer = GetParam().provider ? provider_ : info_;
  During(GetParam().provider, [&] {
    ASSERT_TRUE(OnUiThread([&] {
      QWindow* window = form.windowHandle();
      const QPoint global = window->mapToGlobal(at);
      for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, at, global, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
            Qt::LeftButton, type);
    }));
    ASSERT_TRUE(LoopTurned());
    EXPECT_EQ(otherServer.RequestCount(), 0u) << "the click was handled during the request";
  });
  testsupport::Click(Tile(form));
  EXPECT_TRUE(WaitUntil([&] { return otherServer.RequestCount() == 1; }));
  const QStringList afterClick = GetParam().provider ? kOkLog : QStringList{"Example Telecom"};
  EXPECT_TRUE(WaitUntil([&] { return form.MmLog->Lines() == afterClick; }))
      << form.MmLog->Lines().join(u'|').toStdString();
}

TEST_P(BusyRequest, ACloseMeanwhileComesAfterTheRequest) {
  TForm1& form = ShownForm();
  bool closed = false;
  QObject::connect(&form, &TForm1::Closed, [&] { closed = true; });
  During(GetParam().provider, [&] {
    ASSERT_TRUE(OnUiThread([&] {
      QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
          form.windowHandle());
    }));
    ASSERT_TRUE(LoopTurned());
    bool stillShown = false;
    ASSERT_TRUE(OnUiThread([&] { stillShown = form.isVisible() && !closed; }));
    EXPECT_TRUE(stillShown) << "the window closed during the request";
  });
  testsupport::Click(Tile(form));
  EXPECT_TRUE(WaitUntil([&] { return closed; }));
}

// A lookup's delivery and a trace's output wait for the request; they come
// after its line is in the log.
TEST_P(BusyRequest, DeliveriesAndTraceOutputWaitForTheRequest) {
  TForm1& form = ShownForm();
  const QStringList savedCommand = TTracertExecutor::Command();
  tracetest::ScriptFolder folder;
  TTracertExecutor::SetCommand(
      {tracetest::ScriptPath(QStringLiteral("emit.sh")), folder.Path(), "saida do trace\\n"});
  testsupport::Click(form.Panel7);
  TGetIPThread::Create(form.PnlIP, &IP, settings_.IpEcho);
  form.PnlIP->SetCaption("198.51.100.7");
  During(GetParam().provider, [&] {
    // The trace's first hand-off and the lookup's delivery reach the UI thread and wait there.
    EXPECT_TRUE(WaitOnUiThread([] { return platform::HeldCount() >= 2; }));
    ASSERT_TRUE(LoopTurned());
    bool untouched = false;
    ASSERT_TRUE(OnUiThread([&] {
      untouched =
          IP.isEmpty() && form.PnlIP->Caption() == "198.51.100.7" && form.MmLog->Lines().isEmpty();
    }));
    EXPECT_TRUE(untouched) << "a hand-off ran during the request";
  });
  testsupport::Click(Tile(form));
  EXPECT_EQ(form.MmLog->Lines(), GetParam().provider ? QStringList{"Example Telecom"} : kOkLog);
  EXPECT_TRUE(WaitUntil([&] { return IP == "198.51.100.9"; }));
  EXPECT_TRUE(WaitUntil([&] { return form.MmLog->Lines().contains("saida do trace"); }))
      << form.MmLog->Lines().join(u'|').toStdString();
  TTracertExecutor::Cancel();
  TTracertExecutor::SetCommand(savedCommand);
}

// Held lookups deliver in the order in which they ended: the last one decides.
TEST_P(BusyRequest, HeldLookupsDeliverInTheOrderTheyEnded) {
  TForm1& form = ShownForm();
  ScriptedHttpServer second;
  second.Route("/", HttpAnswer("HTTP/1.1 200 OK", {}, "<body>IP: 198.51.100.10</body>"));
  TIpEchoService secondService = settings_.IpEcho;
  secondService.Url = second.Url("/");
  During(GetParam().provider, [&] {
    ASSERT_TRUE(OnUiThread([&] { TGetIPThread::Create(nullptr, &IP, settings_.IpEcho); }));
    EXPECT_TRUE(WaitOnUiThread([] { return platform::HeldCount() >= 1; }));
    ASSERT_TRUE(OnUiThread([&] { TGetIPThread::Create(nullptr, &IP, secondService); }));
    EXPECT_TRUE(WaitOnUiThread([] { return platform::HeldCount() >= 2; }));
  });
  testsupport::Click(Tile(form));
  EXPECT_TRUE(WaitUntil([] { return platform::WorkerThread::LiveCount() == 0; }));
  EXPECT_EQ(IP, "198.51.100.10");
}

INSTANTIATE_TEST_SUITE_P(Requests, BusyRequest,
                         ::testing::Values(RequestCase{"UpdateRequest", false},
                                           RequestCase{"ProviderLookup", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys typed into the editor while a failed update is sent again reach it
// after the request, in the order typed.
TEST_F(BusyWindow, KeysTypedMeanwhileReachTheEditorAfterTheRequest) {
  settings_.RepeatMinute = std::chrono::milliseconds(400);
  // Unrouted: the queued answers serve it.
  WriteIni("[Config]\nEndereco=" + provider_.Url("/again").toUtf8() + "\nRepetirFalhas=1\n");
  TForm1& form = ShownForm();
  form.GerenciarDNS();
  std::atomic<QWidget*> editor{nullptr};
  QString typedDuring = QStringLiteral("not looked at");
  provider_.Enqueue(HttpAnswer("HTTP/1.1 503 Service Unavailable", {}, "busy"));
  provider_.Enqueue(
      Script()
          .Run([&] {
            ASSERT_TRUE(OnUiThread([&] {
              QWindow* window = editor.load()->windowHandle();
              for (const char key : {'a', 'b'})
                for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                  QWindowSystemInterface::handleKeyEvent<
                      QWindowSystemInterface::AsynchronousDelivery>(
                      window, type, Qt::Key_A + (key - 'a'), Qt::NoModifier, QString(QChar(key)));
            }));
            ASSERT_TRUE(LoopTurned());
            ASSERT_TRUE(
                OnUiThread([&] { typedDuring = editor.load()->findChild<QLineEdit*>()->text(); }));
          })
          .Send(kOk));
  testsupport::Click(form.Panel6);
  ASSERT_EQ(form.MmLog->Lines(), QStringList{"❌ Resposta inesperada: busy"});

  QString typedAfter;
  testsupport::ModalResponder dialogAnswer([&](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    editor = dialog;
    // The repeat comes while the editor is open.
    EXPECT_TRUE(WaitUntil([&] { return form.MmLog->Lines() == kOkLog; }));
    EXPECT_TRUE(WaitUntil([&] { return edit->text() == "ab"; }));
    typedAfter = edit->text();
    dialog->close();
  });
  testsupport::Click(form.Panel5);
  EXPECT_TRUE(dialogAnswer.Answered());
  EXPECT_EQ(typedDuring, "") << "keys reached the editor during the request";
  EXPECT_EQ(typedAfter, "ab");
}

// The start-up tick that falls due during a send comes after it.
TEST_F(BusyWindow, TheStartUpTickWaitsForASendInTheFirstSecond) {
  TForm1& form = Form();
  form.ShowCentred();
  During(false, [&] {
    EXPECT_TRUE(WaitOnUiThread([] { return platform::HeldCount() >= 1; }, 5000))
        << "the start-up tick did not fall due";
    bool untouched = false;
    ASSERT_TRUE(
        OnUiThread([&] { untouched = form.isVisible() && form.TrayIcon1->Hint() == "Ardelio"; }));
    EXPECT_TRUE(untouched) << "the start-up tick ran during the request";
  });
  testsupport::Click(form.Panel6);
  EXPECT_TRUE(
      WaitUntil([&] { return form.TrayIcon1->Hint() == "Ardelio - " && !form.isVisible(); }));
}

}  // namespace
