#include "TracertExecutor/TTracertThread.h"

#include <cstring>
#include <exception>

#include "platform/ChunkDecoder.h"
#include "platform/ProcessPipe.h"

std::shared_ptr<TTracertThread::TControl> TTracertThread::Create(const QString& Host,
                                                                 platform::LogTarget* Memo,
                                                                 std::function<void()> AOnFinish,
                                                                 const QStringList& ACommand) {
  auto* thread = new TTracertThread(Host, Memo, std::move(AOnFinish), ACommand);
  // Taken before the start: from then on the thread may free itself any time.
  std::shared_ptr<TControl> control = thread->FControl;
  thread->Start();
  return control;
}

TTracertThread::TTracertThread(const QString& Host, platform::LogTarget* Memo,
                               std::function<void()> AOnFinish, const QStringList& ACommand)
    : FHost(Host),
      FMemo(Memo),
      FControl(std::make_shared<TControl>()),
      FOnFinish(std::move(AOnFinish)),
      FCommand(ACommand) {}

void TTracertThread::Execute() {
  try {
    platform::ProcessPipe pipe;
    pipe.Start(FCommand.value(0), FCommand.mid(1) << FHost);
    if (ClearMemo()) {
      char Buffer[256];
      // One per trace: a character split between two reads is completed by the second.
      platform::ChunkDecoder Decoder;
      while (!FControl->Cancelled()) {
        const qint64 BytesRead = pipe.Read(Buffer, sizeof Buffer - 1);
        if (BytesRead <= 0) {
          // The output has ended: a character it left unfinished still shows.
          const QString Rest = Decoder.Finish();
          if (!Rest.isEmpty()) AddLine(Rest);
          break;
        }
        // The text ends at the first zero byte; a chunk that starts with one
        // adds an empty line. What follows the zero byte is dropped, so a
        // character that it cuts short is never completed.
        Buffer[BytesRead] = '\0';
        const auto TextLength = static_cast<qsizetype>(std::strlen(Buffer));
        QString Line = Decoder.Decode(QByteArrayView(Buffer, TextLength));
        if (TextLength < BytesRead) Line += Decoder.Finish();
        // A refused hand-off means the program is ending: stop relaying.
        if (!AddLine(Line)) break;
      }
    }
    pipe.Close();
  } catch (const std::exception& failure) {
    // A run that could not start says why, and still ends like any other, so
    // that whoever waits for its end is not left waiting.
    AddLine(QStringLiteral("Erro: ") + QString::fromUtf8(failure.what()));
  }
  FControl->FEnded = true;
  Synchronize([this] { DoFinish(); });
}

bool TTracertThread::AddLine(const QString& Line) {
  return Synchronize([this, &Line] {
    if (FMemo) FMemo->AddLine(Line);
  });
}

bool TTracertThread::ClearMemo() {
  return Synchronize([this] {
    if (FMemo) FMemo->Clear();
  });
}

void TTracertThread::DoFinish() {
  if (FOnFinish) FOnFinish();
}
