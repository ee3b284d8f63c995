// Which control runs which action: the tiles and "Cancelar" clicked with the
// mouse as a user clicks them, on their panel, picture or caption.
#include <QFile>
#include <gtest/gtest.h>

#include <memory>

#include "TracertExecutor/TTracertExecutor.h"
#include "TracertExecutor/TraceScripts.h"
#include "platform/WorkerThread.h"
#include "support/ModalResponder.h"
#include "support/Mouse.h"
#include "support/ScriptedHttpServer.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"
#include "uMainDNS/uMainDNS_Strings.h"

namespace {

using testsupport::HttpAnswer;
using testsupport::ScriptedHttpServer;
using testsupport::WaitUntil;
using testsupport::WindowFixture;

using Control = QWidget* (*)(TForm1&);

// How the mouse is used on the control.
enum class Gesture { Click, ReleaseOverTheLog };

struct ClickCase {
  const char* name;
  Control control;
  // What the window did: "provider", "editor", "send", "trace", "cancel",
  // several joined by '+', or "" for nothing.
  const char* action;
  Qt::MouseButton button = Qt::LeftButton;
  Gesture gesture = Gesture::Click;
  friend void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }
};

class ClickTarget : public WindowFixture, public ::testing::WithParamInterface<ClickCase> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    settings_.IpInfoUrl = info_.Url("/json");
    info_.Route("/json", HttpAnswer("HTTP/1.1 200 OK", {}, R"({"isp":"Example Telecom"})"));
    update_.Route("/nic/update", HttpAnswer("HTTP/1.1 200 OK", {}, "good ipv4:198.51.100.8"));
    Endereco_DNS = update_.Url("/nic/update");
    savedCommand_ = TTracertExecutor::Command();
    // The trace writes one chunk, then waits until the test lets it go on.
    TTracertExecutor::SetCommand({tracetest::ScriptPath(QStringLiteral("emit.sh")), trace_->Path(),
                                  QStringLiteral("salto 1\\n"), QStringLiteral("salto 2\\n")});
  }

  void TearDown() override {
    TTracertExecutor::Cancel();
    // A script that was started is ended once it has reported itself; its
    // trace then ends with it.
    WaitUntil([this] {
      return QFile::exists(trace_->File(QStringLiteral("pid"))) ||
             platform::WorkerThread::LiveCount() == 0;
    });
    trace_.reset();
    TTracertExecutor::SetCommand(savedCommand_);
    WindowFixture::TearDown();
  }

  // The actions that the last gesture ran, told by what each leaves behind.
  std::string ActionsRun(const testsupport::WindowState& before) const {
    const TForm1& form = *form_;
    std::string run;
    const auto add = [&run](const char* action) {
      run += (run.empty() ? "" : "+") + std::string(action);
    };
    if (info_.RequestCount() > 0) add("provider");
    if (!editorTitle_.isEmpty()) add("editor");
    if (update_.RequestCount() > 0) add("send");
    // Starting a trace empties the log, shows "Cancelar" and stops the watch
    // before the command has written anything.
    if (!before.Log.isEmpty() && form.MmLog->Lines().isEmpty() && !form.BtnCancelar->isHidden() &&
        !form.Time_DNS->Enabled())
      add("trace");
    if (cancelShownBefore_ && form.BtnCancelar->isHidden()) add("cancel");
    return run;
  }

  ScriptedHttpServer info_;
  ScriptedHttpServer update_;
  std::unique_ptr<tracetest::ScriptFolder> trace_ = std::make_unique<tracetest::ScriptFolder>();
  QString editorTitle_;
  bool cancelShownBefore_ = false;

 private:
  QStringList savedCommand_;
};

TEST_P(ClickTarget, RunsItsActionForALeftClickOnly) {
  const ClickCase& c = GetParam();
  TForm1& form = Form();
  form.Timer1->stop();
  form.ShowCentred();
  QWidget* control = c.control(form);
  if (control != form.BtnCancelar && !form.BtnCancelar->isAncestorOf(control)) {
    // A tile: the window idles with the watch on and a line in the log.
    form.Time_DNS->SetEnabled(true);
    form.MmLog->AddLine(QStringLiteral("earlier"));
  } else {
    // "Cancelar" is there only while a trace runs.
    testsupport::Click(form.Label5);
    ASSERT_TRUE(WaitUntil([&] { return form.MmLog->Lines().contains(QStringLiteral("salto 1")); }));
    const pid_t pid = trace_->Pid();
    ASSERT_TRUE(WaitUntil([&] { return tracetest::RelayWaitsOn(pid); }));
  }
  cancelShownBefore_ = !form.BtnCancelar->isHidden();
  const testsupport::WindowState before = StateNow();

  testsupport::ModalResponder editor([&](QWidget* dialog) {
    editorTitle_ = dialog->windowTitle();
    dialog->close();
  });
  if (c.gesture == Gesture::Click)
    testsupport::Click(control, c.button);
  else
    testsupport::PressThenReleaseOver(control, form.MmLog, c.button);

  EXPECT_EQ(ActionsRun(before), c.action);
  EXPECT_TRUE(form.Lbl_Avisos->isHidden()) << "nothing shows the notice label";
}

#define CONTROL(member) [](TForm1& form) -> QWidget* { return form.member; }

INSTANTIATE_TEST_SUITE_P(
    Controls, ClickTarget,
    ::testing::Values(ClickCase{"MeuProvedorPanel", CONTROL(Panel3), "provider"},
                      ClickCase{"MeuProvedorPicture", CONTROL(ImgBtnMeuProvedor), "provider"},
                      ClickCase{"MeuProvedorCaption", CONTROL(Label1), "provider"},
                      ClickCase{"EditarDnsPanel", CONTROL(Panel5), "editor"},
                      ClickCase{"EditarDnsPicture", CONTROL(ImgBtnEditDNS), "editor"},
                      ClickCase{"EditarDnsCaption", CONTROL(Label2), "editor"},
                      ClickCase{"EnviarIpPanel", CONTROL(Panel6), "send"},
                      ClickCase{"EnviarIpPicture", CONTROL(Image1), "send"},
                      ClickCase{"EnviarIpCaption", CONTROL(Label3), "send"},
                      ClickCase{"TracertPanel", CONTROL(Panel7), "trace"},
                      ClickCase{"TracertPicture", CONTROL(Image2), "trace"},
                      ClickCase{"TracertCaption", CONTROL(Label5), "trace"},
                      ClickCase{"CancelarPanel", CONTROL(BtnCancelar), "cancel"},
                      ClickCase{"CancelarPicture", CONTROL(Image3), "cancel"},
                      ClickCase{"CancelarCaption", CONTROL(Label6), "cancel"},
                      // The other buttons run nothing.
                      ClickCase{"MeuProvedorRightButton", CONTROL(Label1), "", Qt::RightButton},
                      ClickCase{"EditarDnsRightButton", CONTROL(Panel5), "", Qt::RightButton},
                      ClickCase{"EnviarIpRightButton", CONTROL(Image1), "", Qt::RightButton},
                      ClickCase{"TracertRightButton", CONTROL(Panel7), "", Qt::RightButton},
                      ClickCase{"CancelarRightButton", CONTROL(Label6), "", Qt::RightButton},
                      ClickCase{"EnviarIpMiddleButton", CONTROL(Panel6), "", Qt::MiddleButton},
                      ClickCase{"CancelarMiddleButton", CONTROL(Image3), "", Qt::MiddleButton},
                      // A press alone is no click: the release must come over the control.
                      ClickCase{"MeuProvedorReleasedOverTheLog", CONTROL(ImgBtnMeuProvedor), "",
                                Qt::LeftButton, Gesture::ReleaseOverTheLog},
                      ClickCase{"CancelarReleasedOverTheLog", CONTROL(BtnCancelar), "",
                                Qt::LeftButton, Gesture::ReleaseOverTheLog}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
