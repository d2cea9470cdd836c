#pragma once
// Long work of a command (rendering, text extraction, merging, splitting) on a worker thread while
// the window keeps painting: input to the window is held back until the work is done, so no other
// command can reach the engine meanwhile, and closing the window waits for the work.
#include <functional>

class QWidget;

// Runs Work on a worker thread and returns once it has finished (an exception it throws is thrown
// again here).
void RunWhileResponsive(QWidget* Window, const std::function<void()>& Work);
