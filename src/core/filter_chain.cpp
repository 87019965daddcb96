/*
 * Turns the ticked captions of a filter list into pixel operations on an image view.
 * ApplyFilterChain walks the list in order, makes layer 0 current, maps each caption to its
 * catalogue position with FindCaption and hands that position to ApplyOne. ApplyOne dispatches to
 * the view's processor, the watermark composer or a kernel preset. Adjustment filters read
 * TFilterSettings, effect filters read the view's own dialog parameters, and CropRectangle and
 * GammaChannels derive the crop box and channel mask from the settings.
 */
#include "core/filter_chain.h"

#include <algorithm>
#include <limits>

#include "core/filter_catalogue.h"
#include "io/ip_dialog_params.h"
#include "watermark/compose_watermark.h"

namespace {

// Positions in the catalogue, in the order the chain tests the captions.
enum TFilterId : int {
  fiWatermark,
  fiMirror,
  fiFlip,
  fiTurnLeft,
  fiTurnRight,
  fiRotate,
  fiGray,
  fiNegative,
  fiEdgeDetect,
  fiClearRedEyes,
  fiCrop,
  fiResize,
  fiBrightness,
  fiContrast,
  fiColorBalance,
  fiHueSaturation,
  fiGamma,
  fiBlur,
  fiSharpen,
  fiEqualize,
  fiBumpMap,
  fiLens,
  fiWave,
  fiMorph,
  fiFFT,
  fiUserFilter,
  fiEdges,
  fiEmboss,
  fiHightPass1,
  fiHightPass2,
  fiHightPass3,
  fiLowPass1,
  fiLowPass2,
};
// FindCaption returns a catalogue index that ApplyOne switches on as a TFilterId, so ids and
// captions are matched by position alone; the assert checks only the count, and the order must
// follow the catalogue.
static_assert(fiLowPass2 + 1 == static_cast<int>(kFilterCatalogue.size()));

int FindCaption(const std::string& caption) {
  const auto it = std::find(kFilterCatalogue.begin(), kFilterCatalogue.end(), caption);
  return it == kFilterCatalogue.end() ? -1 : static_cast<int>(it - kFilterCatalogue.begin());
}

// A product of two 32-bit values divided by 100, kept inside the 32-bit range.
int32_t PercentOf(int32_t size, int32_t percent) {
  // The product is formed in 64 bits before dividing, so a large size times a large percent clamps
  // instead of wrapping; the division truncates toward zero, so 199 at 50 percent gives 9950 / 100
  // = 99.
  const int64_t v = int64_t{size} * percent / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

void ApplyOne(TImageEnView& view, int id, const TFilterChainInputs& in) {
  ZUzizuVaZire& proc = view.Proc();
  const TFilterSettings& s = in.settings;
  const TIPDialogParams& p = view.IPDialogParams();
  switch (id) {
    case fiWatermark:
      ComposeWatermark(in.mark, view.Bitmap(), view.Bitmap(), in.renderer);
      break;
    case fiMirror:
      proc.Flip(fdVertical);
      break;
    case fiFlip:
      proc.Flip(fdHorizontal);
      break;
    case fiTurnLeft:
      proc.Rotate(90.0, true, ierFast, -1);
      break;
    case fiTurnRight:
      proc.Rotate(-90.0, true, ierFast, -1);
      break;
    case fiRotate:
      proc.Rotate(static_cast<double>(s.rotate), true, ierFast, -1);
      break;
    case fiGray:
      proc.ConvertToGray();
      break;
    case fiNegative:
      proc.Negative();
      break;
    case fiEdgeDetect:
      proc.EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true);
      break;
    case fiClearRedEyes:
      proc.RemoveRedEyes();
      break;
    case fiCrop: {
      // The box comes from the current bitmap size, so an earlier crop or resize in the chain
      // changes what a percent margin refers to.
      const TCropRect r = CropRectangle(view.Bitmap().Width(), view.Bitmap().Height(), s);
      proc.Crop(r.x1, r.y1, r.x2, r.y2);
      break;
    }
    case fiResize:
      if (s.resizeWidth == -1 && s.resizeHeight == -1) break;
      proc.Resample(s.resizeWidth, s.resizeHeight, static_cast<TResampleFilter>(s.resample));
      break;
    case fiBrightness:
      proc.IntensityRGBall(s.brightness, s.brightness, s.brightness);
      break;
    case fiContrast:
      proc.Contrast(static_cast<double>(s.contrast));
      break;
    case fiColorBalance:
      proc.IntensityRGBall(s.Color1, s.Color2, s.Color3);
      break;
    case fiHueSaturation:
      proc.HSLvar(s.Hue1, s.Hue2, s.Hue3);
      break;
    case fiGamma:
      // Gamma and blur are stored in tenths, so a stored Gamma of 10 becomes 1.0 and a blur of 25
      // becomes 2.5; the channel mask may be empty.
      proc.GammaCorrect(s.Gamma * 0.1, GammaChannels(s));
      break;
    case fiBlur:
      proc.Blur(s.blur * 0.1);
      break;
    case fiSharpen:
      proc.Sharpen(s.Sharpen1, s.Sharpen2);
      break;
    case fiEqualize:
      proc.HistAutoEqualize();
      break;
    case fiBumpMap:
      proc.BumpMapping(p.BUMPMAP_LEFT, p.BUMPMAP_TOP, p.BUMPMAP_WIDTH, p.BUMPMAP_HEIGHT,
                       p.BUMPMAP_SRC, p.BUMPMAP_COL);
      break;
    case fiLens:
      proc.Lens(p.LENS_LEFT, p.LENS_TOP, p.LENS_WIDTH, p.LENS_HEIGHT, p.LENS_REF);
      break;
    case fiWave:
      proc.Wave(p.WAVE_AMPLITUDE, p.WAVE_WAVELENGTH, p.WAVE_PHASE, p.WAVE_REFLECT);
      break;
    case fiMorph:
      proc.MorphFilter(p.MORPH_WINSIZE, p.MORPH_FILTER);
      break;
    case fiFFT:
      // Its settings page stores values, but there is no frequency-domain filter to apply.
      break;
    case fiUserFilter: {
      TGraphFilter f;
      // The nine stored values fill the 3 x 3 kernel row by row: index i goes to row i / 3 and
      // column i % 3, so index 5 lands in row 1, column 2.
      for (int i = 0; i < 9; ++i) f.Values[i / 3][i % 3] = p.USERFILTER_VALUES[i];
      f.Divisor = p.USERFILTER_DIVISOR;
      proc.ApplyFilter(f);
      break;
    }
    // These seven ids share one case and add their offset from fiEdges to the preset number, so
    // Emboss gives 3 and LowPass2 gives 8; they must stay adjacent and in this order.
    case fiEdges:
    case fiEmboss:
    case fiHightPass1:
    case fiHightPass2:
    case fiHightPass3:
    case fiLowPass1:
    case fiLowPass2:
      // "Edges" is preset 2, and the rest follow it in order.
      proc.ApplyFilterPreset(2 + (id - fiEdges));
      break;
    default:
      break;
  }
}

}  // namespace

// Returns inclusive corners: the left and top margins give the first kept pixel, and size minus
// the far margin minus one the last. Any nonzero cropPixels selects percent, so a 200 x 100 image
// with 10, 20, 10, 20 percent gives x1 20, y1 20, x2 200 - 20 - 1 = 179 and y2 100 - 20 - 1 = 79.
TCropRect CropRectangle(int32_t width, int32_t height, const TFilterSettings& s) {
  if (s.cropPixels != 0) {
    return TCropRect{PercentOf(width, s.cropNumber1), PercentOf(height, s.cropNumber2),
                     Clamp32(int64_t{width} - PercentOf(width, s.cropNumber3) - 1),
                     Clamp32(int64_t{height} - PercentOf(height, s.cropNumber4) - 1)};
  }
  return TCropRect{s.cropNumber1, s.cropNumber2, Clamp32(int64_t{width} - s.cropNumber3 - 1),
                   Clamp32(int64_t{height} - s.cropNumber4 - 1)};
}

TIEChannels GammaChannels(const TFilterSettings& s) {
  TIEChannels channels = 0;
  if (s.Gamma1) channels |= iecRed;
  if (s.Gamma2) channels |= iecGreen;
  if (s.Gamma3) channels |= iecBlue;
  return channels;
}

void ApplyFilterChain(TImageEnView& view, const TFilterChainInputs& inputs) {
  for (int i = 0; i < inputs.filters.Count(); ++i) {
    const TFilterEntry& entry = inputs.filters.Entry(i);
    if (!entry.ticked) continue;
    view.SetLayersCurrent(0);
    // An unknown caption yields -1 and is skipped, but layer 0 has already been made current for
    // it.
    const int id = FindCaption(entry.caption);
    if (id >= 0) ApplyOne(view, id, inputs);
  }
}
