// The pictures built into the program, drawn in code.
#pragma once

#include "image/ie_bitmap.h"

/// The default watermark picture "logo": 330 x 50, `ie24RGB` with an alpha channel (a rounded
/// badge with soft, antialiased edges, transparent around it). False when memory runs out.
bool MakeLogoPicture(TIEBitmap& out);

/// The watermark editor's sample picture: a 320 x 240 `ie24RGB` landscape without alpha.
bool MakeSamplePicture(TIEBitmap& out);
