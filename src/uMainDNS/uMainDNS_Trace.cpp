// The route trace actions of the "Tracert 8.8.8.8" tile and "Cancelar".
#include "uMainDNS/uMainDNS.h"

#include <QPointer>

#include "TracertExecutor/TTracertExecutor.h"

void TForm1::Image2Click(QObject*) {
  // The trace may end after the window is gone; then its end changes nothing.
  const QPointer<TForm1> window(this);
  std::function<void()> onFinish = [window] {
    if (!window) return;
    window->Time_DNS->SetEnabled(true);
    window->BtnCancelar->hide();
  };
  MmLog->Clear();
  BtnCancelar->show();
  Time_DNS->SetEnabled(false);
  TTracertExecutor::RunAsync(QStringLiteral("8.8.8.8"), MmLog, std::move(onFinish));
}

// The cancelled trace switches the watch back on when its pending read returns.
void TForm1::BtnCancelarClick(QObject*) {
  TTracertExecutor::Cancel();
  BtnCancelar->hide();
}
