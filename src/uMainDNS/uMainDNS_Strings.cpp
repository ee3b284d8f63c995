/*
 * Program-wide strings shared by the window's files, and emptied at shutdown.
 */
#include "uMainDNS/uMainDNS_Strings.h"

QString Endereco_DNS;
QString IPReal;
QString IP;

void ClearProgramStrings() {
  Endereco_DNS.clear();
  IP.clear();
  IPReal.clear();
}
