#pragma once
// Stopping long work from another thread. A CancelScope names the flags (raised by another
// thread) that stop the work its thread does while the scope lives; scopes nest, and the work
// stops when a flag of any scope of the thread is raised. Deep steps that run long on their own
// (decoding a large picture, scaling it, inflating a stream, writing a page image) ask
// CancelRequested every so often and end early, so that the drawing or writing they serve
// stops within a fraction of a second.
#include <atomic>
#include <stdexcept>

namespace plat {

// Thrown by ThrowIfCancelled.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("The work was cancelled") {}
};

class CancelScope {
 public:
  // Null flags are allowed (they never stop anything).
  explicit CancelScope(const std::atomic<bool>* Flag, const std::atomic<bool>* Other = nullptr);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const std::atomic<bool>* flag_;
  const std::atomic<bool>* other_;
  CancelScope* outer_;
  friend bool CancelRequested();
};

// Whether a flag of a scope of this thread is raised.
bool CancelRequested();
// Throws Cancelled when CancelRequested.
void ThrowIfCancelled();

}  // namespace plat
