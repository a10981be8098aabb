// In-process events and threads: reset policies, waits on several events,
// timed joins and the last-resort termination.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/event.h"
#include "platform/thread.h"

namespace {

using platform::Event;

TEST(EventTest, ManualEventStaysSignalledAutomaticEventServesOneWait) {
  Event manual(Event::ResetPolicy::kManual);
  Event automatic(Event::ResetPolicy::kAutomatic);
  EXPECT_FALSE(manual.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));
  manual.Signal();
  automatic.Signal();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(automatic.IsSignaled());  // looking does not take it
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.IsSignaled());
  EXPECT_TRUE(Event(Event::ResetPolicy::kManual, /*initially_signaled=*/true).IsSignaled());
}

TEST(EventTest, WaitForAnyNamesTheLowestSignalledEvent) {
  Event stop, start;
  EXPECT_EQ(platform::WaitForAnyEvent({&stop, &start}, 10), -1);
  start.Signal();
  EXPECT_EQ(platform::WaitForAnyEvent({&stop, &start}, platform::kWaitInfinite), 1);
  stop.Signal();
  EXPECT_EQ(platform::WaitForAnyEvent({&stop, &start}, 0), 0);
}

TEST(EventTest, SignalFromAnotherThreadEndsAnUnlimitedWait) {
  Event first, second;
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    second.Signal();
  });
  EXPECT_EQ(platform::WaitForAnyEvent({&first, &second}, platform::kWaitInfinite), 1);
  signaller.join();
}

TEST(ThreadTest, JoinWaitsForTheBodyOrTimesOut) {
  Event release;
  std::atomic<bool> ran{false};
  platform::Thread thread;
  ASSERT_TRUE(thread.Start([&] {
    release.Wait(platform::kWaitInfinite);
    ran = true;
  }));
  EXPECT_TRUE(thread.IsStarted());
  EXPECT_FALSE(thread.Start([] {}));  // one thread per object
  EXPECT_FALSE(thread.Join(20));
  release.Signal();
  EXPECT_TRUE(thread.Join(platform::kWaitInfinite));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(thread.IsStarted());
  // The object can run another thread once the first has been joined.
  ASSERT_TRUE(thread.Start([] {}));
  EXPECT_TRUE(thread.Join(platform::kWaitInfinite));
}

TEST(ThreadTest, TerminateStopsABlockedThreadForGood) {
  Event never;
  std::atomic<int> after_wait{0};
  platform::Thread thread;
  ASSERT_TRUE(thread.Start([&] {
    never.Wait(platform::kWaitInfinite);
    ++after_wait;
  }));
  EXPECT_FALSE(thread.Join(50));
  thread.Terminate();
  EXPECT_FALSE(thread.IsStarted());
  // Waking what it waited for does not bring it back.
  never.Signal();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(after_wait, 0);
  // The object can run a new thread.
  ASSERT_TRUE(thread.Start([&] { ++after_wait; }));
  EXPECT_TRUE(thread.Join(platform::kWaitInfinite));
  EXPECT_EQ(after_wait, 1);
}

}  // namespace
