// Reads the "isp" member of any answer: it must give a text, nothing, or one
// of the reader's own failures, never crash or hang.
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "platform/Failure.h"
#include "platform/JsonIspReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString answer = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    const auto isp = platform::ReadIspMember(answer);
    // A value read from the answer is never longer than the answer.
    if (isp && isp->size() > answer.size()) std::abort();
  } catch (const platform::Failure&) {
  }
  return 0;
}
