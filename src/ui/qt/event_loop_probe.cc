/*
 * Measures event-loop stalls with a 5 ms precise timer. Each firing compares the time since the
 * previous firing with the period and keeps the largest excess, separately for intervals in which
 * the window was shown and those in which it was hidden.
 */
#include "ui/qt/event_loop_probe.h"

#include <algorithm>

namespace lite_installer {

EventLoopProbe::EventLoopProbe(QObject* parent) : QObject(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kPeriodMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { OnFired(); });
}

void EventLoopProbe::Start() {
  last_ms_ = 0;
  shown_ = true;
  hidden_in_interval_ = false;
  longest_gap_ms_ = 0;
  longest_gap_end_ms_ = 0;
  longest_hidden_gap_ms_ = 0;
  stopped_ms_ = -1;
  clock_.start();
  timer_.start();
}

void EventLoopProbe::Stop() {
  if (!timer_.isActive()) return;
  OnFired();
  timer_.stop();
  stopped_ms_ = last_ms_;
}

void EventLoopProbe::SetWindowShown(bool shown) {
  shown_ = shown;
  if (!shown) hidden_in_interval_ = true;
}

int64_t EventLoopProbe::elapsed_ms() const {
  if (stopped_ms_ >= 0) return stopped_ms_;
  return clock_.isValid() ? clock_.elapsed() : 0;
}

void EventLoopProbe::OnFired() {
  const int64_t now = clock_.elapsed();
  // Example: firings at 10 ms and 42 ms give 42 - 10 - 5 = 27 ms of lateness; a firing that comes
  // early counts as 0.
  const int64_t gap = std::max<int64_t>(0, now - last_ms_ - kPeriodMs);
  if (hidden_in_interval_) {
    longest_hidden_gap_ms_ = std::max(longest_hidden_gap_ms_, gap);
  } else if (gap > longest_gap_ms_) {
    longest_gap_ms_ = gap;
    longest_gap_end_ms_ = now;
  }
  last_ms_ = now;
  // The next interval starts out hidden if the window is hidden now.
  hidden_in_interval_ = !shown_;
}

}  // namespace lite_installer
