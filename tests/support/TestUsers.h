#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/types.h>

namespace testsupport {

// Users and groups of the tests' own, for rules that only the owners of files
// and the members of groups show. A child process runs as one of them in a
// mount namespace of its own, whose /etc/passwd and /etc/group list these
// users and groups; everything else it sees is the system's. Needs root.
//
//   ana  61001  primary group ana (61001); listed in equipe and solo
//   bia  61002  primary group bia (61002); listed in equipe
//   caio 61003  primary group turma (61012), where nobody is listed
//   vazio 61013 is a group without members; 61099 is no group at all.
class TestUsers {
 public:
  static constexpr uid_t kAna = 61001;
  static constexpr uid_t kBia = 61002;
  static constexpr uid_t kCaio = 61003;
  static constexpr gid_t kAnaGroup = 61001;
  static constexpr gid_t kEquipe = 61010;
  static constexpr gid_t kSolo = 61011;
  static constexpr gid_t kTurma = 61012;
  static constexpr gid_t kVazio = 61013;
  static constexpr gid_t kNoSuchGroup = 61099;

  TestUsers();

  // Whether this run can start processes as these users (root, and mount
  // namespaces allowed); tests skip otherwise.
  static bool Available();

  // Makes `process`, once started, run as ana with her groups.
  void RunAsAna(QProcess& process) const;

 private:
  QTemporaryDir dir_;
  QByteArray passwd_;
  QByteArray group_;
};

}  // namespace testsupport
