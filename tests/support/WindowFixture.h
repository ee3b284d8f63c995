#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/ClosedLoopbackPort.h"
#include "support/PrivateTray.h"
#include "support/ScriptedHttpServer.h"
#include "uMainDNS/uMainDNS.h"

namespace testsupport {

// Records what the program hands to the desktop to open, and what the file
// held at that moment.
struct OpenRecorder {
  QStringList opened;
  QList<QByteArray> contents;
};

// What the window shows at one moment, and the program-wide addresses.
struct WindowState {
  QStringList Log;
  QString Hint;
  QString Caption;  // of the address bar
  QString Adopted;  // IPReal
  QString Outcome;  // IP
  bool WatchOn = false;
  bool Seen = false;
};

// A main window on a temporary folder, with a notification area (a tray host
// on a private session bus), and lookups pointed at a loopback port where
// nothing listens (they fail fast) unless a test says otherwise.
class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the window with the current settings_.
  TForm1& Form();
  QString IniPath() const { return folder_.path() + QStringLiteral("/dns.ini"); }
  void WriteIni(const QByteArray& content) const;
  QByteArray ReadIni() const;
  WindowState StateNow() const;
  // An answer that first records what the window shows while it waits for
  // it. Nothing but painting runs on the UI thread meanwhile.
  Script SeenThenAnswer(WindowState& seen, const std::string& answer) const;

  QTemporaryDir folder_;
  // Where the lookups go unless a test says otherwise; held for the whole test.
  ClosedLoopbackPort closed_;
  TForm1Settings settings_;
  OpenRecorder recorder_;
  std::unique_ptr<TForm1> form_;
  // The notification area the window sees; tests stop and restart its host.
  std::unique_ptr<PrivateTray> tray_;
};

}  // namespace testsupport
