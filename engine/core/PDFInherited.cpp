/*
 * Counts /Parent steps process-wide; relaxed ordering suffices because only totals are read.
 */
#include "engine/core/PDFInherited.h"

namespace {
std::atomic<uint64_t> ParentSteps{0};
}

uint64_t PDFParentSteps() { return ParentSteps.load(std::memory_order_relaxed); }
void PDFCountParentStep() { ParentSteps.fetch_add(1, std::memory_order_relaxed); }
