#pragma once

#include <QLabel>
#include <QMargins>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "platform/SwitchTimer.h"
#include "uMainDNS/UpdateFollowUp.h"
#include "uMainDNS/uMainDNS_Settings.h"
#include "widgets/CaptionLabel.h"
#include "widgets/LogMemo.h"
#include "widgets/NotificationArea.h"
#include "widgets/Panel.h"
#include "widgets/TrayIcon.h"
#include "widgets/WindowHints.h"

class QScreen;

// The main window: the address bar, the four tiles, the log and the tray icon,
// with the start-up tick and the IP watch behind them.
class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(TForm1Settings settings = TForm1Settings(), QWidget* parent = nullptr);
  ~TForm1() override;

  // Shows the window centred on its screen the first time, where it was later.
  void ShowCentred();

  // Widgets, in declaration order of the original form.
  platform::SwitchTimer* Time_DNS;
  widgets::LogMemo* MmLog;
  widgets::TrayIcon* TrayIcon1;
  QTimer* Timer1;
  widgets::Panel* Panel1;
  widgets::Panel* Panel2;
  widgets::Panel* Panel3;
  QLabel* ImgBtnMeuProvedor;
  widgets::CaptionLabel* Label1;
  widgets::Panel* PnlIP;
  widgets::Panel* Panel5;
  widgets::CaptionLabel* Label2;
  QLabel* ImgBtnEditDNS;
  widgets::Panel* Panel6;
  widgets::CaptionLabel* Label3;
  QLabel* Image1;
  widgets::Panel* BtnCancelar;
  widgets::Panel* Panel7;
  widgets::CaptionLabel* Label5;
  QLabel* Image2;
  QLabel* Lbl_Avisos;
  QLabel* Image3;
  widgets::CaptionLabel* Label6;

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
  const UpdateFollowUp& FollowUp() const { return *followUp_; }

  // Runs a handler as the message loop would: at once, or, while a request
  // holds the window, after it. A failure that escapes it goes to the error box.
  void RunHandler(std::function<void()> handler);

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
  void PlaceFrameCentred(const QRect& area, QMargins frame);
  void CentreOnceTheFrameIsTold(QScreen* screen);
  void HideToTray();
  bool TrayAvailable() const;
  void NotificationAreaChanged(bool available);
  void MinimiseForWantOfTray();
  bool MinimisedForWantOfTray() const;
  void UndoMaximise();
  void SendAndLog();

  TForm1Settings settings_;
  std::unique_ptr<widgets::NotificationArea> ownArea_;
  std::unique_ptr<widgets::DesktopNotifier> ownNotifier_;
  UpdateFollowUp* followUp_ = nullptr;
  widgets::WindowHints* hints_ = nullptr;
  bool shownOnce_ = false;
  // Minimised by the program because no notification area was there.
  bool minimisedForWantOfTray_ = false;
  // The start-up tick found no notification area to hide the window to.
  bool trayOwed_ = false;
  std::optional<QPoint> lastPos_;
};
