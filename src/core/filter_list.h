// The filter list: ordered entries of caption and tick, with a change notification.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/list_moves.h"

struct TFilterEntry {
  std::string caption;
  bool ticked = false;
  bool selected = false;
  friend bool operator==(const TFilterEntry&, const TFilterEntry&) = default;
};

/// Ordered list of filters; the order is the order the ticked ones are applied in. Any caption,
/// also one outside the catalogue or a repeated one, may stand in it.
class TFilterList {
 public:
  int Count() const { return static_cast<int>(m_entries.size()); }
  const TFilterEntry& Entry(int i) const { return m_entries.at(i); }
  const std::vector<TFilterEntry>& Entries() const { return m_entries; }
  int TickedCount() const;

  void Clear();
  void Append(std::string caption, bool ticked);
  void SetTicked(int i, bool ticked);
  void SetCaption(int i, std::string caption);
  void SetSelected(int i, bool selected);

  /// Moves the selected entries. Each moved entry is put back unticked, captioned and selected,
  /// then given its tick, so the change notification sees the tick go and come back.
  void Move(TListMove move);

  /// Called after every change of an entry (caption, tick, selection, insertion, removal) while
  /// notifications are enabled.
  void SetOnChange(std::function<void()> callback) { m_onChange = std::move(callback); }
  void SetNotify(bool on) { m_notify = on; }
  bool Notify() const { return m_notify; }

 private:
  void Changed();
  std::vector<TFilterEntry> m_entries;
  std::function<void()> m_onChange;
  bool m_notify = true;
};
