#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// An update URL as users write it, taken apart before anything is sent.
//
// How it is read:
// - Blanks, TAB, CR, LF and form feed at either end are dropped; nothing else.
// - It needs a scheme, "//" right after the scheme's colon, and a host.
// - After "scheme://" the authority runs to the first "/" or "?". In it, the
//   last "@" ends the user information, so "@", "#", "%", ":" and blanks in
//   a password need no escaping; a "/" or "?" in one must be written %2F or
//   %3F. The user name ends at the first ":" of the user information; the
//   password is all the rest, further colons included.
// - In the user name and the password a valid %XX escape stands for its
//   byte; any other character, "%" not followed by two hex digits included,
//   stands for itself (as UTF-8).
// - A blank in the path or query is sent as %20.
class UpdateUrl {
 public:
  // Throws Failure "Invalid URL: " and the URL as written in double quotes
  // when it lacks a scheme, "//" or a host, or the URL parser refuses what is
  // left once the user information is taken out.
  static UpdateUrl Parse(const QString& asWritten);

  // `asWritten` with its user information (name, password and their "@")
  // left out, read as above; also for a URL that Parse refuses. Texts that
  // others may see name the URL this way.
  static QString WithoutUserInfo(const QString& asWritten);

  QString Scheme;       // in small letters
  QString Address;      // the URL to request: trimmed, no user information
  QByteArray UserName;  // decoded, as UTF-8
  QByteArray Password;
  bool HasCredentials() const { return !UserName.isEmpty() || !Password.isEmpty(); }
};

}  // namespace platform
