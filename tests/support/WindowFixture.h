#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include "uMainDNS/uMainDNS.h"

namespace testsupport {

// Records what the program hands to the desktop to open, and what the file
// held at that moment.
struct OpenRecorder {
  QStringList opened;
  QList<QByteArray> contents;
};

// A main window on a temporary folder, with a tray, and lookups pointed at a
// loopback port where nothing listens (they fail fast) unless a test says
// otherwise.
class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the window with the current settings_.
  TForm1& Form();
  QString IniPath() const { return folder_.path() + QStringLiteral("/dns.ini"); }
  void WriteIni(const QByteArray& content) const;
  QByteArray ReadIni() const;

  QTemporaryDir folder_;
  TForm1Settings settings_;
  OpenRecorder recorder_;
  std::unique_ptr<TForm1> form_;
};

// A loopback URL where nothing listens.
QString RefusingUrl();

}  // namespace testsupport
