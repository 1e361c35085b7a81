// Ours beside a peer doing the same work, timed in alternating rounds (ours
// first in even rounds, the peer first in odd ones) so that both see the same
// load on a busy machine and neither always runs on the other's warm caches. MedianRatio returns the median over the rounds of the peer's time
// divided by ours: above 1 when ours is faster. Each round times `repeat`
// calls of each. PrintGoal prints one result line against its goal and
// returns whether it is met.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

inline double Seconds(const std::function<void()>& work, int repeat) {
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < repeat; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double MedianRatio(const std::function<void()>& ours, const std::function<void()>& peer, int rounds,
                          int repeat = 1) {
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    double mine = 0;
    double theirs = 0;
    if (round % 2 == 0) {
      mine = Seconds(ours, repeat);
      theirs = Seconds(peer, repeat);
    } else {
      theirs = Seconds(peer, repeat);
      mine = Seconds(ours, repeat);
    }
    if (mine > 0) ratios.push_back(theirs / mine);
  }
  return Median(ratios);
}

inline bool PrintGoal(const char* what, double ratio, const char* relation, double goal) {
  const bool met = relation[0] == '>' ? ratio >= goal : ratio <= goal;
  std::printf("  %-44s %7.3f  (goal %s %.2f) %s\n", what, ratio, relation, goal, met ? "met" : "MISSED");
  return met;
}

}  // namespace bench
