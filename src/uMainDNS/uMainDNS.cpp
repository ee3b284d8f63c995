// The main window: layout, start-up tick, tray and width lock.
#include "uMainDNS/uMainDNS.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPointer>
#include <QResizeEvent>

#include "platform/AppPaths.h"
#include "platform/ResponsiveWait.h"
#include "uMainDNS/uMainDNS_Constants.h"
#include "uMainDNS/uMainDNS_Strings.h"
#include "widgets/ErrorBox.h"
#include "widgets/Fonts.h"

namespace {

// Colours of the window background, the two dark bars, the address bar, the tiles, their captions,
// the log and the notice texts.
const QColor kWindowColor(0xBE, 0xC2, 0xE4);
const QColor kBarColor(0x13, 0x15, 0x62);
const QColor kAddressBarColor(0x33, 0x3C, 0xAA);
const QColor kTileColor(0xCF, 0xCD, 0xF3);
const QColor kCaptionColor(0x0C, 0x0C, 0x14);
const QColor kLogColor(0xE3, 0xE3, 0xF4);
const QColor kNoticeColor(0x80, 0xFF, 0x80);

// The top bar holds the 26-pixel address bar and the tiles at y 32, 70 high (ending at 102); the
// log starts 3 pixels below the bar, at y 124.
constexpr int kTopBarHeight = 121;
constexpr int kBottomBarHeight = 41;
constexpr int kLogMargin = 3;

// Only WindowText changes, on a copy of the palette, so every other role keeps what the widget
// inherited.
void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::WindowText, color);
  widget->setPalette(pal);
}

// A 32 by 32 picture whose hand cursor marks it as part of a clickable tile or button.
QLabel* MakePicture(QWidget* parent, const char* resource, int left, int top) {
  auto* picture = new QLabel(parent);
  picture->setPixmap(QPixmap(QString::fromLatin1(resource)));
  picture->setGeometry(left, top, 32, 32);
  picture->setCursor(Qt::PointingHandCursor);
  return picture;
}

QLabel* MakeCaption(QWidget* parent, const QString& text, const QRect& geometry, bool bold,
                    const QColor& color) {
  auto* label = new QLabel(text, parent);
  label->setFont(widgets::UiFont(11, bold));
  label->setGeometry(geometry);
  SetTextColor(label, color);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

// Positions inside one tile: the picture sits at y 9 and the caption box at y 40, 26 high.
struct TileLook {
  int Left;
  const char* Picture;
  int PictureLeft;
  const char* Caption;
  int CaptionLeft;
  int CaptionWidth;
};

widgets::CaptionLabel* MakeCaptionLabel(QWidget* parent, const QString& text, const QRect& box,
                                        bool bold, const QColor& color) {
  auto* caption = new widgets::CaptionLabel(text, widgets::UiFont(11, bold), color, box, parent);
  caption->setCursor(Qt::PointingHandCursor);
  return caption;
}

// The picture and caption created inside the tile are handed back through the references, so the
// form keeps its own pointers to them; tiles at left 17, 96, 175 and 254 stand 79 pixels apart,
// each 73 wide.
widgets::Panel* MakeTile(QWidget* parent, const TileLook& look, QLabel*& picture,
                         widgets::CaptionLabel*& caption) {
  auto* tile = new widgets::Panel(parent);
  tile->setGeometry(look.Left, 32, 73, 70);
  tile->SetColor(kTileColor);
  tile->setCursor(Qt::PointingHandCursor);
  picture = MakePicture(tile, look.Picture, look.PictureLeft, 9);
  caption =
      MakeCaptionLabel(tile, QString::fromUtf8(look.Caption),
                       QRect(look.CaptionLeft, 40, look.CaptionWidth, 26), true, kCaptionColor);
  return tile;
}

}  // namespace

// Empty settings are filled first: the notifier and state folder must be known before the
// follow-up is built, and the widgets and follow-up must exist before the actions are bound; the
// start-up tick comes last.
TForm1::TForm1(TForm1Settings settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      settings_(std::move(settings)) {
  if (settings_.ConfigFolder.isEmpty()) settings_.ConfigFolder = platform::ConfigFolder();
  if (!settings_.NotificationArea) {
    // A notification area or notifier made here is owned by the window; one given in the settings
    // is only borrowed.
    ownArea_ = std::make_unique<widgets::NotificationArea>();
    settings_.NotificationArea = ownArea_.get();
  }
  if (!settings_.Notifier) {
    ownNotifier_ = std::make_unique<widgets::DesktopNotifier>();
    settings_.Notifier = ownNotifier_.get();
  }
  if (settings_.StateFolder.isEmpty()) settings_.StateFolder = platform::UserStateFolder();
  followUp_ =
      new UpdateFollowUp(settings_.Notifier, settings_.StateFolder + QStringLiteral("history.log"),
                         settings_.RepeatMinute, this);
  BuildLayout();
  BindActions();
  BindDesktop();
  Timer1->start();
}

TForm1::~TForm1() = default;

void TForm1::BuildLayout() {
  setWindowTitle(QStringLiteral("Ardelio 1.0"));
  setWindowIcon(QIcon(QStringLiteral(":/images/ardelio.png")));
  setFont(widgets::UiFont(11));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kWindowColor);
  setPalette(pal);
  setAutoFillBackground(true);

  Time_DNS = new platform::SwitchTimer(10000, this);
  MmLog = new widgets::LogMemo(this);
  QPalette logPal = MmLog->palette();
  logPal.setColor(QPalette::Base, kLogColor);
  MmLog->setPalette(logPal);
  TrayIcon1 = new widgets::TrayIcon(QIcon(QStringLiteral(":/images/tray.png")),
                                    settings_.NotificationArea, this);
  TrayIcon1->SetHint(QStringLiteral("Ardelio"));
  // One second after construction; the handler stops the timer, so it fires once.
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);

  Panel1 = new widgets::Panel(this);
  Panel1->SetColor(kBarColor);
  Panel2 = new widgets::Panel(this);
  Panel2->SetColor(kBarColor);

  PnlIP = new widgets::Panel(Panel1);
  PnlIP->SetColor(kAddressBarColor);
  PnlIP->setFont(widgets::UiFont(16));
  SetTextColor(PnlIP, Qt::white);

  Panel3 = MakeTile(Panel1, {17, ":/images/meu_provedor.png", 22, "Meu Provedor", 14, 48},
                    ImgBtnMeuProvedor, Label1);
  Panel5 = MakeTile(Panel1, {96, ":/images/editar_dns.png", 20, "Editar DNS", 19, 33},
                    ImgBtnEditDNS, Label2);
  Panel6 =
      MakeTile(Panel1, {175, ":/images/enviar_ip.png", 22, "Enviar IP", 19, 35}, Image1, Label3);
  Panel7 = MakeTile(Panel1, {254, ":/images/tracert.png", 22, "Tracert 8.8.8.8", 21, 34}, Image2,
                    Label5);

  // Not clickable, so the hand cursor MakeCaption sets is undone.
  Lbl_Avisos =
      MakeCaption(Panel2, QStringLiteral("Lbl_Avisos"), QRect(21, 16, 55, 13), true, kNoticeColor);
  Lbl_Avisos->setCursor(Qt::ArrowCursor);
  Lbl_Avisos->hide();

  BtnCancelar = new widgets::Panel(Panel2);
  // Overwritten by resizeEvent, which keeps the button 14 pixels from the right edge.
  BtnCancelar->setGeometry(251, 5, 99, 31);
  BtnCancelar->setCursor(Qt::PointingHandCursor);
  Image3 = MakePicture(BtnCancelar, ":/images/cancelar.png", 11, -1);
  Label6 = MakeCaptionLabel(BtnCancelar, QStringLiteral("Cancelar"), QRect(49, 8, 44, 13), false,
                            kNoticeColor);
  BtnCancelar->hide();

  // FormCanResize sets the width to LARGURA_FIXA: 380 - (380 - 364) leaves 364, the client width;
  // the height and the allowed flag are not used.
  resize(LARGURA_CLIENTE, ALTURA_CLIENTE);
  int width = LARGURA_FIXA;
  int height = ALTURA_CLIENTE;
  bool allowed = false;
  FormCanResize(this, width, height, allowed);
  setFixedWidth(width - (LARGURA_FIXA - LARGURA_CLIENTE));
  // A height of its own above zero, as sway asks of a Wayland window that it
  // floats (fixed in one direction, both minimums set); every frame is taller.
  setMinimumHeight(1);
}

void TForm1::BindActions() {
  // Each click reaches its handler through RunHandler, with the clicked panel passed as the
  // sender.
  const auto bind = [this](widgets::Panel* target, void (TForm1::*action)(QObject*)) {
    connect(target, &widgets::Panel::Clicked, this, [this, action, target] {
      RunHandler([this, action, target] { (this->*action)(target); });
    });
  };
  bind(Panel3, &TForm1::BtnMeuProvedorClick);
  bind(Panel5, &TForm1::BitBtn1Click);
  bind(Panel6, &TForm1::BtnEnviarDnsClick);
  bind(Panel7, &TForm1::Image2Click);
  bind(BtnCancelar, &TForm1::BtnCancelarClick);
  connect(TrayIcon1, &widgets::TrayIcon::LeftClicked, this,
          [this] { RunHandler([this] { TrayIcon1Click(TrayIcon1); }); });
  // Timer ticks and repeat requests wait behind a running request as clicks do.
  connect(Timer1, &QTimer::timeout, this, [this] { RunHandler([this] { Timer1Timer(Timer1); }); });
  connect(Time_DNS, &platform::SwitchTimer::Tick, this,
          [this] { RunHandler([this] { Time_DNSTimer(Time_DNS); }); });
  connect(followUp_, &UpdateFollowUp::RepeatDue, this,
          [this] { RunHandler([this] { SendAndLog(); }); });
}

// While a request holds the UI thread, only painting and the window manager
// are served; handlers wait their turn, as they would behind a busy thread.
void TForm1::RunHandler(std::function<void()> handler) {
  // The window may be gone before the handler runs: QPointer turns null then and the handler is
  // dropped.
  platform::RunWhenFree([window = QPointer<TForm1>(this), handler = std::move(handler)] {
    if (window) widgets::RunGuarded(handler, window);
  });
}

// ConfigFolder ends in a separator, so the name is appended directly.
QString TForm1::IniPath() const { return settings_.ConfigFolder + QStringLiteral("dns.ini"); }

void TForm1::Timer1Timer(QObject*) {
  Timer1->stop();
  // The address is read into IPReal before the tray hint shows it.
  TGetIPThread::Create(PnlIP, &IPReal, settings_.IpEcho);
  TrayIcon1->SetHint(QStringLiteral("Ardelio - ") + IPReal);
  GerenciarDNS();
  if (!Endereco_DNS.isEmpty() && Endereco_DNS != QLatin1String("http://"))
    Time_DNS->SetEnabled(true);
  HideToTray();
}

// With w 364 and h 316 the log sits at (3, 124), 358 by 148; std::max keeps its height at zero for
// heights below 168.
void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = width();
  const int h = height();
  Panel1->setGeometry(0, 0, w, kTopBarHeight);
  PnlIP->setGeometry(0, 0, w, 26);
  Panel2->setGeometry(0, h - kBottomBarHeight, w, kBottomBarHeight);
  BtnCancelar->setGeometry(w - 14 - 99, 5, 99, 31);
  MmLog->setGeometry(kLogMargin, kTopBarHeight + kLogMargin, w - 2 * kLogMargin,
                     std::max(0, h - kTopBarHeight - kBottomBarHeight - 2 * kLogMargin));
}

void TForm1::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // The icon goes first; Closed is connected, queued, to the application's quit.
  TrayIcon1->SetVisible(false);
  emit Closed();
}
