// A development instrument: how long the window's event loop was kept from
// running. A 5 ms precise timer fires on the loop; the longest interval
// between two firings, less the period, is the longest time one handler (or
// a run of handlers) held the main thread. Started only when the
// development override TAVRIX_DEV_EVENT_LOOP_PROBE is set (MainWindowQt).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>

namespace lite_installer {

class EventLoopProbe : public QObject {
 public:
  static constexpr int kPeriodMs = 5;

  explicit EventLoopProbe(QObject* parent = nullptr);

  // Starts measuring from now (a second call starts over).
  void Start();
  // Stops measuring; the figures stay. The time from the last firing to
  // the stop (the handler that ended the loop) is kept apart as
  // final_gap_ms.
  void Stop();

  // The longest lateness between two firings, in milliseconds (0 before
  // any), and when it ended, in milliseconds since Start.
  int64_t longest_gap_ms() const { return longest_gap_ms_; }
  int64_t longest_gap_end_ms() const { return longest_gap_end_ms_; }
  // The lateness of the stop after the last firing.
  int64_t final_gap_ms() const { return final_gap_ms_; }
  // Milliseconds from Start to Stop (to now while running).
  int64_t elapsed_ms() const { return stopped_ms_ >= 0 ? stopped_ms_ : clock_.isValid() ? clock_.elapsed() : 0; }

 private:
  void OnFired();

  QTimer timer_;
  QElapsedTimer clock_;
  int64_t last_ms_ = 0;
  int64_t longest_gap_ms_ = 0;
  int64_t longest_gap_end_ms_ = 0;
  int64_t final_gap_ms_ = 0;
  int64_t stopped_ms_ = -1;
};

}  // namespace lite_installer
