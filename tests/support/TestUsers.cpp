/*
 * Lets tests run a child process as an unprivileged user. The constructor writes a small passwd
 * and group database into a directory. RunAsAna installs a hook that runs in the forked child: it
 * gives the child its own mount namespace, bind-mounts those files over /etc/passwd and
 * /etc/group, and drops to that user's ids and groups. Available tries the hook once with
 * /bin/true and caches whether it worked, which needs root.
 */
#include "support/TestUsers.h"

#include <QFile>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Returns the encoded path for the child's mount calls, or empty on failure, in which case the
// child exits. The files are readable by everyone so the dropped user can read them.
QByteArray WriteFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return {};
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther);
  return QFile::encodeName(path);
}

// In the child, before it runs its program: a mount namespace of its own with
// the given user database, then the user's identity. Only system calls here.
void BecomeInOwnNamespace(const QByteArray& passwd, const QByteArray& group, uid_t uid, gid_t gid,
                          const gid_t* groups, size_t groupCount) {
  // Any failing call exits with 99 before the program starts, so a probe sees a nonzero code. The
  // ids are dropped last because setuid takes away the rights that the mounts and setgroups need.
  if (passwd.isEmpty() || group.isEmpty() || ::unshare(CLONE_NEWNS) != 0 ||
      // Nothing mounted here may reach the system's namespace.
      ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(passwd.constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(group.constData(), "/etc/group", nullptr, MS_BIND, nullptr) != 0 ||
      ::setgroups(groupCount, groups) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
    ::_exit(99);
}

}  // namespace

TestUsers::TestUsers() {
  passwd_ = WriteFile(dir_.filePath(QStringLiteral("passwd")),
                      "root:x:0:0:root:/root:/bin/sh\n"
                      "ana:x:61001:61001:Ana:/nonexistent:/bin/sh\n"
                      "bia:x:61002:61002:Bia:/nonexistent:/bin/sh\n"
                      "caio:x:61003:61012:Caio:/nonexistent:/bin/sh\n");
  group_ = WriteFile(dir_.filePath(QStringLiteral("group")),
                     "root:x:0:\n"
                     "ana:x:61001:\n"
                     "bia:x:61002:\n"
                     "equipe:x:61010:ana,bia\n"
                     "solo:x:61011:ana\n"
                     "turma:x:61012:\n"
                     "vazio:x:61013:\n");
}

// Computed once per process: false when not running as effective root, or when the hooked
// /bin/true does not exit normally with code 0 within 30 seconds.
bool TestUsers::Available() {
  static const bool available = [] {
    if (::geteuid() != 0) return false;
    TestUsers users;
    QProcess probe;
    users.RunAsAna(probe);
    probe.start(QStringLiteral("/bin/true"), {});
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
  }();
  return available;
}

void TestUsers::RunAsAna(QProcess& process) const {
  // Captures copies of the paths because the lambda runs in the forked child; the group list is
  // static so nothing is allocated there.
  process.setChildProcessModifier([passwd = passwd_, group = group_] {
    static const gid_t groups[] = {kAnaGroup, kEquipe, kSolo};
    BecomeInOwnNamespace(passwd, group, kAna, kAnaGroup, groups, std::size(groups));
  });
}

}  // namespace testsupport
