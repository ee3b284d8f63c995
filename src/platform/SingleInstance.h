#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace platform {

// One running instance of a program per user and display session. The first
// start holds a lock in a private folder of $XDG_RUNTIME_DIR and listens on a
// Unix-domain socket beside it; a later start finds the lock held, asks the
// running instance through that socket to come forward, and ends. The kernel
// drops the lock of a crashed instance, so what a crash leaves behind never
// stops a start; a start that meets an instance while it ends runs once it
// has. A later start never waits more than a few seconds.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Claim {
    First,           // this process runs; Listen() once its window is up
    AlreadyRunning,  // another instance runs and was asked to come forward
    Unguarded,       // no private place for the lock: run without one
  };

  // `name` names the folder in the runtime folder.
  explicit SingleInstance(QString name, QObject* parent = nullptr);
  ~SingleInstance() override;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Claim TryClaim();
  // What went wrong, for a claim that was not plain; empty otherwise.
  const QString& Note() const { return note_; }

  // From now on calls `onRequest` on this thread whenever a later start asks.
  void Listen(std::function<void()> onRequest);

  // $XDG_RUNTIME_DIR/<name>/ (a folder of /tmp without that variable).
  static QString RuntimeFolder(const QString& name);
  // The display session as a file name: X display without its screen, else
  // the Wayland display, else "none".
  static QString SessionKey();

 private:
  bool TakeLock();
  // Asks the running instance to come forward; true when it turns out to be
  // ending and this start holds the lock instead.
  bool AskRunningOrTakeOver();
  void Accept();

  QString name_;
  QString note_;
  QByteArray socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> onRequest_;
};

}  // namespace platform
