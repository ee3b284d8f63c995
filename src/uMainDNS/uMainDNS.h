#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "platform/CaptionLabel.h"
#include "platform/HttpUpdateClient.h"
#include "platform/LogMemo.h"
#include "platform/NotificationArea.h"
#include "platform/Panel.h"
#include "platform/SwitchTimer.h"
#include "platform/TrayIcon.h"
#include "platform/WindowHints.h"
#include "uGetIPThread/uGetIPThread.h"

// Fixed outer width of the window, in pixels.
inline constexpr int LARGURA_FIXA = 380;
// The frame that outer width assumes around the 364-pixel client area. Window
// managers draw frames of their own, so the client width is what is held.
inline constexpr int LARGURA_CLIENTE = 364;
inline constexpr int ALTURA_CLIENTE = 316;

// The IP-information service asked for the Internet provider's name.
inline constexpr const char* kIpInfoServiceUrl = "http://ip-api.com/json";

// The system command of a minimise request (title-bar button or system menu).
inline constexpr unsigned SC_MINIMIZE = 0xF020;

// Program-wide strings, touched on the UI thread only.
extern QString Endereco_DNS;  // the update URL loaded at start-up
extern QString IPReal;        // the last adopted public address
extern QString IP;            // the outcome of the latest periodic lookup
void ClearProgramStrings();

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
  platform::NotificationArea* NotificationArea = nullptr;
};

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(TForm1Settings settings = TForm1Settings(), QWidget* parent = nullptr);
  ~TForm1() override;

  // Shows the window centred on its screen the first time, where it was later.
  void ShowCentred();

  // Widgets, in declaration order of the original form.
  platform::SwitchTimer* Time_DNS;
  platform::LogMemo* MmLog;
  platform::TrayIcon* TrayIcon1;
  QTimer* Timer1;
  platform::Panel* Panel1;
  platform::Panel* Panel2;
  platform::Panel* Panel3;
  QLabel* ImgBtnMeuProvedor;
  platform::CaptionLabel* Label1;
  platform::Panel* PnlIP;
  platform::Panel* Panel5;
  platform::CaptionLabel* Label2;
  QLabel* ImgBtnEditDNS;
  platform::Panel* Panel6;
  platform::CaptionLabel* Label3;
  QLabel* Image1;
  platform::Panel* BtnCancelar;
  platform::Panel* Panel7;
  platform::CaptionLabel* Label5;
  QLabel* Image2;
  QLabel* Lbl_Avisos;
  QLabel* Image3;
  platform::CaptionLabel* Label6;

  // Event handlers; the sender is ignored.
  void BtnEnviarDnsClick(QObject* Sender);
  void Time_DNSTimer(QObject* Sender);
  void BtnCancelarClick(QObject* Sender);
  void BtnMeuProvedorClick(QObject* Sender);
  void FormCanResize(QObject* Sender, int& NewWidth, int& NewHeight, bool& Resize);
  void TrayIcon1Click(QObject* Sender);
  void BitBtn1Click(QObject* Sender);
  void Timer1Timer(QObject* Sender);
  void Image2Click(QObject* Sender);
  // Returns whether the command was handled here (the platform then skips it).
  bool WMSystemCommand(unsigned WParam);

  // Working operations.
  QString Atualizar_IP(const QString& Endereco);
  QString ObterProvedorInternet();
  void GerenciarDNS();

  QString IniPath() const;
  const TForm1Settings& Settings() const { return settings_; }

 signals:
  // The window was closed by the user: the program ends.
  void Closed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildLayout();
  void BindActions();
  void BindDesktop();
  void HideToTray();
  bool TrayAvailable() const;
  void NotificationAreaChanged(bool available);
  void MinimiseForWantOfTray();
  bool MinimisedForWantOfTray() const;
  void UndoMaximise();

  TForm1Settings settings_;
  std::unique_ptr<platform::NotificationArea> ownArea_;
  platform::WindowHints* hints_ = nullptr;
  bool shownOnce_ = false;
  // Minimised by the program because no notification area was there.
  bool minimisedForWantOfTray_ = false;
  std::optional<QPoint> lastPos_;
};

// Shows the main window and runs the message loop until it is closed; then no
// worker delivers anything more. `onShown` runs once the window is shown.
int RunMainWindow(TForm1Settings settings = TForm1Settings(),
                  const std::function<void(TForm1&)>& onShown = {});

// RunMainWindow() unless the program already runs for this user on this
// display: that instance is then brought forward and this start ends at once.
int RunMainWindowOnce(TForm1Settings settings = TForm1Settings(),
                      const std::function<void(TForm1&)>& onShown = {});

// Ends the program with `rc`; with workers still alive the process ends at
// once, without exit handlers.
int EndProgram(int rc);
