#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace platform {

// Turns output that arrives in pieces into text in the locale's charset. A
// character whose bytes are split across two pieces is held back at the end
// of the first and completed by the second, so it never shows as two
// replacement characters. Bytes not valid in the charset show as U+FFFD.
class ChunkDecoder : private QStringDecoder {
 public:
  ChunkDecoder();

  // The text of `bytes`, which continue the bytes given before, without the
  // start of a character that they leave unfinished.
  QString Decode(QByteArrayView bytes);

  // Ends the output here: a character left unfinished will never be
  // completed and gives one U+FFFD; nothing held back gives the empty text.
  QString Finish();
};

}  // namespace platform
