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
  bool Clean = false;    // the child ended with exit code 0 within its time
  std::string Status;    // "exit N", "signal N", "timed out" or "fork failed"
  std::string Report;    // what the child wrote to its report file
  double Seconds = 0;    // wall time of the child
};

// Runs Work(Index, Report) for every index below Count, each in a child process of its own (its
// own process group, so that programs it starts end with it), at most Jobs at a time. A child
// running longer than TimeoutSeconds is killed with its group.
std::vector<ChildOutcome> RunInChildren(std::size_t Count, int Jobs, int TimeoutSeconds,
                                        const std::function<void(std::size_t Index, std::FILE* Report)>& Work);

}  // namespace orvtest
