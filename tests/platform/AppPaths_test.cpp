// Where dns.ini lives: beside the executable when it is there or may be made
// there, else in the user's configuration folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AppPaths.h"
#include "support/ScopedEnv.h"

namespace {

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct PlaceCase {
  friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  mode_t folderMode;
  enum { None, File, Folder, Link } existing;
  bool besideExecutable;
};

class ConfigPlace : public ::testing::TestWithParam<PlaceCase> {
 protected:
  // The choice as an unprivileged user makes it: root may write anywhere.
  static QString ChooseAsUser(const QString& exeFolder, const QString& userFolder) {
    QProcess helper;
    if (::geteuid() == 0) {
      helper.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
          ::_exit(99);
      });
    }
    helper.start(QStringLiteral(ARDELIO_TEST_BIN_DIR "/AppPaths_helper"), {exeFolder, userFolder});
    EXPECT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0);
    return QString::fromLocal8Bit(helper.readAllStandardOutput());
  }
};

TEST_P(ConfigPlace, BesideTheExecutableWhenThereOrWritableElseTheUsersFolder) {
  const PlaceCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  const QString exeFolder = dir.path() + QStringLiteral("/bin/");
  ASSERT_TRUE(QDir().mkpath(exeFolder));
  const QString ini = exeFolder + QStringLiteral("dns.ini");
  if (c.existing == PlaceCase::File) {
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  } else if (c.existing == PlaceCase::Folder) {
    ASSERT_TRUE(QDir().mkpath(ini));
  } else if (c.existing == PlaceCase::Link) {
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/missing.ini"), ini));
  }
  ASSERT_EQ(::chmod(QFile::encodeName(exeFolder).constData(), c.folderMode), 0);
  const QString userFolder = dir.path() + QStringLiteral("/home/.config/Ardelio/");

  EXPECT_EQ(ChooseAsUser(exeFolder, userFolder), c.besideExecutable ? exeFolder : userFolder);
  ::chmod(QFile::encodeName(exeFolder).constData(), 0755);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigPlace,
    ::testing::Values(PlaceCase{"WritableFolder", 0777, PlaceCase::None, true},
                      PlaceCase{"ReadOnlyFolder", 0555, PlaceCase::None, false},
                      PlaceCase{"ReadOnlyFolderWithTheFile", 0555, PlaceCase::File, true},
                      // What is there is kept, so that its failure is shown, not hidden.
                      PlaceCase{"ReadOnlyFolderWithAFolderOfThatName", 0555, PlaceCase::Folder,
                                true},
                      PlaceCase{"ReadOnlyFolderWithABrokenLink", 0555, PlaceCase::Link, true},
                      PlaceCase{"WritableButNotEnterable", 0222, PlaceCase::None, false},
                      PlaceCase{"EnterableButNotWritable", 0111, PlaceCase::None, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Root may make files in any folder, so for root the executable's folder is
// always kept unless its file system is read-only.
TEST(ConfigPlaceForRoot, KeepsTheExecutablesFolderEvenWithoutWriteBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs as root only";
  QTemporaryDir dir;
  const QString exeFolder = dir.path() + QStringLiteral("/");
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
  EXPECT_EQ(platform::ChooseConfigFolder(exeFolder, QStringLiteral("/nowhere/")), exeFolder);
  ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}

struct UserFolderCase {
  friend void PrintTo(const UserFolderCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* xdgConfigHome;  // nullptr: unset
  const char* home;
  const char* expected;
};

class UserConfigFolder : public ::testing::TestWithParam<UserFolderCase> {};

TEST_P(UserConfigFolder, FollowsTheXdgRules) {
  const UserFolderCase& c = GetParam();
  testsupport::ScopedEnv env;
  if (c.xdgConfigHome)
    env.Set("XDG_CONFIG_HOME", c.xdgConfigHome);
  else
    env.Unset("XDG_CONFIG_HOME");
  env.Set("HOME", c.home);
  EXPECT_EQ(platform::UserConfigFolder(), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserConfigFolder,
    ::testing::Values(
        UserFolderCase{"XdgConfigHome", "/srv/cfg", "/home/ana", "/srv/cfg/Ardelio/"},
        UserFolderCase{"XdgConfigHomeWithSlash", "/srv/cfg/", "/home/ana", "/srv/cfg/Ardelio/"},
        UserFolderCase{"Unset", nullptr, "/home/ana", "/home/ana/.config/Ardelio/"},
        UserFolderCase{"Empty", "", "/home/ana/", "/home/ana/.config/Ardelio/"},
        // A relative value is invalid and ignored, never taken from the current folder.
        UserFolderCase{"Relative", "cfg", "/home/ana", "/home/ana/.config/Ardelio/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserStateFolder, FollowsTheXdgRules) {
  const struct {
    const char* xdgStateHome;  // nullptr: unset
    const char* expected;
  } cases[] = {{"/srv/state", "/srv/state/Ardelio/"},
               {nullptr, "/home/ana/.local/state/Ardelio/"},
               {"", "/home/ana/.local/state/Ardelio/"},
               {"state", "/home/ana/.local/state/Ardelio/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdgStateHome ? c.xdgStateHome : "unset");
    testsupport::ScopedEnv env;
    if (c.xdgStateHome)
      env.Set("XDG_STATE_HOME", c.xdgStateHome);
    else
      env.Unset("XDG_STATE_HOME");
    env.Set("HOME", "/home/ana");
    EXPECT_EQ(platform::UserStateFolder(), QString::fromUtf8(c.expected));
  }
}

TEST(MakePrivateFolder, MakesEachMissingFolderPrivateAndLeavesExistingOnesAlone) {
  QTemporaryDir dir;
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  const QString config = dir.path() + QStringLiteral("/home/.config");
  const QString folder = config + QStringLiteral("/Ardelio/");
  EXPECT_TRUE(platform::MakePrivateFolder(folder));
  EXPECT_EQ(ModeOf(config), 0700u);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(dir.path()), 0755u) << "an existing folder keeps its mode";
  EXPECT_TRUE(platform::MakePrivateFolder(folder)) << "again: nothing to do";

  QFile plain(dir.path() + QStringLiteral("/plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  EXPECT_FALSE(platform::MakePrivateFolder(plain.fileName() + QStringLiteral("/Ardelio/")));
}

}  // namespace
