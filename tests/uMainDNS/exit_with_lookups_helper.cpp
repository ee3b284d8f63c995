// Runs the program's window against an IP-echo service that accepts
// connections and never answers, starts several lookups, then closes the
// window as a user would. The test that starts this expects a prompt, clean
// exit. Prints "closing" just before the close.
#include <QApplication>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

#include "platform/WorkerThread.h"
#include "support/OffscreenApp.h"
#include "uMainDNS/uMainDNS.h"
#include "uMainDNS/uMainDNS_Program.h"
#include "uMainDNS/uMainDNS_Strings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CONFIG_FOLDER/\n", argv[0]);
    return 2;
  }
  // A listening socket nobody accepts from: connections complete in the
  // kernel and then wait forever for an answer.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("listen");
    return 2;
  }

  testsupport::OffscreenApp app(argc, argv);

  TForm1Settings settings;
  settings.ConfigFolder = QString::fromLocal8Bit(argv[1]);
  settings.IpEcho.Url = QStringLiteral("http://127.0.0.1:%1").arg(ntohs(addr.sin_port));
  return EndProgram(RunMainWindow(settings, [](TForm1& form) {
    for (int i = 0; i < 3; ++i) form.Time_DNSTimer(form.Time_DNS);
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [&form, poll] {
      if (platform::WorkerThread::LiveCount() < 3) return;
      poll->stop();
      std::printf("closing\n");
      std::fflush(stdout);
      form.close();
    });
    poll->start(10);
  }));
}
