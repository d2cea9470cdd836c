#pragma once
// Work items run in child processes, a few at a time, each with a time limit, so that a crash, a
// sanitizer report or a hang in one item shows as that item's failure instead of ending the test.
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace orvtest {

struct ChildOutcome {
  bool Clean = false;    // the item ran to its end (and its report was written) within its time
  std::string Status;    // "exit 0" for a clean item; else how its child ended: "exit N", "signal N",
                         // "timed out", "over the memory bound" or "fork failed"
  std::string Report;    // what the item wrote to its report file
  double Seconds = 0;    // wall time of the item
};

// Runs Work(Index, Report) for every index below Count in child processes (each in a process group
// of its own, so that programs it starts end with it), at most Jobs at a time. A child serves up to
// ItemsPerChild items one after the other: a child of a sanitizer build pays for its start (and for
// copying the pages it writes that the parent had touched) far more than a small item costs, so
// the start is paid once for several items. An item that crashes, exits or runs longer than
// TimeoutSeconds or whose child's resident memory passes ChildMemoryMB (its child is then killed
// with its group) ends its child and shows as that item's failure; the items after it go to a new child. ItemsPerChild 1 gives every item a fresh process.
std::vector<ChildOutcome> RunInChildren(std::size_t Count, int Jobs, int TimeoutSeconds,
                                        const std::function<void(std::size_t Index, std::FILE* Report)>& Work,
                                        int ItemsPerChild = 16);

}  // namespace orvtest
