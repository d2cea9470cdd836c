#pragma once
// The progress of one long command and its Cancel, shared between the thread that does the work
// and the window that shows it: the work reports how many pages (or files) of how many are done
// and asks whether it is to stop; the window reads a consistent snapshot whenever it repaints and
// asks the work to stop. Every member may be called from any thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class TJobProgress {
 public:
  // What the count counts (Percent: Done of 100 per cent of one piece of work).
  enum class TUnit { Page, File, Percent };

  explicit TJobProgress(std::u16string Caption, TUnit Unit = TUnit::Page);
  TJobProgress(const TJobProgress&) = delete;
  TJobProgress& operator=(const TJobProgress&) = delete;

  const std::u16string& Caption() const { return caption_; }
  TUnit Unit() const { return unit_; }

  // Done of Total units are finished (Total 0 or less: the count is not known yet). Done is held to
  // 0 .. Total.
  void Report(int32_t Done, int32_t Total);
  // A percentage (0..100) of the whole, as an engine call reports it, turned into units of Total.
  void ReportPercent(int32_t Percent, int32_t Total);
  // Whether Cancel can stop the work now (a step that cannot be interrupted clears it).
  void SetCancellable(bool Cancellable);
  // Begins a step that cannot be interrupted (Cancel is refused from now on): false, and nothing
  // changed, when Cancel came first.
  bool EnterUninterruptible();

  // Asks the work to stop at its next page or file; refused (false) while it cannot be stopped.
  bool Cancel();
  bool Cancelled() const { return cancelled_.load(); }
  // The flag an engine watches during one long call.
  const std::atomic<bool>* CancelFlag() const { return &cancelled_; }

  struct TState {
    int32_t Done = 0;
    int32_t Total = 0;
    bool Cancellable = true;
    bool Cancelled = false;
  };
  TState State() const;
  // The text the window shows for State: "<caption>: page 3 of 10" (the unit being worked on, or
  // the last one when all are done), "<caption>: 40%" in per cent, "<caption>..." without a count,
  // "Cancelling..." once asked.
  std::u16string Text() const;

 private:
  const std::u16string caption_;
  const TUnit unit_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex lock_;
  int32_t done_ = 0;
  int32_t total_ = 0;
  bool cancellable_ = true;
};
