/*
 * Keeps one process-wide nesting count, so nested busy sections set the wait cursor once and
 * restore it only when the outermost one ends.
 */
#include "app/services/BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
int busyCount = 0;
}

void BeginBusyCursor() {
  if (busyCount++ <= 0) {
    busyCount = 1;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
}

void EndBusyCursor() {
  if (busyCount <= 0) return;
  if (--busyCount == 0) QGuiApplication::restoreOverrideCursor();
}

int BusyCursorCount() { return busyCount; }
