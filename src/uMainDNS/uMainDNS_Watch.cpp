// The 10-second IP watch and the update request.
#include "uMainDNS/uMainDNS.h"

void TForm1::Time_DNSTimer(QObject*) {
  TGetIPThread::Create(PnlIP, &IP, settings_.IpEcho);
  if (IP.isEmpty() || IP == IPReal) return;
  IPReal = IP;
  TrayIcon1->SetHint(QStringLiteral("Ardelio - ") + IPReal);
  MmLog->Clear();
  PnlIP->SetCaption(IPReal);
  const QString line = Atualizar_IP(Endereco_DNS);
  MmLog->AddLine(line);
}

void TForm1::BtnEnviarDnsClick(QObject*) {
  MmLog->Clear();
  const QString line = Atualizar_IP(Endereco_DNS);
  MmLog->AddLine(line);
}

QString TForm1::Atualizar_IP(const QString&) {
  Time_DNS->SetEnabled(false);
  Time_DNS->SetEnabled(true);
  return QString();
}
