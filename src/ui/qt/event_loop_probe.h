// A development instrument: how long the window's event loop was kept from
// running. A 5 ms precise timer fires on the loop; the longest interval
// between two firings, less the period, is the longest time one handler (or
// a run of handlers) held the main thread. Intervals in which the window
// was hidden (the end of a run: the window hides, then waits for the
// install thread) are counted apart, as the user no longer sees the window.
// Started only when the development override TAVRIX_DEV_EVENT_LOOP_PROBE is
// set (MainWindowQt).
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

  // Starts measuring from now, the window shown (a second call starts
  // over).
  void Start();
  // Stops measuring; the time since the last firing counts as one more
  // interval. The figures stay.
  void Stop();
  // The window was shown or hidden: an interval in which it was hidden at
  // any moment counts as hidden.
  void SetWindowShown(bool shown);

  // The longest lateness of an interval with the window shown, in
  // milliseconds (0 before any), and when it ended, in milliseconds since
  // Start.
  int64_t longest_gap_ms() const { return longest_gap_ms_; }
  int64_t longest_gap_end_ms() const { return longest_gap_end_ms_; }
  // The longest lateness of an interval in which the window was hidden.
  int64_t longest_hidden_gap_ms() const { return longest_hidden_gap_ms_; }
  // Milliseconds from Start to Stop (to now while running).
  int64_t elapsed_ms() const;

 private:
  void OnFired();

  QTimer timer_;
  QElapsedTimer clock_;
  int64_t last_ms_ = 0;
  bool shown_ = true;
  bool hidden_in_interval_ = false;
  int64_t longest_gap_ms_ = 0;
  int64_t longest_gap_end_ms_ = 0;
  int64_t longest_hidden_gap_ms_ = 0;
  int64_t stopped_ms_ = -1;
};

}  // namespace lite_installer
