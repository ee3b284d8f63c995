#include "support/ProgramInProcess.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

#include "platform/Synchronize.h"
#include "platform/WorkerThread.h"
#include "support/Wait.h"

namespace testsupport {

ProgramInProcess::ProgramInProcess() {
  EXPECT_TRUE(folder_.isValid());
  QFile ini(folder_.filePath(QStringLiteral("dns.ini")));
  EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Config]\nEndereco=http://\n");
  settings_.ConfigFolder = folder_.path() + QStringLiteral("/");
  settings_.IpEcho.Url = closed_.Url();
}

ProgramInProcess::~ProgramInProcess() {
  QApplication::setQuitOnLastWindowClosed(true);
  platform::ResumeAfterShutdownForTesting();
  EXPECT_TRUE(WaitUntil([] { return platform::WorkerThread::LiveCount() == 0; }));
}

}  // namespace testsupport
