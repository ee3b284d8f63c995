#pragma once

#include <QString>

#include <chrono>
#include <future>

#include "platform/SingleInstance.h"

namespace testsupport {

// A later start of the program in the same session, claiming on a thread of
// its own: it may wait for the running instance, whose window the test's
// (UI) thread runs meanwhile.
class LaterStart {
 public:
  using Claim = platform::SingleInstance::Claim;

  LaterStart()
      : claim_(std::async(std::launch::async, [this] {
          platform::SingleInstance instance(QStringLiteral("Ardelio"));
          const Claim claim = instance.TryClaim();
          note_ = instance.Note();
          return claim;
        })) {}

  bool Ended() const {
    return claim_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // Once Ended().
  Claim Result() { return claim_.get(); }
  // Why the claim was not plain; read it once Ended().
  const QString& Note() const { return note_; }

 private:
  QString note_;  // before claim_: the thread writes it
  std::future<Claim> claim_;
};

}  // namespace testsupport
