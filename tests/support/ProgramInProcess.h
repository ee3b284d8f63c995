#pragma once

#include <QString>
#include <QTemporaryDir>

#include "support/ClosedLoopbackPort.h"
#include "uMainDNS/uMainDNS_Settings.h"

namespace testsupport {

// The program's start and end run inside a test's process: settings with a
// folder of their own holding a dns.ini without an address and an address
// service that refuses, and, when this goes, the process made ready for the
// next program's lifetime (the program's end stops hand-offs for good).
class ProgramInProcess {
 public:
  ProgramInProcess();
  ~ProgramInProcess();
  ProgramInProcess(const ProgramInProcess&) = delete;
  ProgramInProcess& operator=(const ProgramInProcess&) = delete;

  const TForm1Settings& Settings() const { return settings_; }
  QString Folder() const { return folder_.path(); }

 private:
  QTemporaryDir folder_;
  ClosedLoopbackPort closed_;
  TForm1Settings settings_;
};

}  // namespace testsupport
