/*
 * Decodes the composite image of a Photoshop PSD or PSB document held in memory. ReadPsd validates
 * the fixed header and takes the palette from the colour mode data. It passes the image resources
 * to ReadResolution for the DPI and skips the layer section. It then copies or PackBits-unpacks
 * each needed channel plane with UnpackBits. A second pass turns the planes into 1-bit or 24-bit
 * pixels through SampleTo8 and LabToRgb, plus an optional alpha plane. Truncated channel data
 * still produces an image but returns Truncated.
 */
#include <cmath>
#include <cstring>

#include "io/codecs/common/byte_io.h"
#include "io/codecs/psd/psd_codec.h"

namespace {

// Mode numbers as stored in the header; any value not listed here reaches the default of the mode
// switch and is Unsupported.
enum TPsdMode {
  pmBitmap = 0,
  pmGray = 1,
  pmIndexed = 2,
  pmRgb = 3,
  pmCmyk = 4,
  pmMulti = 7,
  pmDuotone = 8,
  pmLab = 9
};

// PackBits: n in 0..127 copies n+1 bytes, n in -127..-1 repeats the next byte 1-n times, -128 is
// skipped. Output beyond the row is dropped; false when the input ends first.
bool UnpackBits(std::span<const uint8_t> in, uint8_t* out, size_t outLen) {
  size_t i = 0, o = 0;
  while (o < outLen) {
    if (i >= in.size()) return false;
    // Example: byte 0x02 copies the next 3 bytes, and 0xFD (-3) repeats the following byte 4
    // times.
    const int8_t n = static_cast<int8_t>(in[i++]);
    if (n >= 0) {
      const size_t count = static_cast<size_t>(n) + 1;
      if (i + count > in.size()) return false;
      // A literal that overshoots the row is clipped, but i still moves past the whole literal so
      // the stream stays aligned.
      const size_t take = std::min(count, outLen - o);
      std::memcpy(out + o, in.data() + i, take);
      i += count;
      o += take;
    } else if (n != -128) {
      if (i >= in.size()) return false;
      const size_t count = static_cast<size_t>(1 - n);
      const size_t take = std::min(count, outLen - o);
      std::memset(out + o, in[i++], take);
      o += take;
    }
  }
  return true;
}

// Reduces one big-endian sample to 8 bits. A 16-bit sample keeps its high byte. A 32-bit sample is
// a float clamped to 0..1, with NaN and negatives giving 0, then scaled, so 0.5 gives 128. Other
// depths read the byte as it is.
uint8_t SampleTo8(const uint8_t* p, int depth) {
  switch (depth) {
    case 16:
      return p[0];
    case 32: {
      uint32_t bits = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
      float f;
      std::memcpy(&f, &bits, 4);
      if (!(f > 0)) return 0;
      if (f >= 1) return 255;
      return static_cast<uint8_t>(std::lround(f * 255.0f));
    }
    default:
      return p[0];
  }
}

// CIE L*a*b* (D50 as Photoshop uses) to sRGB bytes.
TRGB LabToRgb(double l, double a, double b) {
  const double fy = (l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
  auto inv = [](double t) {
    return t > 6.0 / 29.0 ? t * t * t : 3 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0);
  };
  const double x = 0.9642 * inv(fx), y = inv(fy), z = 0.8249 * inv(fz);
  // Bradford D50 to D65, then XYZ to linear sRGB.
  const double r = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
  const double g = -0.9787684 * x + 1.9161415 * y + 0.0334540 * z;
  const double bl = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
  auto enc = [](double c) {
    c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(std::max(c, 0.0), 1 / 2.4) - 0.055;
    return ClampByte(static_cast<int>(std::lround(c * 255.0)));
  };
  // TRGB is filled blue, green, red, the same order the palette code uses.
  return TRGB{enc(bl), enc(g), enc(r)};
}

// The resolution resource (1005): horizontal and vertical resolution in pixels per inch as 16.16
// fixed-point numbers. Other resources are passed over; a damaged list ends the search.
void ReadResolution(std::span<const uint8_t> resources, TIOParamsVals& params) {
  qmcodec::TByteReader rd(resources);
  // 12 bytes is the smallest entry header: signature 4, id 2, an empty padded name 2, size 4.
  while (rd.Ok() && rd.Pos() + 12 <= resources.size()) {
    const auto signature = rd.Bytes(4);
    const uint16_t id = rd.U16BE();
    const uint8_t nameLen = rd.U8();
    // The length byte is already read, so nameLen 0 skips 1 and nameLen 3 skips 3.
    rd.Skip(nameLen + ((nameLen + 1) % 2));  // the name with its length byte, padded to even
    const uint32_t size = rd.U32BE();
    const auto body = rd.Bytes(size);
    rd.Skip(size % 2);
    if (!rd.Ok() || std::memcmp(signature.data(), "8BIM", 4) != 0) return;
    if (id == 1005 && size >= 16) {
      const auto fixed = [&](size_t at) {
        return (uint32_t{body[at]} << 24 | uint32_t{body[at + 1]} << 16 |
                uint32_t{body[at + 2]} << 8 | body[at + 3]) /
               65536.0;
      };
      // Horizontal resolution sits at offset 0 and vertical at offset 8. For example, 0x00480000
      // reads as 72.0.
      const double x = fixed(0), y = fixed(8);
      // Values outside 1..1e6 leave the DPI unchanged.
      if (x >= 1 && x < 1e6 && y >= 1 && y < 1e6)
        params.SetDpi(static_cast<int32_t>(RoundEvenInt(x)), static_cast<int32_t>(RoundEvenInt(y)));
      return;
    }
  }
}

}  // namespace

CodecStatus ReadPsd(std::span<const uint8_t> data, TIEBitmap& bmp, TIOParamsVals& params,
                    const TCodecProgress& progress) {
  qmcodec::TByteReader rd(data);
  // 26 bytes is the fixed header: signature 4, version 2, reserved 6, channels 2, height 4, width
  // 4, depth 2, mode 2.
  if (data.size() < 26 || std::memcmp(data.data(), "8BPS", 4) != 0) return CodecStatus::BadHeader;
  rd.Skip(4);
  const uint16_t version = rd.U16BE();
  if (version != 1 && version != 2) return CodecStatus::BadHeader;
  // Version 2 widens the layer-section length to 64 bits and the PackBits row lengths to 32 bits.
  const bool big = version == 2;
  rd.Skip(6);
  const uint16_t channels = rd.U16BE();
  const uint32_t height = rd.U32BE(), width = rd.U32BE();
  const uint16_t depth = rd.U16BE();
  const uint16_t mode = rd.U16BE();
  if (!rd.Ok() || channels < 1 || channels > 56 || width == 0 || height == 0)
    return CodecStatus::BadHeader;
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return CodecStatus::BadHeader;
  // Bitmap mode must be 1-bit, and 1-bit is accepted only in bitmap mode.
  if ((mode == pmBitmap) != (depth == 1)) return CodecStatus::Unsupported;
  int needChannels = 1;
  switch (mode) {
    case pmBitmap:
    case pmGray:
    case pmDuotone:
    case pmIndexed:
      break;
    case pmRgb:
    case pmLab:
    case pmMulti:
      needChannels = 3;
      break;
    case pmCmyk:
      needChannels = 4;
      break;
    default:
      return CodecStatus::Unsupported;
  }
  if (mode == pmIndexed && depth != 8) return CodecStatus::Unsupported;
  // A multichannel document with fewer than 3 channels is read as gray from its first channel.
  if (mode == pmMulti && channels < 3) needChannels = 1;
  if (channels < needChannels) return CodecStatus::BadHeader;
  if (!ImageSizeAcceptable(width, height)) return CodecStatus::TooLarge;

  // Colour mode data (the palette of indexed documents).
  const uint32_t modeLen = rd.U32BE();
  auto modeData = rd.Bytes(modeLen);
  if (!rd.Ok()) return CodecStatus::Truncated;
  // This check runs before the palette loop and the indexed pixels read up to modeData[767].
  if (mode == pmIndexed && modeLen < 768) return CodecStatus::BadHeader;
  params.COLORMAP.clear();
  if (mode == pmIndexed)
    for (int i = 0; i < 256; ++i)
      params.COLORMAP.push_back(TRGB{modeData[512 + i], modeData[256 + i], modeData[i]});
  // Of the image resources only the resolution is read; the layer section is skipped: the
  // composite follows them.
  const uint32_t resLen = rd.U32BE();
  const auto resources = rd.Bytes(resLen);
  if (!rd.Ok()) return CodecStatus::Truncated;
  ReadResolution(resources, params);
  const uint64_t layerLen = big ? rd.U64BE() : rd.U32BE();
  rd.Skip(layerLen);
  const uint16_t compression = rd.U16BE();
  if (!rd.Ok()) return CodecStatus::Truncated;
  if (compression > 1) return CodecStatus::Unsupported;

  // Channels used: the colour channels and, for gray and RGB, one alpha channel.
  const bool alphaChannel = (mode == pmRgb && channels >= 4) || ((mode == pmGray) && channels >= 2);
  const int used = needChannels + (alphaChannel ? 1 : 0);
  // Bitmap rows pack 8 pixels per byte, so width 10 gives 2 bytes. Other depths take depth/8 bytes
  // per sample.
  const int64_t rowBytes = depth == 1 ? (int64_t{width} + 7) / 8 : int64_t{width} * (depth / 8);
  // Counts every channel in the file, not only the used ones, because the PackBits length table
  // lists the rows of all of them.
  const int64_t rows = int64_t{height} * channels;
  const int64_t left = static_cast<int64_t>(rd.Left());
  // Raw data must fit in the file; PackBits turns 2 bytes into at most 128.
  if (compression == 0 ? rowBytes * int64_t{height} * used > left
                       : rows * (big ? 4 : 2) > left || rowBytes * height * used > left * 64)
    return CodecStatus::Truncated;

  params.WIDTH = static_cast<int32_t>(width);
  params.HEIGHT = static_cast<int32_t>(height);
  params.BITSPERSAMPLE = depth;
  params.SAMPLESPERPIXEL = channels;

  // Decode the channel planes needed.
  std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(used));
  // Planes start zeroed, so rows left unread after a truncation decode as zero samples.
  for (auto& p : planes) p.assign(static_cast<size_t>(rowBytes * height), 0);
  bool complete = true;
  if (compression == 0) {
    for (int c = 0; c < used && complete; ++c) {
      auto raw = rd.Bytes(static_cast<uint64_t>(rowBytes * height));
      if (!rd.Ok())
        complete = false;
      else
        std::memcpy(planes[c].data(), raw.data(), raw.size());
    }
  } else {
    std::vector<uint32_t> counts(static_cast<size_t>(rows));
    // The whole table is read before any plane data, so row y of plane c has its length at index c
    // * height + y.
    for (auto& n : counts) n = big ? rd.U32BE() : rd.U16BE();
    for (int c = 0; c < used && complete; ++c) {
      for (uint32_t y = 0; y < height; ++y) {
        auto packed = rd.Bytes(counts[static_cast<size_t>(c) * height + y]);
        if (!rd.Ok() ||
            !UnpackBits(packed, planes[c].data() + rowBytes * y, static_cast<size_t>(rowBytes))) {
          complete = false;
          break;
        }
      }
    }
  }

  if (!qmcodec::AllocateOutput(bmp, width, height, mode == pmBitmap ? ie1g : ie24RGB))
    return CodecStatus::TooLarge;
  TIEBitmap* alpha = alphaChannel ? bmp.AlphaChannel() : nullptr;
  const int bytes = depth / 8;
  TRowProgress rp(progress, height);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = bmp.ScanLine(static_cast<int>(y));
    const size_t base = static_cast<size_t>(rowBytes) * y;
    if (mode == pmBitmap) {
      // Bitmap mode: 1 is black.
      for (int64_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~planes[0][base + i]);
      // Inverting also sets the padding bits, so they are cleared again.
      if (width & 7) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
      rp.Row(y);
      continue;
    }
    TRGB* px = reinterpret_cast<TRGB*>(row);
    for (uint32_t x = 0; x < width; ++x) {
      // Five slots cover the largest `used`, which is four for CMYK or for RGB with alpha.
      uint8_t v[5];
      for (int c = 0; c < used; ++c) v[c] = SampleTo8(&planes[c][base + size_t{x} * bytes], depth);
      switch (mode) {
        case pmIndexed: {
          const uint8_t i = v[0];
          px[x] = TRGB{modeData[512 + i], modeData[256 + i], modeData[i]};
          break;
        }
        case pmRgb:
        case pmMulti:
          px[x] = needChannels == 3 ? TRGB{v[2], v[1], v[0]} : TRGB{v[0], v[0], v[0]};
          break;
        case pmCmyk: {
          // Stored inverted: 255 is no ink.
          auto ch = [&](uint8_t c) { return static_cast<uint8_t>(c * v[3] / 255); };
          px[x] = TRGB{ch(v[2]), ch(v[1]), ch(v[0])};
          break;
        }
        case pmLab:
          // L is stored as 0..255 for 0..100, and a and b use 128 as zero, so bytes 255, 128, 128
          // mean L 100 with neutral a and b.
          px[x] = LabToRgb(v[0] * 100.0 / 255.0, v[1] - 128.0, v[2] - 128.0);
          break;
        default:
          px[x] = TRGB{v[0], v[0], v[0]};
          break;
      }
      // The alpha value is always the last used plane.
      if (alpha) alpha->ScanLine(static_cast<int>(y))[x] = v[used - 1];
    }
    rp.Row(y);
  }
  if (alpha) {
    alpha->SyncFull();
    // When Full() reports true after the alpha plane has been filled, the alpha channel is removed
    // again.
    if (alpha->Full()) bmp.RemoveAlphaChannel();
  }
  return complete ? CodecStatus::Ok : CodecStatus::Truncated;
}
