#include "platform/ChunkDecoder.h"

namespace platform {

// A byte-order mark is text like any other here: the output is not a file.
ChunkDecoder::ChunkDecoder()
    : QStringDecoder(QStringDecoder::System, QStringDecoder::Flag::ConvertInitialBom) {}

QString ChunkDecoder::Decode(QByteArrayView bytes) { return decode(bytes); }

QString ChunkDecoder::Finish() {
  // The decoder keeps the bytes of an unfinished character in its state.
  if (state.remainingChars == 0) return QString();
  resetState();
  return QString(QChar::ReplacementCharacter);
}

}  // namespace platform
