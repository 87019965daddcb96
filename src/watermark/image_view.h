// An image held as a stack of layers, with the processor, effect parameters and reader/writer that
// the filter chain and the batch run work on.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/ie_bitmap.h"
#include "image/ie_types.h"
#include "image/processor.h"
#include "io/image_io.h"
#include "io/ip_dialog_params.h"

/// One layer of an image view: a 24-bit bitmap (its alpha channel, when present, is the layer's
/// alpha plane: 0 transparent, 255 opaque), the position of its top-left pixel relative to layer 0,
/// and an opacity 0..255 that caps the alpha plane.
struct TIELayer {
  TIEBitmap Bitmap;
  int PosX = 0;
  int PosY = 0;
  int Opacity = 255;

  /// min(Opacity, alpha at (x, y)); a layer without an alpha plane counts 255 everywhere.
  int EffectiveAlpha(int x, int y) const;
};

/// The holder of one image as a stack of layers. Layer 0 is the image itself and stays at (0, 0);
/// higher indices lie above lower ones. The processor always works on the current layer's bitmap.
/// Layer 0 is never moved or removed, so the reader/writer, bound to its bitmap, always reads
/// into and writes the image (flattened by `LayersMergeAll` first when there are more layers).
///
/// Layer operations never throw; an index out of range does nothing, and a merge whose result
/// cannot be allocated (or would exceed the image size limits) leaves the stack unchanged and
/// returns false.
class TImageEnView {
 public:
  TImageEnView();
  TImageEnView(const TImageEnView&) = delete;
  TImageEnView& operator=(const TImageEnView&) = delete;

  /// Colour of every pixel no layer covers; default the button face.
  TColor Background() const { return m_background; }
  void SetBackground(TColor color);

  int LayersCount() const { return static_cast<int>(m_layers.size()); }
  TIELayer& Layer(int index) { return *m_layers[static_cast<size_t>(index)]; }
  const TIELayer& Layer(int index) const { return *m_layers[static_cast<size_t>(index)]; }
  int LayersCurrent() const;
  /// Makes the layer at index current; out of range does nothing.
  void SetLayersCurrent(int index);
  /// The current layer's bitmap (layer 0's unless another layer was made current).
  TIEBitmap& Bitmap() { return m_current->Bitmap; }
  const TIEBitmap& Bitmap() const { return m_current->Bitmap; }
  /// The processor, attached to the current layer's bitmap and using the view's background.
  ZUzizuVaZire& Proc() { return m_proc; }
  /// The reader/writer of layer 0's bitmap, with its output parameters.
  TImageIO& IO() { return m_io; }
  /// The effect parameters the processor's dialog edits and the filter chain reads.
  TIPDialogParams& IPDialogParams() { return m_ipDialogParams; }

  /// Reads a file into the view. The view's own files (".iev", ".lyr", ".all") load the whole
  /// layer stack: layer 0 is replaced by the file's first layer (kept at (0, 0)), every other
  /// layer is dropped and the file's further layers are appended with their positions, opacity
  /// and alpha; layer 0 becomes current. Reading stops at a damaged layer: the aborted flag of
  /// `IO()` is set and the view holds the layers read completely before it (layer 0 empty when
  /// there are none). A file that cannot be opened leaves the view as it was. Any other name is
  /// `IO().LoadFromFile`. In both cases `IO()`'s parameters (FILENAME, FILETYPE, WIDTH, HEIGHT),
  /// its errors and its finish notification are those of `TImageIO::LoadFromFile`.
  void LoadFromFile(const std::string& fileName);
  /// Writes the view. The view's own files store every layer as it stands (nothing is merged);
  /// any other name is `IO().SaveToFile`, which writes layer 0 only, so callers flatten first
  /// (`LayersMergeAll`). Failures are reported as by `TImageIO::SaveToFile`.
  void SaveToFile(const std::string& fileName);

  /// Appends a layer with a bitmap of the current layer's size and pixel format (content black),
  /// at (0, 0), opacity 255, no alpha plane; it becomes current. Returns its index, or -1 when the
  /// bitmap cannot be allocated (nothing is added).
  int LayersAdd();
  /// Appends a layer taking over `bitmap` (with its alpha channel); it becomes current.
  int LayersAdd(TIEBitmap&& bitmap);
  /// Moves the layer at `from` to index `to`; the current layer stays the same layer. Layer 0
  /// stays where it is: a move from or to index 0 does nothing.
  void LayersMove(int from, int to);
  /// Deletes the layer at index; layer 0 is never deleted. When the current layer goes, the
  /// layer below it becomes current.
  void LayersRemove(int index);
  /// Replaces the two layers by their blend at the lower index (the lower index is the lower
  /// layer) and makes it current. Result opacity 255; alpha plane dropped when all 255.
  bool LayersMerge(int index1, int index2);
  /// Flattens every layer onto one canvas that holds them all (it can be larger than layer 0),
  /// filled with the background; the result is layer 0, without alpha.
  bool LayersMergeAll();

 private:
  void AttachCurrent();

  std::vector<std::unique_ptr<TIELayer>> m_layers;
  TIELayer* m_current = nullptr;
  TColor m_background = kColorButtonFace;
  ZUzizuVaZire m_proc;
  TImageIO m_io;
  TIPDialogParams m_ipDialogParams;
};

/// The file type of the view's own files that a name's extension selects (any case): 25 for
/// ".iev", 26 for ".lyr", 27 for ".all"; 0 for every other name.
int LayerFileType(std::string_view fileName);

/// Blends `layer` onto `canvas` with its top-left pixel at (x, y) of the canvas, each channel
/// d + floor(e * (s - d) / 256), e the effective alpha; copies exactly when the layer has opacity
/// 255 and no alpha plane. Parts outside the canvas are skipped.
void DrawLayerOnto(TIEBitmap& canvas, const TIELayer& layer, int64_t x, int64_t y);
