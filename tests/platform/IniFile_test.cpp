#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/IniFile.h"

using platform::IniFile;
using namespace Qt::StringLiterals;

namespace {

const QString kSection = QStringLiteral("Config");
const QString kEntry = QStringLiteral("Endereco");
const QString kDefault = QStringLiteral("<default>");
constexpr uid_t kNobody = 65534;

// `text` as a UTF-16 file with its byte-order mark.
QByteArray Utf16(QStringView text, bool littleEndian) {
  QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
  for (const QChar c : text) {
    const char low = char(c.unicode() & 0xFF);
    const char high = char(c.unicode() >> 8);
    bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
  }
  return bytes;
}

QByteArray Utf8(const char* text) { return QByteArray(text); }

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class IniFileTest : public ::testing::Test {
 protected:
  QString PathOf(const QString& name) const { return dir_.filePath(name); }
  QString IniPath() const { return PathOf(QStringLiteral("dns.ini")); }

  QTemporaryDir dir_;
};

struct ReadCase {
  const char* name;
  std::optional<QByteArray> file;  // nullopt: no file at all
  QString expected;
};

TEST_F(IniFileTest, ReadsByTheClassicProfileRules) {
  const QString longValue(3000, u'x');
  const ReadCase cases[] = {
      {"plain", Utf8("[Config]\nEndereco=http://a\n"), "http://a"},
      {"names in any case", Utf8("[cOnFiG]\nENDERECO=http://a\n"), "http://a"},
      {"blanks around name and value", Utf8("  [Config]  \n \t Endereco \t=  \t http://a b \t \n"),
       "http://a b"},
      {"double quotes", Utf8("[Config]\nEndereco=\"  http://a  \"\n"), "  http://a  "},
      {"single quotes", Utf8("[Config]\nEndereco='http://a'\n"), "http://a"},
      {"quotes inside blanks", Utf8("[Config]\nEndereco=  \"http://a\"  \n"), "http://a"},
      {"one pair only", Utf8("[Config]\nEndereco=\"\"http://a\"\"\n"), "\"http://a\""},
      {"mismatched quotes kept", Utf8("[Config]\nEndereco=\"http://a'\n"), "\"http://a'"},
      {"opening quote only kept", Utf8("[Config]\nEndereco=\"http://a\n"), "\"http://a"},
      {"a lone quote kept", Utf8("[Config]\nEndereco=\"\n"), "\""},
      {"empty quotes", Utf8("[Config]\nEndereco=\"\"\n"), ""},
      {"inner quotes kept", Utf8("[Config]\nEndereco=a\"b\"c\n"), "a\"b\"c"},
      {"empty value is not missing", Utf8("[Config]\nEndereco=\n"), ""},
      {"value with = in it", Utf8("[Config]\nEndereco=http://h/?a=1&b=2\n"), "http://h/?a=1&b=2"},
      {"3000 characters cut to 2047", Utf8("[Config]\nEndereco=") + longValue.toLatin1(),
       longValue.left(2047)},
      {"2047 characters kept whole", Utf8("[Config]\nEndereco=") + longValue.left(2047).toLatin1(),
       longValue.left(2047)},
      {"cut after the quotes go", Utf8("[Config]\nEndereco=\"") + longValue.toLatin1() + "\"",
       longValue.left(2047)},
      {"missing file", std::nullopt, kDefault},
      {"empty file", Utf8(""), kDefault},
      {"missing section", Utf8("[Other]\nEndereco=http://a\n"), kDefault},
      {"missing entry", Utf8("[Config]\nOther=http://a\n"), kDefault},
      {"entry of the next section", Utf8("[Config]\nA=1\n[Other]\nEndereco=http://a\n"), kDefault},
      {"entry before any section", Utf8("Endereco=http://a\n[Config]\nA=1\n"), kDefault},
      {"commented-out entry",
       Utf8("[Config]\n;Endereco=http://old\n; Endereco=x\nEndereco=http://a\n"), "http://a"},
      {"comment only", Utf8("[Config]\n;Endereco=http://old\n"), kDefault},
      {"line without =", Utf8("[Config]\nEndereco\n"), kDefault},
      {"section name is not a prefix", Utf8("[Config2]\nEndereco=http://a\n"), kDefault},
      {"entry name is not a prefix", Utf8("[Config]\nEnderecos=http://a\n"), kDefault},
      {"duplicate entries: first wins", Utf8("[Config]\nEndereco=first\nendereco=second\n"),
       "first"},
      {"duplicate sections: first wins",
       Utf8("[Config]\nEndereco=first\n[CONFIG]\nEndereco=second\n"), "first"},
      {"duplicate sections: only the first is searched",
       Utf8("[Config]\nA=1\n[Config]\nEndereco=second\n"), kDefault},
      {"CRLF file", Utf8("[Config]\r\nEndereco = http://a \r\nNext=1\r\n"), "http://a"},
      {"no final line break", Utf8("[Config]\nEndereco=http://a"), "http://a"},
      {"UTF-8 without mark", Utf8("[Config]\nEndereco=http://a\xC3\xA7\xC3\xA3o\n"),
       u"http://ação"_s},
      {"UTF-8 with mark", Utf8("\xEF\xBB\xBF[Config]\nEndereco=http://\xC3\xA9\n"), u"http://é"_s},
      // Only the file's first bytes can be its mark; elsewhere U+FEFF is text.
      {"U+FEFF leading a value", Utf8("[Config]\nEndereco=\xEF\xBB\xBFx\n"), u"\uFEFFx"_s},
      {"U+FEFF leading a value after the mark",
       Utf8("\xEF\xBB\xBF[Config]\nEndereco=\xEF\xBB\xBFx\n"), u"\uFEFFx"_s},
      {"U+FEFF leading a section name",
       Utf8("[\xEF\xBB\xBF"
            "Config]\nEndereco=x\n"),
       kDefault},
      {"UTF-16 LE", Utf16(u"[Config]\r\nEndereco=\"http://ação\"\r\n", true), u"http://ação"_s},
      {"UTF-16 BE", Utf16(u"[config]\r\nendereco=http://ação\r\n", false), u"http://ação"_s},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(IniPath());
    if (c.file) WriteFile(IniPath(), *c.file);
    EXPECT_EQ(IniFile(IniPath()).ReadString(kSection, kEntry, kDefault), c.expected);
  }
}

TEST_F(IniFileTest, CutNeverLeavesHalfACharacter) {
  // 2046 letters and then a character outside the BMP, which takes two code units.
  WriteFile(IniPath(), "[Config]\nEndereco=" + QByteArray(2046, 'x') + "\xF0\x9F\x98\x80tail\n");
  EXPECT_EQ(IniFile(IniPath()).ReadString(kSection, kEntry, kDefault), QString(2046, u'x'));
}

struct WriteCase {
  const char* name;
  std::optional<QByteArray> before;  // nullopt: no file yet
  QString value;
  QByteArray after;
};

TEST_F(IniFileTest, WritesOneValueAndKeepsEveryOtherByte) {
  const WriteCase cases[] = {
      {"replace keeps every other byte",
       Utf8("; comment\r\nTop=0\r\n[Other]\r\nEndereco=other\r\n\r\n[CONFIG]\r\nFirst = 1\r\n"
            "endereco =  \"old value\"  \r\nLast=2\r\n[Config]\r\nEndereco=dup\r\n"),
       "http://new",
       Utf8("; comment\r\nTop=0\r\n[Other]\r\nEndereco=other\r\n\r\n[CONFIG]\r\nFirst = 1\r\n"
            "endereco =  http://new  \r\nLast=2\r\n[Config]\r\nEndereco=dup\r\n")},
      {"replace an empty value", Utf8("[Config]\nEndereco=\nB=2\n"), "http://new",
       Utf8("[Config]\nEndereco=http://new\nB=2\n")},
      {"replace with an empty value", Utf8("[Config]\nEndereco=http://old\n"), "",
       Utf8("[Config]\nEndereco=\n")},
      {"bytes invalid in the charset stay",
       Utf8("[Other]\nX=\xFF\x80\xC3\n[Config]\nEndereco=old\n"), "http://new",
       Utf8("[Other]\nX=\xFF\x80\xC3\n[Config]\nEndereco=http://new\n")},
      {"entry added at the end of its section", Utf8("[Config]\nA=1\n;note\n\n[Other]\nB=2\n"),
       "http://new", Utf8("[Config]\nA=1\n;note\nEndereco=http://new\n\n[Other]\nB=2\n")},
      {"entry added in the file's line ending", Utf8("[Config]\r\nA=1\r\n[Other]\r\n"),
       "http://new", Utf8("[Config]\r\nA=1\r\nEndereco=http://new\r\n[Other]\r\n")},
      {"entry added after a last line without break", Utf8("[Config]\nA=1"), "http://new",
       Utf8("[Config]\nA=1\nEndereco=http://new\n")},
      {"entry added under a bare header", Utf8("[Config]"), "http://new",
       Utf8("[Config]\nEndereco=http://new\n")},
      {"entry added to the first of duplicate sections", Utf8("[Config]\nA=1\n[Config]\nB=2\n"),
       "http://new", Utf8("[Config]\nA=1\nEndereco=http://new\n[Config]\nB=2\n")},
      {"section added at the end", Utf8("; top\r\n[Other]\r\nB=2\r\n"), "http://new",
       Utf8("; top\r\n[Other]\r\nB=2\r\n[Config]\r\nEndereco=http://new\r\n")},
      {"section added after a last line without break", Utf8("[Other]\nB=2"), "http://new",
       Utf8("[Other]\nB=2\n[Config]\nEndereco=http://new\n")},
      {"new file", std::nullopt, "http://", Utf8("[Config]\nEndereco=http://\n")},
      {"empty file", Utf8(""), "http://", Utf8("[Config]\nEndereco=http://\n")},
      {"new file in UTF-8", std::nullopt, u"http://ação"_s,
       Utf8("[Config]\nEndereco=http://a\xC3\xA7\xC3\xA3o\n")},
      {"UTF-8 mark kept", Utf8("\xEF\xBB\xBF[Config]\nEndereco=old\n"), u"http://ação"_s,
       Utf8("\xEF\xBB\xBF[Config]\nEndereco=http://a\xC3\xA7\xC3\xA3o\n")},
      {"UTF-16 LE stays UTF-16 LE", Utf16(u"[Config]\r\nEndereco=old\r\n", true), u"http://ação"_s,
       Utf16(u"[Config]\r\nEndereco=http://ação\r\n", true)},
      {"UTF-16 LE section added", Utf16(u"[Other]\r\nB=é\r\n", true), "http://new",
       Utf16(u"[Other]\r\nB=é\r\n[Config]\r\nEndereco=http://new\r\n", true)},
      {"UTF-16 BE stays UTF-16 BE", Utf16(u"[Config]\nEndereco=old\n", false), u"http://ação"_s,
       Utf16(u"[Config]\nEndereco=http://ação\n", false)},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(IniPath());
    if (c.before) WriteFile(IniPath(), *c.before);
    IniFile ini(IniPath());
    ini.WriteString(kSection, kEntry, c.value);
    EXPECT_EQ(ReadFile(IniPath()), c.after);
    EXPECT_EQ(ini.ReadString(kSection, kEntry, kDefault), c.value);
    if (!c.before) EXPECT_EQ(ModeOf(IniPath()), 0600u) << "a new file may hold credentials";
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("dns.ini")})
        << "no temporary file may be left behind";
  }
}

TEST_F(IniFileTest, ReplacingAFileKeepsItsPermissionBits) {
  for (const mode_t mode : {0640u, 0604u, 0660u, 0644u}) {
    SCOPED_TRACE(mode);
    WriteFile(IniPath(), "[Config]\nEndereco=old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(IniPath()).constData(), mode), 0);
    IniFile(IniPath()).WriteString(kSection, kEntry, QStringLiteral("http://new"));
    EXPECT_EQ(ModeOf(IniPath()), mode);
  }
}

TEST_F(IniFileTest, WritingThroughASymbolicLinkChangesItsTarget) {
  const QString target = PathOf(QStringLiteral("real.ini"));
  WriteFile(target, "[Config]\nEndereco=old\n");
  ASSERT_TRUE(QFile::link(target, IniPath()));
  IniFile(IniPath()).WriteString(kSection, kEntry, QStringLiteral("http://new"));
  EXPECT_TRUE(QFileInfo(IniPath()).isSymLink());
  EXPECT_EQ(ReadFile(target), "[Config]\nEndereco=http://new\n");
}

// Paths where the system refuses the write even to root.
TEST_F(IniFileTest, RefusedWritesFailWithThePathAndChangeNothing) {
  WriteFile(PathOf(QStringLiteral("plain")), "not a folder");
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.ini")));
  WriteFile(PathOf(QStringLiteral("readonly.ini")), "[Config]\nEndereco=old\n");
  ASSERT_EQ(::chmod(QFile::encodeName(PathOf(QStringLiteral("readonly.ini"))).constData(), 0444),
            0);

  const struct {
    const char* name;
    QString path;
  } cases[] = {
      {"a folder named like the file", PathOf(QStringLiteral("folder.ini"))},
      {"a folder that is a regular file", PathOf(QStringLiteral("plain/dns.ini"))},
      {"a folder that does not exist", PathOf(QStringLiteral("missing/dns.ini"))},
      {"a read-only file, also for root", PathOf(QStringLiteral("readonly.ini"))},
  };
  const QStringList before =
      QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IniFile ini(c.path);
    try {
      ini.WriteString(kSection, kEntry, QStringLiteral("http://new"));
      ADD_FAILURE() << "the write did not fail";
    } catch (const platform::Failure& failure) {
      EXPECT_EQ(failure.Message(), QStringLiteral("Unable to write to ") + c.path);
    }
  }
  EXPECT_EQ(IniFile(PathOf(QStringLiteral("folder.ini"))).ReadString(kSection, kEntry, kDefault),
            kDefault);
  EXPECT_TRUE(QFileInfo(PathOf(QStringLiteral("folder.ini"))).isDir());
  EXPECT_EQ(ReadFile(PathOf(QStringLiteral("readonly.ini"))), "[Config]\nEndereco=old\n");
  EXPECT_EQ(ReadFile(PathOf(QStringLiteral("plain"))), "not a folder");
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            before);
}

// Folder and file permissions stop only an unprivileged user, so these writes
// run in a helper process that drops to the user nobody when the tests run as
// root.
class IniFileAsOtherUser : public IniFileTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    locked_ = PathOf(QStringLiteral("locked"));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("locked")));
  }

  void Lock() { ASSERT_EQ(::chmod(QFile::encodeName(locked_).constData(), 0555), 0); }

  // The helper's exit code and output.
  std::pair<int, QString> WriteAsNobody(const QString& path, const QString& value) {
    return RunHelper({path, value});
  }
  std::pair<int, QString> ReadAsNobody(const QString& path) { return RunHelper({path}); }

  static std::pair<int, QString> RunHelper(const QStringList& args) {
    QProcess helper;
    if (::geteuid() == 0) {
      helper.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
          ::_exit(99);
      });
    }
    helper.start(QStringLiteral(ARDELIO_TEST_BIN_DIR "/IniFile_helper"), args);
    EXPECT_TRUE(helper.waitForFinished(60000));
    return {helper.exitCode(), QString::fromUtf8(helper.readAllStandardOutput())};
  }

  QString locked_;
};

TEST_F(IniFileAsOtherUser, ANewFileInAFolderClosedToWritingFails) {
  Lock();
  const QString path = locked_ + QStringLiteral("/dns.ini");
  EXPECT_EQ(WriteAsNobody(path, QStringLiteral("http://")),
            std::make_pair(1, QStringLiteral("Unable to write to ") + path));
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(IniFileAsOtherUser, AFileThatIsNotTheUsersToWriteFails) {
  const QString path = locked_ + QStringLiteral("/dns.ini");
  WriteFile(path, "[Config]\nEndereco=old\n");
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(locked_).constData(), 0777), 0);
  EXPECT_EQ(WriteAsNobody(path, QStringLiteral("http://new")),
            std::make_pair(1, QStringLiteral("Unable to write to ") + path));
  EXPECT_EQ(ReadFile(path), "[Config]\nEndereco=old\n");
}

TEST_F(IniFileAsOtherUser, AFileOfTheUsersInAFolderClosedToWritingIsWrittenInPlace) {
  const QString path = locked_ + QStringLiteral("/dns.ini");
  WriteFile(path, "[Config]\r\nEndereco=old\r\n");
  if (::geteuid() == 0)
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  Lock();
  EXPECT_EQ(WriteAsNobody(path, QStringLiteral("http://new")), std::make_pair(0, QString()));
  EXPECT_EQ(ReadFile(path), "[Config]\r\nEndereco=http://new\r\n");
  EXPECT_EQ(ModeOf(path), 0640u);
}

// A dns.ini that another user planted, open to all, must neither hand its
// settings to the user nor make the user's password readable to its owner.
TEST_F(IniFileAsOtherUser, AnotherUsersFileIsNeverReadAndLendsNoBitsToItsReplacement) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
  const QString path = locked_ + QStringLiteral("/dns.ini");
  WriteFile(path, "[Other]\nKept=1\n[Config]\nEndereco=https://planted.example.invalid/\n");
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(locked_).constData(), 0777), 0);

  EXPECT_EQ(ReadAsNobody(path), std::make_pair(0, QStringLiteral("<default>")));
  EXPECT_EQ(WriteAsNobody(path, QStringLiteral("https://u:secret@dyn.example.invalid/")),
            std::make_pair(0, QString()));
  EXPECT_EQ(ReadFile(path), "[Config]\nEndereco=https://u:secret@dyn.example.invalid/\n");
  EXPECT_EQ(ModeOf(path), 0600u);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody) << "the new file is the user's";
  EXPECT_EQ(ReadAsNobody(path),
            std::make_pair(0, QStringLiteral("https://u:secret@dyn.example.invalid/")));
}

TEST_F(IniFileAsOtherUser, AnotherUsersFileInAFolderClosedToWritingIsNotWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
  const QString path = locked_ + QStringLiteral("/dns.ini");
  WriteFile(path, "[Config]\nEndereco=old\n");
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
  Lock();
  EXPECT_EQ(WriteAsNobody(path, QStringLiteral("https://u:secret@dyn.example.invalid/")),
            std::make_pair(1, QStringLiteral("Unable to write to ") + path));
  EXPECT_EQ(ReadFile(path), "[Config]\nEndereco=old\n");
}

}  // namespace
