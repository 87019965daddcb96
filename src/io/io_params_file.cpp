// "Format.dat": the binary form of TIOParamsVals. A 4-byte version, then every stored field in a
// fixed order; a reader skips the fields introduced after the version it finds.
#include <cmath>
#include <string>

#include "io/byte_stream.h"
#include "io/io_params_vals.h"
#include "platform/errors.h"
#include "platform/file_util.h"

namespace {

// Thrown inside loading only; turned into a false result.
struct TDamaged {
  // Message shown in the damaged-file error, either "field NAME: what" from Fail or "unknown
  // version N" from the TLoader constructor.
  std::string reason;
};

// Writing side of VisitFields: each call appends one field through TStreamWriter in call order,
// and the names go unused. Has always answers true, so every field of every version is written.
// kLoading false makes the version-dependent loading branches drop out. The version number itself
// is written by SaveToBytes before the fields.
class TSaver {
 public:
  explicit TSaver(std::vector<uint8_t>& out) : m_w(out) {}
  static constexpr bool kLoading = false;
  int32_t Version() const { return kIOParamsFileVersion; }
  bool Has(int32_t) const { return true; }

  void Int(const char*, int32_t& v) { m_w.I32(v); }
  void Bool(const char*, bool& v) { m_w.Bool(v); }
  template <class E>
  void Enum(const char*, E& v, int) {
    m_w.U8(static_cast<uint8_t>(v));
  }
  void Color(const char*, TRGB& v) { m_w.Rgb(v); }
  void Real(const char*, double& v) { m_w.F64(v); }
  // A four-byte length, then the bytes with no terminator; TLoader::Text reads the same shape.
  void Text(const char*, std::string& v) {
    m_w.I32(static_cast<int32_t>(v.size()));
    m_w.Bytes(v);
  }
  void TextList(const char* name, TIOTextList& v) {
    m_w.I32(static_cast<int32_t>(v.size()));
    for (std::string& s : v) Text(name, s);
  }
  void ColorMap(const char*, std::vector<TRGB>& v) {
    m_w.I32(static_cast<int32_t>(v.size()));
    for (const TRGB& c : v) m_w.Rgb(c);
  }
  void Markers(const char*, std::vector<TIOMarker>& v) {
    // A zero byte comes before the count, and TLoader::Markers skips it without checking. Each
    // marker is then its type byte, a length and the data.
    m_w.U8(0);
    m_w.I32(static_cast<int32_t>(v.size()));
    for (const TIOMarker& m : v) {
      m_w.U8(m.MarkerType);
      m_w.I32(static_cast<int32_t>(m.Data.size()));
      m_w.Bytes(m.Data);
    }
  }
  void Iptc(const char*, std::vector<TIOIPTCRecord>& v) {
    // A zero four-byte value comes before the count, and TLoader::Iptc skips it.
    m_w.I32(0);
    m_w.I32(static_cast<int32_t>(v.size()));
    for (const TIOIPTCRecord& r : v) {
      m_w.I32(r.Record);
      m_w.I32(r.DataSet);
      m_w.I32(static_cast<int32_t>(r.Data.size()));
      m_w.Bytes(r.Data);
    }
  }
  void Dicom(const char*, std::vector<TIODicomTag>& v) {
    // Always 1, even for an empty list. The loader also accepts 0, and then reads nothing more for
    // this field.
    m_w.U8(1);
    m_w.I32(static_cast<int32_t>(v.size()));
    for (const TIODicomTag& t : v) {
      m_w.U16(t.Group);
      m_w.U16(t.Element);
      m_w.U8(static_cast<uint8_t>(t.VR[0]));
      m_w.U8(static_cast<uint8_t>(t.VR[1]));
      // Six zero bytes follow the VR and the loader skips them. A tag therefore takes at least 16
      // bytes: 2+2+1+1+2+4 plus the 4-byte length.
      m_w.U16(0);
      m_w.U32(0);
      m_w.I32(static_cast<int32_t>(t.Data.size()));
      m_w.Bytes(t.Data);
    }
  }
  void Profile(const char*, TIOColorProfile& v) {
    m_w.I32(static_cast<int32_t>(v.size()));
    m_w.Bytes(v);
  }

 private:
  TStreamWriter m_w;
};

// Reading side of VisitFields over a byte span. Every read checks what remains and throws TDamaged
// rather than returning partial data; LoadFromBytes catches the throw. Bytes left after the last
// field are not examined.
class TLoader {
 public:
  explicit TLoader(std::span<const uint8_t> data) : m_r(data) {
    // A version above the current one is accepted, and Has then reports every field as present.
    if (!m_r.I32(m_version)) Fail("version", "the file is too short");
    if (m_version < 0) throw TDamaged{"unknown version " + std::to_string(m_version)};
  }
  static constexpr bool kLoading = true;
  int32_t Version() const { return m_version; }
  // A field introduced in version `since` is read only from files of that version or later;
  // otherwise it keeps its value. For example, a version-24 file has no IMAGEINDEX, which arrived
  // in version 25.
  bool Has(int32_t since) const { return m_version >= since; }

  void Int(const char* name, int32_t& v) {
    if (!m_r.I32(v)) Truncated(name);
  }
  void Bool(const char* name, bool& v) {
    uint8_t b;
    if (!m_r.U8(b)) Truncated(name);
    // Only 0 and 1 are accepted.
    if (b > 1) Fail(name, "a boolean holds " + std::to_string(b));
    v = b != 0;
  }
  template <class E>
  void Enum(const char* name, E& v, int count) {
    uint8_t b;
    if (!m_r.U8(b)) Truncated(name);
    // `count` is the number of valid values, so TIFF_COMPRESSION with 12 accepts 0..11.
    if (b >= count) Fail(name, "the value " + std::to_string(b) + " is out of range");
    v = static_cast<E>(b);
  }
  void Color(const char* name, TRGB& v) {
    if (!m_r.Rgb(v)) Truncated(name);
  }
  void Real(const char* name, double& v) {
    if (!m_r.F64(v)) Truncated(name);
    // No option is meaningful as NaN or infinity, and a writer converting one to an integer
    // would be undefined.
    if (!std::isfinite(v)) Fail(name, "a real number is not finite");
  }
  void Text(const char* name, std::string& v) {
    // Length with one byte per item rejects a length longer than the remaining bytes before
    // anything is allocated.
    const size_t n = Length(name, 1);
    if (!m_r.Bytes(n, v)) Truncated(name);
  }
  void TextList(const char* name, TIOTextList& v) {
    // Each string needs at least its 4-byte length, hence 4 bytes per item. A throw part-way
    // leaves the list partial only in the copy being loaded, never in the caller's record.
    const size_t count = Length(name, 4);
    v.clear();
    for (size_t i = 0; i < count; ++i) Text(name, v.emplace_back());
  }
  void ColorMap(const char* name, std::vector<TRGB>& v) {
    int32_t count;
    Int(name, count);
    v.clear();
    // A count of 0 or below means no entries follow.
    if (count <= 0) return;
    // Each entry takes three bytes. Checking all of them up front is why the Rgb reads below do
    // not test their results.
    if (static_cast<uint64_t>(count) * 3 > m_r.Remaining()) Truncated(name);
    v.resize(static_cast<size_t>(count));
    for (TRGB& c : v) m_r.Rgb(c);
  }
  void Markers(const char* name, std::vector<TIOMarker>& v) {
    // Skips the byte TSaver::Markers writes as zero. Each marker needs at least 5 bytes, its type
    // plus its length.
    if (!m_r.Skip(1)) Truncated(name);
    const size_t count = Length(name, 5);
    v.clear();
    for (size_t i = 0; i < count; ++i) {
      TIOMarker& m = v.emplace_back();
      if (!m_r.U8(m.MarkerType)) Truncated(name);
      const size_t n = Length(name, 1);
      if (!m_r.Bytes(n, m.Data)) Truncated(name);
    }
  }
  void Iptc(const char* name, std::vector<TIOIPTCRecord>& v) {
    // Skips the four-byte value written as 0. Each record needs at least 12 bytes: record, data
    // set and length.
    if (!m_r.Skip(4)) Truncated(name);
    const size_t count = Length(name, 12);
    v.clear();
    for (size_t i = 0; i < count; ++i) {
      TIOIPTCRecord& r = v.emplace_back();
      Int(name, r.Record);
      Int(name, r.DataSet);
      const size_t n = Length(name, 1);
      if (!m_r.Bytes(n, r.Data)) Truncated(name);
    }
  }
  void Dicom(const char* name, std::vector<TIODicomTag>& v) {
    v.clear();
    uint8_t present;
    if (!m_r.U8(present)) Truncated(name);
    // The leading byte is 1 when tags follow and 0 when none do; any other value is damage.
    if (present > 1) Fail(name, "the marker byte holds " + std::to_string(present));
    if (present == 0) return;
    const size_t count = Length(name, 16);
    for (size_t i = 0; i < count; ++i) {
      TIODicomTag& t = v.emplace_back();
      uint8_t vr0, vr1;
      // Reads group, element and the two VR characters, then skips the six reserved bytes.
      if (!m_r.U16(t.Group) || !m_r.U16(t.Element) || !m_r.U8(vr0) || !m_r.U8(vr1) ||
          !m_r.Skip(2 + 4)) {
        Truncated(name);
      }
      t.VR = {static_cast<char>(vr0), static_cast<char>(vr1)};
      const size_t n = Length(name, 1);
      if (!m_r.Bytes(n, t.Data)) Truncated(name);
    }
  }
  void Profile(const char* name, TIOColorProfile& v) {
    const size_t n = Length(name, 1);
    if (!m_r.Bytes(n, v)) Truncated(name);
  }
  // Skip and Byte exist only here, for the version-0 and version-1 layouts. VisitFields calls them
  // inside if constexpr, so TSaver needs neither.
  void Skip(const char* name, size_t n) {
    if (!m_r.Skip(n)) Truncated(name);
  }
  uint8_t Byte(const char* name) {
    uint8_t b;
    if (!m_r.U8(b)) Truncated(name);
    return b;
  }

 private:
  // Every failed check leaves through this throw, so code after a check can rely on the check
  // having passed.
  [[noreturn]] void Fail(const char* name, const std::string& what) {
    throw TDamaged{"field " + std::string(name) + ": " + what};
  }
  [[noreturn]] void Truncated(const char* name) { Fail(name, "the file ends inside it"); }
  // A stored length or count of items that need at least `itemBytes` bytes each. It must not be
  // negative and the items must fit in what remains, so nothing is allocated beyond the input.
  size_t Length(const char* name, size_t itemBytes) {
    int32_t n;
    Int(name, n);
    if (n < 0) Fail(name, "negative length " + std::to_string(n));
    // The 64-bit product cannot overflow, since a count of up to 2^31-1 times 16 fits. For
    // example, 10 DICOM tags need at least 160 remaining bytes.
    if (static_cast<uint64_t>(n) * itemBytes > m_r.Remaining()) {
      Fail(name, "length " + std::to_string(n) + " runs past the end of the file");
    }
    return static_cast<size_t>(n);
  }

  TStreamReader m_r;
  int32_t m_version = 0;
};

// Every stored field in file order, with the version that introduced it.
template <class Ar>
void VisitFields(Ar& ar, TIOParamsVals& p) {
  // Fields are identified only by position, so the order of these calls is the file format.
  // Inserting, removing or reordering a call shifts every later field in existing files. The
  // version tags do not follow this order: DICOM_TAGS (since 37) comes before PSD_LOADLAYERS
  // (since 27).
  ar.Text("FILENAME", p.FILENAME);
  if constexpr (Ar::kLoading) {
    // Versions 0 and 1 store the file type as one byte.
    if (ar.Version() <= 1) {
      // Saving always writes four bytes here, so this one-byte form is only ever read.
      p.FILETYPE = ar.Byte("FILETYPE");
    } else {
      ar.Int("FILETYPE", p.FILETYPE);
    }
  } else {
    ar.Int("FILETYPE", p.FILETYPE);
  }
  ar.Int("BITSPERSAMPLE", p.BITSPERSAMPLE);
  ar.Int("SAMPLESPERPIXEL", p.SAMPLESPERPIXEL);
  ar.Int("WIDTH", p.WIDTH);
  ar.Int("HEIGHT", p.HEIGHT);
  ar.Int("DPIX", p.DPIX);
  ar.Int("DPIY", p.DPIY);
  ar.ColorMap("COLORMAPCOUNT", p.COLORMAP);
  if (ar.Has(25)) ar.Int("IMAGEINDEX", p.IMAGEINDEX);
  if (ar.Has(25)) ar.Int("IMAGECOUNT", p.IMAGECOUNT);
  if (ar.Has(25)) ar.Bool("GETTHUMBNAIL", p.GETTHUMBNAIL);
  if (ar.Has(38)) ar.Bool("ENABLEADJUSTORIENTATION", p.ENABLEADJUSTORIENTATION);

  // The count given to each Enum must cover every value the saver can write, or a file holding a
  // larger value fails to load.
  ar.Enum("TIFF_COMPRESSION", p.TIFF_COMPRESSION, 12);
  ar.Int("TIFF_IMAGEINDEX", p.TIFF_IMAGEINDEX);
  ar.Enum("TIFF_PHOTOMETINTEPRET", p.TIFF_PHOTOMETINTEPRET, 8);
  ar.Int("TIFF_PLANARCONF", p.TIFF_PLANARCONF);
  ar.Int("TIFF_XPOS", p.TIFF_XPOS);
  ar.Int("TIFF_YPOS", p.TIFF_YPOS);
  ar.Text("TIFF_DOCUMENTNAME", p.TIFF_DOCUMENTNAME);
  ar.Text("TIFF_IMAGEDESCRIPTION", p.TIFF_IMAGEDESCRIPTION);
  ar.Text("TIFF_PAGENAME", p.TIFF_PAGENAME);
  ar.Int("TIFF_PAGENUMBER", p.TIFF_PAGENUMBER);
  ar.Int("TIFF_PAGECOUNT", p.TIFF_PAGECOUNT);
  if (ar.Has(4)) ar.Int("TIFF_IMAGECOUNT", p.TIFF_IMAGECOUNT);
  if (ar.Has(6)) ar.Int("TIFF_ORIENTATION", p.TIFF_ORIENTATION);
  if (ar.Has(10)) ar.Int("TIFF_JPEGQUALITY", p.TIFF_JPEGQUALITY);
  if (ar.Has(16)) ar.Enum("TIFF_JPEGCOLORSPACE", p.TIFF_JPEGCOLORSPACE, 5);
  if (ar.Has(26)) ar.Int("TIFF_FILLORDER", p.TIFF_FILLORDER);
  if (ar.Has(30)) ar.Int("TIFF_ZIPCOMPRESSION", p.TIFF_ZIPCOMPRESSION);
  if (ar.Has(31)) ar.Int("TIFF_SUBINDEX", p.TIFF_SUBINDEX);
  if (ar.Has(32)) ar.Enum("TIFF_BYTEORDER", p.TIFF_BYTEORDER, 2);
  if (ar.Has(40)) ar.Int("TIFF_GETTILE", p.TIFF_GETTILE);

  ar.Text("GIF_VERSION", p.GIF_VERSION);
  ar.Int("GIF_IMAGEINDEX", p.GIF_IMAGEINDEX);
  ar.Int("GIF_XPOS", p.GIF_XPOS);
  ar.Int("GIF_YPOS", p.GIF_YPOS);
  ar.Int("GIF_DELAYTIME", p.GIF_DELAYTIME);
  ar.Bool("GIF_TRANSPARENT", p.GIF_TRANSPARENT);
  ar.Color("GIF_TRANSPCOLOR", p.GIF_TRANSPCOLOR);
  ar.Bool("GIF_INTERLACED", p.GIF_INTERLACED);
  ar.Int("GIF_WINWIDTH", p.GIF_WINWIDTH);
  ar.Int("GIF_WINHEIGHT", p.GIF_WINHEIGHT);
  ar.Color("GIF_BACKGROUND", p.GIF_BACKGROUND);
  ar.Int("GIF_RATIO", p.GIF_RATIO);
  if (ar.Has(4)) ar.Int("GIF_IMAGECOUNT", p.GIF_IMAGECOUNT);
  if (ar.Has(9)) ar.TextList("GIF_COMMENTS", p.GIF_COMMENTS);
  if (ar.Has(12)) ar.Enum("GIF_ACTION", p.GIF_ACTION, 4);

  ar.Enum("JPEG_COLORSPACE", p.JPEG_COLORSPACE, 5);
  ar.Int("JPEG_QUALITY", p.JPEG_QUALITY);
  ar.Enum("JPEG_DCTMETHOD", p.JPEG_DCTMETHOD, 3);
  ar.Bool("JPEG_OPTIMALHUFFMAN", p.JPEG_OPTIMALHUFFMAN);
  ar.Int("JPEG_SMOOTH", p.JPEG_SMOOTH);
  ar.Bool("JPEG_PROGRESSIVE", p.JPEG_PROGRESSIVE);
  if (ar.Has(1)) ar.Enum("JPEG_SCALE", p.JPEG_SCALE, 5);
  if (ar.Has(4)) ar.Markers("JPEG_MARKERLIST", p.JPEG_MARKERLIST);
  if (ar.Has(7)) ar.Int("JPEG_ORIGINALWIDTH", p.JPEG_ORIGINALWIDTH);
  if (ar.Has(7)) ar.Int("JPEG_ORIGINALHEIGHT", p.JPEG_ORIGINALHEIGHT);
  if (ar.Has(20)) ar.Bool("JPEG_ENABLEADJUSTORIENTATION", p.JPEG_ENABLEADJUSTORIENTATION);
  if (ar.Has(20)) ar.Bool("JPEG_GETEXIFTHUMBNAIL", p.JPEG_GETEXIFTHUMBNAIL);
  if (ar.Has(39)) ar.Enum("JPEG_CROMASUBSAMPLING", p.JPEG_CROMASUBSAMPLING, 3);

  if (ar.Has(8)) ar.Enum("J2000_COLORSPACE", p.J2000_COLORSPACE, 3);
  if (ar.Has(8)) ar.Real("J2000_RATE", p.J2000_RATE);
  if (ar.Has(8)) ar.Enum("J2000_SCALABLEBY", p.J2000_SCALABLEBY, 2);

  ar.Int("PCX_VERSION", p.PCX_VERSION);
  ar.Enum("PCX_COMPRESSION", p.PCX_COMPRESSION, 2);
  ar.Enum("BMP_VERSION", p.BMP_VERSION, 4);
  ar.Enum("BMP_COMPRESSION", p.BMP_COMPRESSION, 2);
  if (ar.Has(28)) ar.Bool("BMP_HANDLETRANSPARENCY", p.BMP_HANDLETRANSPARENCY);

  // Version 0 holds two 4-byte values where ICO_IMAGEINDEX is, and two more where the three
  // cursor fields are; they carry nothing usable and are skipped.
  bool version0Icons = false;
  // Only a loaded version-0 file takes this layout; saving always takes the else branches.
  if constexpr (Ar::kLoading) version0Icons = ar.Version() == 0;
  if (version0Icons) {
    // if constexpr spares TSaver, which has no Skip, from compiling this call.
    if constexpr (Ar::kLoading) ar.Skip("ICO_IMAGEINDEX", 8);
    p.ICO_IMAGEINDEX = 0;
  } else {
    ar.Int("ICO_IMAGEINDEX", p.ICO_IMAGEINDEX);
  }
  if (ar.Has(3)) ar.Color("ICO_BACKGROUND", p.ICO_BACKGROUND);
  if (ar.Has(11)) {
    // The number of entries is not stored but comes from the array size, so changing that size
    // moves every later field.
    for (TIOICOSize& s : p.ICO_SIZES) {
      ar.Int("ICO_SIZES", s.width);
      ar.Int("ICO_SIZES", s.height);
    }
    for (int32_t& b : p.ICO_BITCOUNT) ar.Int("ICO_BITCOUNT", b);
  }
  if (version0Icons) {
    // Version 0 has 8 bytes here, where later versions store three 4-byte fields; all three are
    // reset to 0.
    if constexpr (Ar::kLoading) ar.Skip("CUR_IMAGEINDEX", 8);
    p.CUR_IMAGEINDEX = 0;
    p.CUR_XHOTSPOT = 0;
    p.CUR_YHOTSPOT = 0;
  } else {
    ar.Int("CUR_IMAGEINDEX", p.CUR_IMAGEINDEX);
    ar.Int("CUR_XHOTSPOT", p.CUR_XHOTSPOT);
    ar.Int("CUR_YHOTSPOT", p.CUR_YHOTSPOT);
  }
  if (ar.Has(3)) ar.Color("CUR_BACKGROUND", p.CUR_BACKGROUND);

  ar.Bool("PNG_INTERLACED", p.PNG_INTERLACED);
  ar.Color("PNG_BACKGROUND", p.PNG_BACKGROUND);
  ar.Enum("PNG_FILTER", p.PNG_FILTER, 3);
  ar.Int("PNG_COMPRESSION", p.PNG_COMPRESSION);
  if (ar.Has(23)) ar.TextList("PNG_TEXTKEYS", p.PNG_TEXTKEYS);
  if (ar.Has(23)) ar.TextList("PNG_TEXTVALUES", p.PNG_TEXTVALUES);

  if (ar.Has(37)) ar.Dicom("DICOM_TAGS", p.DICOM_TAGS);
  if (ar.Has(27)) ar.Bool("PSD_LOADLAYERS", p.PSD_LOADLAYERS);
  if (ar.Has(34)) ar.Bool("PSD_REPLACELAYERS", p.PSD_REPLACELAYERS);
  if (ar.Has(36)) ar.Bool("PSD_HASPREMULTIPLIEDALPHA", p.PSD_HASPREMULTIPLIEDALPHA);
  if (ar.Has(41)) ar.Real("HDP_IMAGEQUALITY", p.HDP_IMAGEQUALITY);
  if (ar.Has(41)) ar.Bool("HDP_LOSSLESS", p.HDP_LOSSLESS);

  if (ar.Has(3)) {
    ar.Int("TGA_XPOS", p.TGA_XPOS);
    ar.Int("TGA_YPOS", p.TGA_YPOS);
    ar.Bool("TGA_COMPRESSED", p.TGA_COMPRESSED);
    ar.Text("TGA_DESCRIPTOR", p.TGA_DESCRIPTOR);
    ar.Text("TGA_AUTHOR", p.TGA_AUTHOR);
    // TGA_DATE is stored as a real number, so loading it goes through the finiteness check.
    ar.Real("TGA_DATE", p.TGA_DATE);
    ar.Text("TGA_IMAGENAME", p.TGA_IMAGENAME);
    ar.Color("TGA_BACKGROUND", p.TGA_BACKGROUND);
    ar.Real("TGA_ASPECTRATIO", p.TGA_ASPECTRATIO);
    ar.Real("TGA_GAMMA", p.TGA_GAMMA);
    ar.Bool("TGA_GRAYLEVEL", p.TGA_GRAYLEVEL);
  }

  if (ar.Has(4)) ar.Iptc("IPTC_INFO", p.IPTC_INFO);
  if (ar.Has(5)) ar.TextList("PXM_COMMENTS", p.PXM_COMMENTS);
  if (ar.Has(6)) ar.Int("AVI_FRAMECOUNT", p.AVI_FRAMECOUNT);
  if (ar.Has(6)) ar.Int("AVI_FRAMEDELAYTIME", p.AVI_FRAMEDELAYTIME);

  if (ar.Has(14)) {
    ar.Int("PS_PAPERWIDTH", p.PS_PAPERWIDTH);
    ar.Int("PS_PAPERHEIGHT", p.PS_PAPERHEIGHT);
    ar.Enum("PS_COMPRESSION", p.PS_COMPRESSION, 4);
    ar.Text("PS_TITLE", p.PS_TITLE);
    ar.Int("PDF_PAPERWIDTH", p.PDF_PAPERWIDTH);
    ar.Int("PDF_PAPERHEIGHT", p.PDF_PAPERHEIGHT);
    ar.Enum("PDF_COMPRESSION", p.PDF_COMPRESSION, 6);
  }
  if (ar.Has(15)) {
    ar.Text("PDF_TITLE", p.PDF_TITLE);
    ar.Text("PDF_AUTHOR", p.PDF_AUTHOR);
    ar.Text("PDF_SUBJECT", p.PDF_SUBJECT);
    ar.Text("PDF_KEYWORDS", p.PDF_KEYWORDS);
    ar.Text("PDF_CREATOR", p.PDF_CREATOR);
    ar.Text("PDF_PRODUCER", p.PDF_PRODUCER);
  }
  if (ar.Has(18)) ar.Int("DCX_IMAGEINDEX", p.DCX_IMAGEINDEX);
  // ImagingAnnot (since 13) occupies no bytes.
  if (ar.Has(17)) ar.Profile("InputICC", p.InputICC);
  if (ar.Has(17)) ar.Profile("OutputICC", p.OutputICC);
  if (ar.Has(33)) ar.Profile("DefaultICC", p.DefaultICC);

  if (ar.Has(18)) {
    ar.Bool("RAW_HALFSIZE", p.RAW_HALFSIZE);
    ar.Real("RAW_GAMMA", p.RAW_GAMMA);
    ar.Real("RAW_BRIGHT", p.RAW_BRIGHT);
    ar.Real("RAW_REDSCALE", p.RAW_REDSCALE);
    ar.Real("RAW_BLUESCALE", p.RAW_BLUESCALE);
    ar.Bool("RAW_QUICKINTERPOLATE", p.RAW_QUICKINTERPOLATE);
    ar.Bool("RAW_USEAUTOWB", p.RAW_USEAUTOWB);
    ar.Bool("RAW_USECAMERAWB", p.RAW_USECAMERAWB);
    ar.Bool("RAW_FOURCOLORRGB", p.RAW_FOURCOLORRGB);
    ar.Text("RAW_CAMERA", p.RAW_CAMERA);
    ar.Bool("RAW_GETEXIFTHUMBNAIL", p.RAW_GETEXIFTHUMBNAIL);
  }
  if (ar.Has(22)) ar.Bool("RAW_AUTOADJUSTCOLORS", p.RAW_AUTOADJUSTCOLORS);
  if (ar.Has(35)) ar.Text("RAW_EXTRAPARAMS", p.RAW_EXTRAPARAMS);
  if (ar.Has(21)) ar.Int("MEDIAFILE_FRAMECOUNT", p.MEDIAFILE_FRAMECOUNT);
  if (ar.Has(21)) ar.Int("MEDIAFILE_FRAMEDELAYTIME", p.MEDIAFILE_FRAMEDELAYTIME);
  if (ar.Has(23)) {
    ar.Enum("BMPRAW_CHANNELORDER", p.BMPRAW_CHANNELORDER, 2);
    ar.Enum("BMPRAW_PLANES", p.BMPRAW_PLANES, 2);
    ar.Int("BMPRAW_ROWALIGN", p.BMPRAW_ROWALIGN);
    ar.Int("BMPRAW_HEADERSIZE", p.BMPRAW_HEADERSIZE);
  }
}

}  // namespace

std::vector<uint8_t> TIOParamsVals::SaveToBytes() const {
  std::vector<uint8_t> out;
  // The version goes first, written apart from TSaver; TLoader reads it in its constructor before
  // any field.
  TStreamWriter(out).I32(kIOParamsFileVersion);
  TSaver saver(out);
  // The visitor takes a mutable record because loading shares it; saving only reads.
  VisitFields(saver, const_cast<TIOParamsVals&>(*this));
  return out;
}

bool TIOParamsVals::LoadFromBytes(std::span<const uint8_t> data, std::string* error) {
  // Loading goes into a copy, so a damaged file leaves *this unchanged. Fields missing from the
  // file's version keep the values *this already had. Only TDamaged is caught; other exceptions
  // pass through.
  TIOParamsVals loaded(*this);
  try {
    TLoader loader(data);
    VisitFields(loader, loaded);
  } catch (const TDamaged& damaged) {
    if (error) *error = damaged.reason;
    return false;
  }
  *this = std::move(loaded);
  return true;
}

void TIOParamsVals::SaveToFile(const std::string& fileName) const {
  const std::vector<uint8_t> bytes = SaveToBytes();
  std::string systemText;
  // The whole record is encoded before writing. A failed write throws with the system's text.
  if (!WriteFileAtomic(fileName, bytes, systemText)) {
    throw TFileError::CannotCreate(fileName, systemText);
  }
}

void TIOParamsVals::LoadFromFile(const std::string& fileName) {
  std::vector<uint8_t> bytes;
  std::string systemText;
  // Every read result other than Ok, a file larger than kMaxFileBytes included, is reported as a
  // failure to open.
  if (ReadFileBytes(fileName, kMaxFileBytes, bytes, systemText) != TFileReadResult::Ok) {
    throw TFileError::CannotOpen(fileName, systemText);
  }
  std::string reason;
  if (!LoadFromBytes(bytes, &reason)) {
    // The TDamaged reason, such as "field JPEG_QUALITY: the file ends inside it", goes inside the
    // parentheses.
    throw TFileError("The file \"" + ExpandFileName(fileName) + "\" is damaged (" + reason + ").");
  }
}
