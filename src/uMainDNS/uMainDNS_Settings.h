#pragma once

#include <QString>

#include <chrono>

#include "platform/HttpUpdateClient.h"
#include "uGetIPThread/uGetIPThread.h"
#include "uMainDNS/uMainDNS_Strings.h"
#include "widgets/DesktopNotifier.h"
#include "widgets/NotificationArea.h"

// The IP-information service asked for the Internet provider's name.
inline constexpr const char* kIpInfoServiceUrl = "http://ip-api.com/json";

// Where the window finds its file and services; tests point these at
// temporary folders and loopback servers.
struct TForm1Settings {
  // Folder holding dns.ini, ending in a separator; empty: the executable's,
  // or the user's configuration folder when that one is closed to the user.
  QString ConfigFolder;
  TIpEchoService IpEcho;
  QString IpInfoUrl = QString::fromLatin1(kIpInfoServiceUrl);
  // How the update request is made (its bounds, and in tests a trusted test
  // authority); a new client is made from it for every request.
  platform::HttpUpdateClient UpdateClient;
  // Whether the desktop offers a notification area; without one the window
  // minimises normally instead of hiding, so it stays reachable. Null: the
  // desktop's own (session bus and X11 display), watched for the whole run.
  widgets::NotificationArea* NotificationArea = nullptr;
  // Folder of the history file, ending in a separator; empty: the user's
  // state folder.
  QString StateFolder;
  // Where failures and recoveries are told, when dns.ini asks for it. Null:
  // the desktop's notification service on the session bus.
  widgets::DesktopNotifier* Notifier = nullptr;
  // How long a minute of the repeat schedule lasts.
  std::chrono::milliseconds RepeatMinute = std::chrono::minutes(1);
};
