// The hand-off of work from workers to the UI thread.
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Synchronize.h"
#include "support/Wait.h"

namespace {

using testsupport::WaitUntil;

class SynchronizeTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::ResumeAfterShutdownForTesting(); }
};

TEST_F(SynchronizeTest, RunsOnTheUiThreadAndTheWorkerWaitsForIt) {
  QThread* uiThread = QThread::currentThread();
  QThread* ranOn = nullptr;
  int value = 0;
  std::atomic<int> seenAfterReturn{-1};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    const bool ran = platform::Synchronize([&] {
      ranOn = QThread::currentThread();
      value = 42;
    });
    seenAfterReturn = ran ? value : -2;
    returned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(ranOn, uiThread);
  EXPECT_EQ(seenAfterReturn.load(), 42);
}

TEST_F(SynchronizeTest, OnTheUiThreadItRunsAtOnce) {
  bool ran = false;
  EXPECT_TRUE(platform::Synchronize([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST_F(SynchronizeTest, ProgramEndReleasesAWaitingWorkerAndRunsNothing) {
  std::atomic<bool> ran{false};
  std::atomic<int> result{-1};
  std::thread worker([&] { result = platform::Synchronize([&] { ran = true; }) ? 1 : 0; });
  // The UI thread does not serve events here, so the worker is stuck waiting
  // until program end lets it go.
  platform::BeginShutdown();
  worker.join();
  EXPECT_EQ(result.load(), 0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran.load());

  EXPECT_FALSE(platform::Synchronize([&] { ran = true; }));
  EXPECT_FALSE(ran.load());
}

}  // namespace
