// The route trace actions of the "Tracert 8.8.8.8" tile and "Cancelar".
#include "uMainDNS/uMainDNS.h"

void TForm1::Image2Click(QObject*) {}

void TForm1::BtnCancelarClick(QObject*) { BtnCancelar->hide(); }
