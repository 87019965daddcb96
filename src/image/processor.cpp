/*
 * Picks the pixel format an operation runs in and converts the attached bitmap to it, and forwards
 * progress and change notifications to optional callbacks. kPreference lists, per current format,
 * the fallback order PreparedFormat tries; ienull entries pad the rows.
 */
#include "image/processor.h"

namespace {

// For each current format, the formats tried in order when an operation does not accept it.
constexpr TIEPixelFormat kPreference[kPixelFormatCount][6] = {
    /* ienull   */ {ienull, ienull, ienull, ienull, ienull, ienull},
    /* ie1g     */ {ie8g, ie16g, ie32f, ie24RGB, ienull, ienull},
    /* ie8p     */ {ie24RGB, ieCMYK, ie48RGB, ieCIELab, ienull, ienull},
    /* ie8g     */ {ie16g, ie32f, ie24RGB, ieCMYK, ie48RGB, ienull},
    /* ie16g    */ {ie32f, ie8g, ie48RGB, ie24RGB, ieCMYK, ienull},
    /* ie24RGB  */ {ieCMYK, ieCIELab, ie48RGB, ie8p, ie16g, ie8g},
    /* ie32f    */ {ie16g, ie8g, ie24RGB, ie48RGB, ieCIELab, ienull},
    /* ieCMYK   */ {ie24RGB, ie48RGB, ieCIELab, ie8g, ienull, ienull},
    /* ie48RGB  */ {ie24RGB, ieCMYK, ieCIELab, ie16g, ienull, ienull},
    /* ieCIELab */ {ie24RGB, ieCMYK, ie48RGB, ie8g, ienull, ienull},
    /* ie32RGB  */ {ie24RGB, ieCMYK, ie48RGB, ie8g, ienull, ienull},
};

}  // namespace

// Order: unchanged when the set is empty or holds current; then the first accepted entry of the
// preference row, with out-of-range formats skipping the table; then the highest-numbered accepted
// format; else current. Example: ie8p with {ie8g, ieCMYK} gives ieCMYK.
TIEPixelFormat ZUzizuVaZire::PreparedFormat(TIEPixelFormat current, TIEPixelFormatSet accepted) {
  if (accepted == 0 || (accepted & PixelFormatBit(current)) != 0) return current;
  if (current > ienull && current < kPixelFormatCount) {
    for (TIEPixelFormat pf : kPreference[current]) {
      if (pf != ienull && (accepted & PixelFormatBit(pf)) != 0) return pf;
    }
  }
  for (int pf = kPixelFormatCount - 1; pf > ienull; --pf) {
    if (accepted & PixelFormatBit(static_cast<TIEPixelFormat>(pf)))
      return static_cast<TIEPixelFormat>(pf);
  }
  return current;
}

bool ZUzizuVaZire::Prepare(TIEPixelFormatSet accepted) {
  if (m_bitmap == nullptr || m_bitmap->IsEmpty()) return false;
  const TIEPixelFormat target = PreparedFormat(m_bitmap->PixelFormat(), accepted);
  if (target == m_bitmap->PixelFormat()) return true;
  return m_bitmap->ConvertToPixelFormat(target);
}

void ZUzizuVaZire::DoProgress(int percent) {
  if (m_onProgress) m_onProgress(this, percent);
}

void ZUzizuVaZire::Changed() {
  if (m_onChanged) m_onChanged();
}
