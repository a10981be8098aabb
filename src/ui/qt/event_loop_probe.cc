#include "ui/qt/event_loop_probe.h"

#include <algorithm>

namespace lite_installer {

EventLoopProbe::EventLoopProbe(QObject* parent) : QObject(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kPeriodMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { OnFired(); });
}

void EventLoopProbe::Start() {
  longest_gap_ms_ = 0;
  longest_gap_end_ms_ = 0;
  final_gap_ms_ = 0;
  stopped_ms_ = -1;
  last_ms_ = 0;
  clock_.start();
  timer_.start();
}

void EventLoopProbe::Stop() {
  if (!timer_.isActive()) return;
  timer_.stop();
  stopped_ms_ = clock_.elapsed();
  final_gap_ms_ = std::max<int64_t>(0, stopped_ms_ - last_ms_ - kPeriodMs);
}

void EventLoopProbe::OnFired() {
  const int64_t now = clock_.elapsed();
  const int64_t gap = std::max<int64_t>(0, now - last_ms_ - kPeriodMs);
  if (gap > longest_gap_ms_) {
    longest_gap_ms_ = gap;
    longest_gap_end_ms_ = now;
  }
  last_ms_ = now;
}

}  // namespace lite_installer
