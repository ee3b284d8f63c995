// The history file: one line an entry with the local date and time, private
// modes, a move to ".1" at 1 MiB, and failures that change nothing.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/HistoryLog.h"
#include "support/QtPrinters.h"

namespace {

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

const QDateTime kWhen(QDate(2026, 12, 13), QTime(9, 5, 7));

class History : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  QString Folder() const { return dir_.path() + QStringLiteral("/state/Ardelio"); }
  QString Path() const { return Folder() + QStringLiteral("/history.log"); }
};

TEST_F(History, EntriesAreLinesInAPrivateFileInAPrivateFolder) {
  const platform::HistoryLog log(Path());
  ASSERT_TRUE(log.Append(QStringLiteral("IP adotado: 198.51.100.8"), kWhen));
  ASSERT_TRUE(log.Append(QStringLiteral("❌ Resposta inesperada: a\r\nb\n"), kWhen.addSecs(61)));
  EXPECT_EQ(Read(Path()),
            QByteArray("2026-12-13 09:05:07 IP adotado: 198.51.100.8\n"
                       "2026-12-13 09:06:08 \xE2\x9D\x8C Resposta inesperada: a\\r\\nb\\n\n"));
  EXPECT_EQ(ModeOf(Path()), 0600u);
  EXPECT_EQ(ModeOf(Folder()), 0700u);
  EXPECT_EQ(ModeOf(dir_.path() + QStringLiteral("/state")), 0700u);
}

TEST_F(History, AtOneMebibyteTheFileMovesAsideAndANewOneStarts) {
  ASSERT_TRUE(QDir().mkpath(Folder()));
  const platform::HistoryLog log(Path());
  const struct {
    const char* name;
    qsizetype size;
    bool moves;
  } cases[] = {{"one byte short", platform::HistoryLog::kRotateAtBytes - 1, false},
               {"full", platform::HistoryLog::kRotateAtBytes, true},
               {"past full", platform::HistoryLog::kRotateAtBytes + 10, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(Path() + QStringLiteral(".1"), "older\n");
    const QByteArray before(c.size, 'x');
    Write(Path(), before);
    ASSERT_TRUE(log.Append(QStringLiteral("IP enviado: 1"), kWhen));
    const QByteArray entry("2026-12-13 09:05:07 IP enviado: 1\n");
    if (c.moves) {
      EXPECT_EQ(Read(Path()), entry);
      EXPECT_EQ(Read(Path() + QStringLiteral(".1")), before);
    } else {
      EXPECT_EQ(Read(Path()), before + entry);
      EXPECT_EQ(Read(Path() + QStringLiteral(".1")), QByteArray("older\n"));
    }
  }
}

TEST_F(History, AFileThatCannotBeWrittenIsLeftAlone) {
  // The folder's place is taken by a file.
  Write(dir_.path() + QStringLiteral("/state"), "a file");
  EXPECT_FALSE(platform::HistoryLog(Path()).Append(QStringLiteral("IP enviado: 1"), kWhen));
  EXPECT_EQ(Read(dir_.path() + QStringLiteral("/state")), QByteArray("a file"));
}

}  // namespace
