/*
 * Keeps the filter entries and reports changes through one callback. Each mutator that alters an
 * entry calls Changed, which fires only while notification is on; SetTicked and SetSelected return
 * early on an unchanged value, and Clear on an empty list stays silent.
 */
#include "core/filter_list.h"

#include <algorithm>

int TFilterList::TickedCount() const {
  return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                        [](const TFilterEntry& e) { return e.ticked; }));
}

void TFilterList::Changed() {
  if (m_notify && m_onChange) m_onChange();
}

void TFilterList::Clear() {
  if (m_entries.empty()) return;
  m_entries.clear();
  Changed();
}

void TFilterList::Append(std::string caption, bool ticked) {
  m_entries.push_back(TFilterEntry{std::move(caption), ticked, false});
  Changed();
}

void TFilterList::SetTicked(int i, bool ticked) {
  if (m_entries.at(i).ticked == ticked) return;
  m_entries[i].ticked = ticked;
  Changed();
}

void TFilterList::SetCaption(int i, std::string caption) {
  m_entries.at(i).caption = std::move(caption);
  Changed();
}

void TFilterList::SetSelected(int i, bool selected) {
  if (m_entries.at(i).selected == selected) return;
  m_entries[i].selected = selected;
  Changed();
}

void TFilterList::Move(TListMove move) {
  std::vector<bool> selected;
  for (const TFilterEntry& e : m_entries) selected.push_back(e.selected);
  for (const TMoveStep& step : PlanListMove(selected, move)) {
    const TFilterEntry moved = m_entries[step.from];
    m_entries.erase(m_entries.begin() + step.from);
    Changed();
    // The entry comes back unticked and selected, then SetTicked restores its tick, which notifies
    // again only when the moved entry was ticked.
    m_entries.insert(m_entries.begin() + step.to, TFilterEntry{moved.caption, false, true});
    Changed();
    SetTicked(step.to, moved.ticked);
  }
}
