// The two ways a lookup takes the address out of an echo page.
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "uGetIPThread/uGetIPThread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString page = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

  const QString digits = TGetIPThread::DigitsAndDots(page);
  if (digits.size() > page.size()) std::abort();
  for (QChar c : digits)
    if (c != u'.' && !c.isDigit()) std::abort();

  const QString text = TGetIPThread::TextAfterColonBeforeBody(page);
  if (text != QLatin1String("0.0.0.0") && !page.contains(text)) std::abort();
  return 0;
}
