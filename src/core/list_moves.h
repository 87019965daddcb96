// The four moves of a list's selected entries, shared by the image list and the filter list.
#pragma once

#include <utility>
#include <vector>

enum class TListMove { Up, Down, ToTop, ToBottom };

/// One step: take the entry at `from` out and put a new entry in its place at `to` (positions in
/// the list as it is when the step runs).
struct TMoveStep {
  int from;
  int to;
  friend bool operator==(const TMoveStep&, const TMoveStep&) = default;
};

/// The steps of a move, in the order they are applied, for a list whose selection flags are
/// `selected`. Up visits positions first to last and moves each selected entry not at 0 one up;
/// Down visits last to first; ToTop moves the k-th selected entry met (first to last) to k;
/// ToBottom moves the k-th selected entry met (last to first) to count - 1 - k.
std::vector<TMoveStep> PlanListMove(const std::vector<bool>& selected, TListMove move);

/// Applies one step to any vector: the element moves from `from` to `to`.
template <typename T>
void ApplyMoveStep(std::vector<T>& items, const TMoveStep& step) {
  if (step.from == step.to) return;
  T item = std::move(items[step.from]);
  items.erase(items.begin() + step.from);
  items.insert(items.begin() + step.to, std::move(item));
}
