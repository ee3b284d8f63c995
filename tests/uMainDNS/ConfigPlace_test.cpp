// An installed program: the executable in a folder its user may not write to,
// or may share with others. dns.ini then lives in the user's configuration
// folder, with every rule of the file kept there; the user's own dns.ini
// beside the executable, in a folder of the user's alone, still wins.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What the helper said: its "what value" lines, by what.
struct Said {
  QMultiMap<QString, QString> lines;
  QString Value(const char* what) const { return lines.value(QString::fromLatin1(what)); }
  bool Has(const char* what) const { return lines.contains(QString::fromLatin1(what)); }
};

class InstalledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    Chmod(root_.path(), 0755);
    app_ = root_.path() + QStringLiteral("/app/");
    home_ = root_.path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(app_));
    ASSERT_TRUE(QDir().mkpath(home_));
    const QString helper = app_ + QStringLiteral("config_place_helper");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ARDELIO_TEST_BIN_DIR "/config_place_helper"), helper));
    Chmod(helper, 0755);
    // The user's own home; root is made an ordinary user for the run.
    if (::geteuid() == 0)
      ASSERT_EQ(::chown(QFile::encodeName(home_).constData(), kNobody, kNobody), 0);
    Chmod(home_, 0700);
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("HOME"), home_);
    env_.remove(QStringLiteral("XDG_CONFIG_HOME"));
  }

  static void Chmod(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
  }

  // Gives the executable's folder `mode` (closed to writing unless said) and
  // runs the program there.
  Said Run(const QStringList& args = {}, mode_t appMode = 0555) {
    Chmod(app_, appMode);
    QProcess program;
    program.setProcessEnvironment(env_);
    if (::geteuid() == 0) {
      program.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
          ::_exit(99);
      });
    }
    program.start(app_ + QStringLiteral("config_place_helper"), args);
    EXPECT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    Said said;
    for (const QString& line : QString::fromUtf8(program.readAllStandardOutput()).split(u'\n')) {
      const qsizetype blank = line.indexOf(u' ');
      if (blank > 0) said.lines.insert(line.left(blank), line.mid(blank + 1));
    }
    EXPECT_TRUE(said.Has("done"));
    return said;
  }

  QTemporaryDir root_;
  QString app_, home_;
  QProcessEnvironment env_;
};

struct PlaceCase {
  friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* xdgConfigHome;  // "/x": below the home; "x": as it stands; nullptr: unset
  const char* folder;         // expected folder of dns.ini, below the home
};

class FirstStartInstalled : public InstalledProgram,
                            public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(FirstStartInstalled, MakesAPrivateDnsIniInTheUsersFolderAndEditsThatFile) {
  const PlaceCase& c = GetParam();
  if (c.xdgConfigHome) {
    const QString value = QString::fromUtf8(c.xdgConfigHome);
    env_.insert(QStringLiteral("XDG_CONFIG_HOME"), value.startsWith(u'/') ? home_ + value : value);
  }
  const QString folder = home_ + QString::fromUtf8(c.folder);
  const QString ini = folder + QStringLiteral("dns.ini");

  const Said said =
      Run({QStringLiteral("--edit"), QStringLiteral("https://dyn.example.invalid/u")});
  EXPECT_EQ(said.Value("ini"), ini);
  EXPECT_FALSE(said.Has("error")) << said.Value("error").toStdString();
  EXPECT_EQ(said.Value("opened"), ini) << "the new file is handed to the desktop to edit";
  EXPECT_EQ(said.Value("endereco"), "http://");
  EXPECT_EQ(ModeOf(ini), 0600u) << "the file may hold credentials";
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(QFileInfo(QDir::cleanPath(folder)).absolutePath()), 0700u)
      << "a configuration folder that we make is private too";
  // The editor reads and writes the same file.
  EXPECT_EQ(said.Value("editor"), "http://");
  EXPECT_EQ(said.Value("message"), "Endereço salvo com sucesso.");
  EXPECT_TRUE(Read(ini).contains("Endereco=https://dyn.example.invalid/u")) << Read(ini).data();
  EXPECT_FALSE(QFileInfo::exists(app_ + QStringLiteral("dns.ini")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstStartInstalled,
    ::testing::Values(PlaceCase{"XdgConfigHome", "/settings", "/settings/Ardelio/"},
                      PlaceCase{"HomeConfig", nullptr, "/.config/Ardelio/"},
                      PlaceCase{"RelativeXdgConfigHomeIsIgnored", "settings", "/.config/Ardelio/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstalledProgram, TheUsersDnsIniInTheUsersFolderBesideTheExecutableIsStillTheOneUsed) {
  QFile beside(app_ + QStringLiteral("dns.ini"));
  ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
  beside.write("[Config]\nEndereco=https://beside.example.invalid/u\n");
  beside.close();
  Chmod(beside.fileName(), 0644);
  // A portable copy: the folder and the file are the user's.
  if (::geteuid() == 0) {
    for (const QString& path : {app_, beside.fileName()})
      ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
  }

  const Said said = Run();
  EXPECT_EQ(said.Value("ini"), beside.fileName());
  EXPECT_EQ(said.Value("endereco"), "https://beside.example.invalid/u");
  EXPECT_FALSE(said.Has("opened"));
  EXPECT_FALSE(QFileInfo::exists(home_ + QStringLiteral("/.config"))) << "nothing made elsewhere";
}

// A copy of the program in a folder that everyone may write to, where another
// user planted a dns.ini open to all: the start neither reads its address nor
// writes the user's beside it, where the planter could read it.
TEST_F(InstalledProgram, ADnsIniPlantedInASharedFolderIsNeitherReadNorWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
  const QByteArray planted = "[Config]\nEndereco=https://planted.example.invalid/u\n";
  QFile beside(app_ + QStringLiteral("dns.ini"));
  ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
  beside.write(planted);
  beside.close();
  Chmod(beside.fileName(), 0666);

  const Said said = Run(
      {QStringLiteral("--edit"), QStringLiteral("https://u:secret@dyn.example.invalid/u")}, 01777);
  const QString ini = home_ + QStringLiteral("/.config/Ardelio/dns.ini");
  EXPECT_EQ(said.Value("ini"), ini);
  EXPECT_EQ(said.Value("endereco"), "http://") << "a new file of the user's, not the planted one";
  EXPECT_EQ(said.Value("editor"), "http://");
  EXPECT_TRUE(Read(ini).contains("Endereco=https://u:secret@dyn.example.invalid/u"));
  EXPECT_EQ(ModeOf(ini), 0600u);
  EXPECT_EQ(Read(beside.fileName()), planted);
}

TEST_F(InstalledProgram, WhenEvenTheUsersFolderCannotBeMadeTheErrorBoxNamesItsFile) {
  const QString closed = root_.path() + QStringLiteral("/closed");
  ASSERT_TRUE(QDir().mkpath(closed));
  Chmod(closed, 0555);
  env_.insert(QStringLiteral("XDG_CONFIG_HOME"), closed + QStringLiteral("/cfg"));

  const Said said = Run();
  const QString ini = closed + QStringLiteral("/cfg/Ardelio/dns.ini");
  EXPECT_EQ(said.Value("error"), "Unable to write to " + ini + ".");
  EXPECT_EQ(said.Value("endereco"), QString());
  EXPECT_FALSE(said.Has("opened"));
}

}  // namespace
