#pragma once
// The processor time of each event the window's thread handles. The tests' application (its
// notify) calls the installed sink once per event delivered on the window's thread at the
// outermost level, with the thread's own processor time that event took: nested deliveries count
// within it, other threads and other programs never. A timing test that judges the most one event
// worked is judged by the program's own work: it does not depend on how many events a busy
// machine let pile up between two waits of the event loop.
#include <functional>

namespace apptest {

// CpuMs, and the receiver's class and the event's type (for a test's message).
using TEventTimeSink = std::function<void(double CpuMs, const char* ReceiverClass, int EventType)>;
// Installs Sink (nullptr removes it); the caller keeps it alive while installed. Window's thread only.
void SetEventTimeSink(const TEventTimeSink* Sink);

}  // namespace apptest
