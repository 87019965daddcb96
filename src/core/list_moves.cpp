/*
 * Plans a move as steps on positions, replaying each step on a copy of the flags so later indices
 * refer to the list after earlier steps. Callers replay the steps on their own entries. ToTop on
 * flags 0,1,0,1 gives the steps (1,0) and then (3,1).
 */
#include "core/list_moves.h"

std::vector<TMoveStep> PlanListMove(const std::vector<bool>& selected, TListMove move) {
  std::vector<TMoveStep> steps;
  std::vector<bool> sel = selected;  // selection flags travel with their entries
  const int count = static_cast<int>(sel.size());
  auto step = [&](int from, int to) {
    steps.push_back({from, to});
    ApplyMoveStep(sel, TMoveStep{from, to});
  };
  switch (move) {
    case TListMove::Up:
      for (int i = 0; i < count; ++i)
        if (sel[i] && i != 0) step(i, i - 1);
      break;
    case TListMove::Down:
      for (int i = count - 1; i >= 0; --i)
        if (sel[i] && i != count - 1) step(i, i + 1);
      break;
    case TListMove::ToTop: {
      int k = 0;
      for (int i = 0; i < count; ++i)
        if (sel[i]) step(i, k++);
      break;
    }
    case TListMove::ToBottom: {
      int k = 0;
      for (int i = count - 1; i >= 0; --i)
        if (sel[i]) step(i, count - 1 - k++);
      break;
    }
  }
  return steps;
}
