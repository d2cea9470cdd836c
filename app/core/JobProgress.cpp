/*
 * The counts and the cancellable flag are kept under lock_, so State returns them as one
 * consistent snapshot. cancelled_ is also atomic, so Cancelled and the engine's flag can read it
 * without taking the lock. Cancel and EnterUninterruptible both take the lock, so when they race,
 * one of them clearly wins: the work either enters its step or sees the cancel.
 */
#include "app/core/JobProgress.h"

#include <algorithm>

TJobProgress::TJobProgress(std::u16string Caption, TUnit Unit) : caption_(std::move(Caption)), unit_(Unit) {}

void TJobProgress::Report(int32_t Done, int32_t Total) {
  std::lock_guard<std::mutex> hold(lock_);
  // Total is clamped first, then Done to 0 .. Total: Report(12, 10) keeps 10 of 10, and Report(3,
  // -1) gives 0 of 0.
  total_ = std::max<int32_t>(Total, 0);
  done_ = std::clamp<int32_t>(Done, 0, total_);
}

void TJobProgress::ReportPercent(int32_t Percent, int32_t Total) {
  const int64_t total = std::max<int32_t>(Total, 0);
  // Uses 64-bit arithmetic; for example, 40 per cent of 25 pages becomes 40 * 25 / 100 = 10 done.
  Report(int32_t(std::clamp<int64_t>(Percent, 0, 100) * total / 100), int32_t(total));
}

void TJobProgress::SetCancellable(bool Cancellable) {
  std::lock_guard<std::mutex> hold(lock_);
  cancellable_ = Cancellable;
}

bool TJobProgress::EnterUninterruptible() {
  std::lock_guard<std::mutex> hold(lock_);
  if (cancelled_.load()) return false;
  cancellable_ = false;
  return true;
}

bool TJobProgress::Cancel() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!cancellable_) return false;
  cancelled_.store(true);
  return true;
}

TJobProgress::TState TJobProgress::State() const {
  std::lock_guard<std::mutex> hold(lock_);
  return TState{done_, total_, cancellable_, cancelled_.load()};
}

namespace {
std::u16string Number(int32_t V) {
  const std::string s = std::to_string(V);
  return std::u16string(s.begin(), s.end());
}
}  // namespace

std::u16string TJobProgress::Text() const {
  const TState s = State();
  if (s.Cancelled) return u"Cancelling...";
  if (s.Total <= 0) return caption_ + u"...";
  if (unit_ == TUnit::Percent) return caption_ + u": " + Number(int32_t(int64_t(s.Done) * 100 / s.Total)) + u"%";
  // Done + 1 names the unit being worked on, capped at Total, so 10 done of 10 shows "page 10 of
  // 10". In per cent, 3 of 8 shows 37%, because the division truncates.
  const int32_t current = std::min(s.Done + 1, s.Total);
  return caption_ + (unit_ == TUnit::Page ? u": page " : u": file ") + Number(current) + u" of " + Number(s.Total);
}
