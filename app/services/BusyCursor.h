#pragma once
// The busy (hourglass) cursor: a nesting counter. BeginBusyCursor sets it on 0 -> 1,
// EndBusyCursor restores the normal cursor on 1 -> 0 and does nothing at 0 or below.
void BeginBusyCursor();
void EndBusyCursor();
int BusyCursorCount();

// Holds the busy cursor for its lifetime, so that every exit path releases it.
class BusyCursor {
 public:
  BusyCursor() { BeginBusyCursor(); }
  ~BusyCursor() { EndBusyCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};
