// PDF writer: own object structure; LZW and fax coding come from libtiff's encoders, JPEG from
// the JPEG writer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "io/codecs/jpeg/jpeg_codec.h"
#include "io/codecs/pdf/pdf_codec.h"
#include "io/codecs/tiff/tiff_memory.h"
#include "io/io_params_vals.h"
#include "io/palette_tools.h"

namespace {

// Encodes `rows` (each `rowBytes` long) as one libtiff strip and returns the raw strip: TIFF's LZW
// is PDF's LZWDecode with its default early change, and TIFF's fax coders give the CCITT data
// that CCITTFaxDecode reads.
bool EncodeWithLibtiff(const std::vector<uint8_t>& rows, int width, int height, int bits,
                       uint16_t compression, std::vector<uint8_t>& raw) {
  // The strip is produced by writing a complete TIFF into `file` and then reopening that buffer to
  // read the raw strip back.
  std::vector<uint8_t> file;
  {
    TTiffMemory mem(file);
    TIFF* tif = mem.Handle();
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // The 2-D Group 3 option matches the `/K 1` that WritePdf puts in the decode parameters.
    if (compression == COMPRESSION_CCITTFAX3)
      TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    // `rows` must be exactly rowBytes per row with no padding. For example width 10 at 1 bit gives
    // 2 bytes per row and 2*h in total.
    if (rowBytes <= 0 || static_cast<size_t>(rowBytes) * height != rows.size()) return false;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (int y = 0; y < height; ++y) {
      std::memcpy(row.data(), rows.data() + static_cast<size_t>(y) * rowBytes, row.size());
      if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) return false;
    }
    if (!mem.Close()) return false;
  }
  // The libtiff mode flags request read access with no memory mapping and strip chopping off, so
  // the strip is not split on reading.
  TTiffMemory in{std::span<const uint8_t>(file), "rmc"};
  TIFF* tif = in.Handle();
  if (!tif || TIFFNumberOfStrips(tif) != 1) return false;
  uint64_t* counts = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts) return false;
  raw.resize(static_cast<size_t>(counts[0]));
  // The result is true only when the full strip byte count was read.
  return TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size())) ==
         static_cast<tmsize_t>(raw.size());
}

// A PDF text string: literal with escapes for plain ASCII, UTF-16BE with a byte-order mark
// otherwise (the texts are UTF-8).
std::string PdfString(const std::string& s) {
  // Only printable ASCII 32..126 takes the literal form; any control character or byte above 126
  // switches to UTF-16.
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127;
  });
  if (ascii) {
    std::string out = "(";
    for (char c : s) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out + ")";
  }
  std::u16string u;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    int extra = 0;
    // The lead byte gives the first bits and the number of continuation bytes, each of which adds
    // 6 bits. For example C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    if (c >= 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    }
    ++i;
    // A sequence cut off by the end of the string is kept with the bits it has.
    for (int k = 0; k < extra && i < s.size(); ++k, ++i)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    // Code points above the BMP become a surrogate pair, for example U+1F600 gives D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      u += static_cast<char16_t>(0xD800 + (cp >> 10));
      u += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      u += static_cast<char16_t>(cp);
    }
  }
  std::string out = "<FEFF";
  char hex[8];
  for (char16_t ch : u) {
    // Each UTF-16 unit becomes four uppercase hex digits after the FEFF mark.
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(ch));
    out += hex;
  }
  return out + ">";
}

// A number for the content stream: at most four decimals, no trailing zeros.
std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative value prints as -0.0000, is trimmed to -0, and is mapped to 0.
  return s == "-0" ? "0" : s;
}

// Appends PDF objects to `out` and records each object's byte offset, so that Finish can write the
// cross-reference table and trailer.
class TPdfBuilder {
 public:
  explicit TPdfBuilder(std::vector<uint8_t>& out) : m_out(out) {
    Text("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  }
  void Begin(int id) {
    // Slot 0 is never set by Begin and stays 0, because object 0 is the free-list head.
    if (static_cast<int>(m_offsets.size()) <= id) m_offsets.resize(id + 1, 0);
    m_offsets[id] = m_out.size();
    Text(std::to_string(id) + " 0 obj\n");
  }
  void Object(int id, const std::string& body) {
    Begin(id);
    Text(body + "\nendobj\n");
  }
  void Stream(int id, const std::string& dict, const std::vector<uint8_t>& data) {
    Begin(id);
    // /Length is the exact size of `data`; the newline before endstream is not counted.
    Text("<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n");
    m_out.insert(m_out.end(), data.begin(), data.end());
    Text("\nendstream\nendobj\n");
  }
  void Finish(int root, int info) {
    // This offset is taken before the xref text is appended, because startxref must point at the
    // "xref" keyword.
    const size_t xref = m_out.size();
    Text("xref\n0 " + std::to_string(m_offsets.size()) + "\n0000000000 65535 f \n");
    char line[32];
    for (size_t i = 1; i < m_offsets.size(); ++i) {
      // Each entry is exactly 20 bytes (10-digit offset, generation 00000, 'n', space and
      // newline), as the table format requires.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", m_offsets[i]);
      Text(line);
    }
    // /Size counts every entry including object 0.
    Text("trailer\n<< /Size " + std::to_string(m_offsets.size()) + " /Root " +
         std::to_string(root) + " 0 R /Info " + std::to_string(info) + " 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n");
  }
  void Text(const std::string& s) { m_out.insert(m_out.end(), s.begin(), s.end()); }

 private:
  std::vector<uint8_t>& m_out;
  // The vector starts with one element for object 0, so object ids index it directly.
  std::vector<size_t> m_offsets{0};
};

}  // namespace

std::vector<uint8_t> PdfRunLengthEncode(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 2) {
      // A run of 2..128 is stored as 257 - run and the value, for example 3 equal bytes give 254.
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    // Literal bytes up to the next run of two.
    size_t n = 1;
    // A literal stretch stops just before two equal bytes so that they can start a run on the next
    // pass, and holds at most 128 bytes.
    while (i + n < data.size() && n < 128 &&
           !(i + n + 1 < data.size() && data[i + n] == data[i + n + 1]))
      ++n;
    // The length byte is n - 1, so 0..127 means 1..128 literal bytes.
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(i),
               data.begin() + static_cast<ptrdiff_t>(i + n));
    i += n;
  }
  // 128 is the end-of-data marker.
  out.push_back(128);
  return out;
}

CodecStatus WritePdf(std::vector<uint8_t>& out, const TIEBitmap& bmp, TIOParamsVals& params,
                     const TCodecProgress& progress) {
  // `out` is cleared first because TPdfBuilder offsets count from the buffer's start.
  out.clear();
  if (bmp.IsEmpty()) return CodecStatus::Unsupported;
  const int w = bmp.Width(), h = bmp.Height();
  // Only ie1g counts as bilevel; every other format is written as 8-bit RGB or JPEG.
  const bool bilevel = bmp.PixelFormat() == ie1g;
  params.BITSPERSAMPLE = bilevel ? 1 : 8;
  params.SAMPLESPERPIXEL = bilevel ? 1 : 3;
  TIOPDFCompression comp = params.PDF_COMPRESSION;
  // JPEG is not used for bilevel pictures, which get Group 3 2-D fax instead.
  if (bilevel && comp == ioPDF_JPEG) comp = ioPDF_G3FAX2D;

  std::vector<uint8_t> samples;  // top-down rows, no padding
  std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                     std::to_string(h);
  std::vector<uint8_t> data;
  TRowProgress rows(progress, h);
  if (bilevel) {
    // Rows are packed with no padding, which equals libtiff's 1-bit scanline size and satisfies
    // the size check in EncodeWithLibtiff.
    const size_t rowBytes = static_cast<size_t>((w + 7) / 8);
    samples.resize(rowBytes * h);
    for (int y = 0; y < h; ++y) {
      std::memcpy(&samples[rowBytes * y], bmp.ScanLine(y), rowBytes);
      rows.Row(y);
    }
    dict += " /ColorSpace /DeviceGray /BitsPerComponent 1";
    if (comp == ioPDF_G4FAX || comp == ioPDF_G3FAX2D) {
      // The fax coders take 1 as black; our rows hold 1 as white.
      std::vector<uint8_t> inverted(samples);
      for (auto& b : inverted) b = static_cast<uint8_t>(~b);
      const bool g4 = comp == ioPDF_G4FAX;
      if (!EncodeWithLibtiff(inverted, w, h, 1, g4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3,
                             data))
        return CodecStatus::IoError;
      // K -1 selects Group 4 and K 1 mixed 1-D/2-D Group 3. EndOfLine is declared for Group 3
      // only.
      dict += " /Filter /CCITTFaxDecode /DecodeParms << /K " + std::string(g4 ? "-1" : "1") +
              (g4 ? "" : " /EndOfLine true") + " /Columns " + std::to_string(w) + " /Rows " +
              std::to_string(h) + " /BlackIs1 false >>";
    }
  } else {
    TIEBitmap rgb;
    if (!MakeRgbCopy(bmp, rgb)) return CodecStatus::TooLarge;
    if (comp == ioPDF_JPEG) {
      // CMYK forms would need an inverted decode array; the page takes YCbCr instead.
      TIOParamsVals jp(params);
      if (jp.JPEG_COLORSPACE == ioJPEG_CMYK || jp.JPEG_COLORSPACE == ioJPEG_YCbCrK)
        jp.JPEG_COLORSPACE = ioJPEG_YCbCr;
      const CodecStatus s = WriteJpeg(data, rgb, jp, progress);
      if (s != CodecStatus::Ok) return s;
      const bool gray = jp.JPEG_COLORSPACE == ioJPEG_GRAYLEV;
      dict += std::string(" /ColorSpace /") + (gray ? "DeviceGray" : "DeviceRGB") +
              " /BitsPerComponent 8 /Filter /DCTDecode";
      // ColorTransform 0 keeps a viewer from treating RGB JPEG data as YCbCr.
      if (jp.JPEG_COLORSPACE == ioJPEG_RGB) dict += " /DecodeParms << /ColorTransform 0 >>";
    } else {
      samples.resize(static_cast<size_t>(w) * 3 * h);
      for (int y = 0; y < h; ++y) {
        const TRGB* s = reinterpret_cast<const TRGB*>(rgb.ScanLine(y));
        uint8_t* d = &samples[static_cast<size_t>(w) * 3 * y];
        for (int x = 0; x < w; ++x) {
          d[3 * x] = s[x].r;
          d[3 * x + 1] = s[x].g;
          d[3 * x + 2] = s[x].b;
        }
        rows.Row(y);
      }
      dict += " /ColorSpace /DeviceRGB /BitsPerComponent 8";
      // Run-length and any other non-LZW request for colour images falls back to raw samples.
      if (comp != ioPDF_LZW) comp = ioPDF_UNCOMPRESSED;
    }
  }
  // LZW serves both bilevel and colour samples. JPEG and fax data are already in `data` and pass
  // through all three branches untouched.
  if (comp == ioPDF_LZW) {
    // One strip as 8-bit samples: LZW does not care how the bytes are laid out.
    const size_t rowBytes = samples.size() / h;
    if (!EncodeWithLibtiff(samples, static_cast<int>(rowBytes), h, 8, COMPRESSION_LZW, data))
      return CodecStatus::IoError;
    dict += " /Filter /LZWDecode";
  } else if (comp == ioPDF_RLE && bilevel) {
    data = PdfRunLengthEncode(samples);
    dict += " /Filter /RunLengthDecode";
  } else if (comp == ioPDF_UNCOMPRESSED || (comp == ioPDF_RLE && !bilevel)) {
    data = samples;
  }

  // Scaled to fit the page, aspect kept, at the top-left corner (PDF's origin is bottom-left).
  const double pw = params.PDF_PAPERWIDTH, ph = params.PDF_PAPERHEIGHT;
  // For example an A4 page of 595 x 842 with a 1000 x 500 image gives scale 0.595 and a 595 x
  // 297.5 placement. It is raised by 842 - 297.5 = 544.5 so that its top touches the page top.
  const double scale = std::min(pw / w, ph / h);
  const double dw = w * scale, dh = h * scale;
  // An image XObject fills the unit square, so the cm matrix scales it to dw x dh and translates
  // it.
  const std::string content =
      "q " + Num(dw) + " 0 0 " + Num(dh) + " 0 " + Num(ph - dh) + " cm /Im0 Do Q\n";

  std::string info = "<<";
  const std::pair<const char*, const std::string*> fields[] = {
      {"Title", &params.PDF_TITLE},     {"Author", &params.PDF_AUTHOR},
      {"Subject", &params.PDF_SUBJECT}, {"Keywords", &params.PDF_KEYWORDS},
      {"Creator", &params.PDF_CREATOR}, {"Producer", &params.PDF_PRODUCER}};
  for (const auto& [key, value] : fields)
    if (!value->empty()) info += std::string(" /") + key + " " + PdfString(*value);
  info += " >>";

  TPdfBuilder pdf(out);
  // Object ids are fixed: catalog 1, page tree 2, page 3, content 4, image 5 and info 6, matching
  // the references inside the bodies and the Finish arguments.
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(pw) + " " + Num(ph) +
                    "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>");
  pdf.Stream(4, "", std::vector<uint8_t>(content.begin(), content.end()));
  pdf.Stream(5, dict, data);
  pdf.Object(6, info);
  pdf.Finish(1, 6);
  return CodecStatus::Ok;
}
