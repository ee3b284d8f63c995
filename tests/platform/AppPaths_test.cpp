// Where dns.ini lives: beside the executable when that folder is the user's
// alone and the file is there or may be made there, else in the user's
// configuration folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/AppPaths.h"
#include "support/ScopedEnv.h"
#include "support/TestUsers.h"

namespace {

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

using testsupport::TestUsers;

struct PlaceCase {
  friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  uid_t folderOwner;
  gid_t folderGroup;
  mode_t folderMode;
  enum { None, File, Folder, Link } existing;
  uid_t fileOwner;  // of what is there already
  bool besideExecutable;
};

constexpr uid_t kAna = TestUsers::kAna;
constexpr uid_t kBia = TestUsers::kBia;
constexpr gid_t kAnas = TestUsers::kAnaGroup;

class ConfigPlace : public ::testing::TestWithParam<PlaceCase> {
 protected:
  // The choice as ana makes it, with her groups.
  QString ChooseAsAna(const QString& exeFolder, const QString& userFolder) {
    QProcess helper;
    users_.RunAsAna(helper);
    helper.start(QStringLiteral(ARDELIO_TEST_BIN_DIR "/AppPaths_helper"), {exeFolder, userFolder});
    EXPECT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0);
    return QString::fromLocal8Bit(helper.readAllStandardOutput());
  }

  TestUsers users_;
};

// Beside the executable only in a folder that is the user's alone and holds
// the user's dns.ini or lets the user make one; else the user's folder.
TEST_P(ConfigPlace, BesideTheExecutableOnlyInAFolderThatIsTheUsersAlone) {
  if (!TestUsers::Available()) GTEST_SKIP() << "needs root to run as other users";
  const PlaceCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  const QString exeFolder = dir.path() + QStringLiteral("/bin/");
  ASSERT_TRUE(QDir().mkpath(exeFolder));
  const QByteArray ini = QFile::encodeName(exeFolder + QStringLiteral("dns.ini"));
  if (c.existing == PlaceCase::File) {
    QFile file(QFile::decodeName(ini));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Config]\nEndereco=https://planted.example.invalid/u\n");
  } else if (c.existing == PlaceCase::Folder) {
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(ini)));
  } else if (c.existing == PlaceCase::Link) {
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/missing.ini"), QFile::decodeName(ini)));
  }
  if (c.existing != PlaceCase::None) ASSERT_EQ(::lchown(ini.constData(), c.fileOwner, kAnas), 0);
  const QByteArray folder = QFile::encodeName(exeFolder);
  ASSERT_EQ(::chown(folder.constData(), c.folderOwner, c.folderGroup), 0);
  ASSERT_EQ(::chmod(folder.constData(), c.folderMode), 0);
  const QString userFolder = dir.path() + QStringLiteral("/home/.config/Ardelio/");

  EXPECT_EQ(ChooseAsAna(exeFolder, userFolder), c.besideExecutable ? exeFolder : userFolder);
  ::chmod(folder.constData(), 0755);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigPlace,
    ::testing::Values(
        PlaceCase{"OwnFolder", kAna, kAnas, 0755, PlaceCase::None, 0, true},
        PlaceCase{"OwnFolderWithOwnFile", kAna, kAnas, 0755, PlaceCase::File, kAna, true},
        PlaceCase{"OpenToOthers", kAna, kAnas, 0777, PlaceCase::None, 0, false},
        PlaceCase{"OpenToOthersWithOwnFile", kAna, kAnas, 0777, PlaceCase::File, kAna, false},
        PlaceCase{"OpenToOthersWithStickyBit", kAna, kAnas, 01777, PlaceCase::None, 0, false},
        PlaceCase{"WritableByOthersOnly", kAna, kAnas, 0557, PlaceCase::File, kAna, false},
        PlaceCase{"GroupListsAnotherUser", kAna, TestUsers::kEquipe, 0775, PlaceCase::None, 0,
                  false},
        PlaceCase{"GroupListsAnotherUserStickyBit", kAna, TestUsers::kEquipe, 01775,
                  PlaceCase::File, kAna, false},
        PlaceCase{"GroupIsAnotherUsersPrimaryGroup", kAna, TestUsers::kTurma, 0775, PlaceCase::None,
                  0, false},
        PlaceCase{"GroupThatCannotBeLookedUp", kAna, TestUsers::kNoSuchGroup, 0775, PlaceCase::None,
                  0, false},
        // A umask of 002 with the user's own group, which no one else is in.
        PlaceCase{"OwnPrivateGroup", kAna, kAnas, 0775, PlaceCase::None, 0, true},
        PlaceCase{"GroupListsOnlyTheUser", kAna, TestUsers::kSolo, 0775, PlaceCase::None, 0, true},
        PlaceCase{"GroupWithoutMembers", kAna, TestUsers::kVazio, 0775, PlaceCase::None, 0, true},
        PlaceCase{"SharedGroupMayOnlyRead", kAna, TestUsers::kEquipe, 0755, PlaceCase::None, 0,
                  true},
        PlaceCase{"AnotherUsersFolderWritableByTheUsersGroup", kBia, kAnas, 0775, PlaceCase::None,
                  0, false},
        PlaceCase{"AnotherUsersFolderWithOwnFile", kBia, kAnas, 0755, PlaceCase::File, kAna, false},
        PlaceCase{"RootsFolder", 0, 0, 0755, PlaceCase::File, kAna, false},
        // Another user's dns.ini is never read, wherever it is.
        PlaceCase{"AnotherUsersFileInOwnFolder", kAna, kAnas, 0755, PlaceCase::File, kBia, false},
        PlaceCase{"ReadOnlyFolderWithOwnFile", kAna, kAnas, 0555, PlaceCase::File, kAna, true},
        PlaceCase{"ReadOnlyFolder", kAna, kAnas, 0555, PlaceCase::None, 0, false},
        // What is there is kept, so that its failure is shown, not hidden.
        PlaceCase{"ReadOnlyFolderWithAFolderOfThatName", kAna, kAnas, 0555, PlaceCase::Folder, kAna,
                  true},
        PlaceCase{"ReadOnlyFolderWithABrokenLink", kAna, kAnas, 0555, PlaceCase::Link, kAna, true},
        PlaceCase{"WritableButNotEnterable", kAna, kAnas, 0222, PlaceCase::None, 0, false},
        PlaceCase{"EnterableButNotWritable", kAna, kAnas, 0111, PlaceCase::None, 0, false}),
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
