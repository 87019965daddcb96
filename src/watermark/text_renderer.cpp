/*
 * Draws watermark text with QtGui into the two pieces the composition blends, and lists the
 * installed font families. DrawMarkText builds a QFont from the request and lays out each
 * LF-separated paragraph, wrapping at the canvas width. It stops at the first line that would
 * cross the bottom edge. Then it paints only the lines' bounding box plus a margin, twice: in the
 * ink colour on white, and in white on black for the mask. Both results are copied into ie24RGB
 * bitmaps. The three-argument ComposeWatermark plugs this renderer into the composition.
 */
#include "watermark/text_renderer.h"

#include <algorithm>
#include <memory>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include "watermark/compose_watermark.h"

namespace {

bool HaveGuiApp() {
  // qobject_cast gives null both when no application exists and when the application is only a
  // QCoreApplication, so a console-only application counts as none.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QFont MakeFont(const TMarkTextRequest& request) {
  QFont font = QGuiApplication::font();
  if (!request.Family.empty()) font.setFamily(QString::fromStdString(request.Family));
  if (request.PointSize > 0) {
    // Points at 96 pixels per inch, rounded as the desktop's MulDiv does: 12 pt are 16 px.
    const int64_t px = (int64_t{request.PointSize} * 96 + 36) / 72;
    font.setPixelSize(static_cast<int>(std::min<int64_t>(px, 32767)));
  }
  font.setBold((request.Style & kMarkBold) != 0);
  font.setItalic((request.Style & kMarkItalic) != 0);
  font.setUnderline((request.Style & kMarkUnderline) != 0);
  // Grey-level smoothing only: the mask's grey levels become the text's alpha.
  font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
  return font;
}

QStringList SplitLines(const QString& text) {
  QString normalized = text;
  // CR LF is folded first so that splitting on LF does not leave a CR at the end of each line.
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return normalized.split(QLatin1Char('\n'));
}

bool ToBitmap(const QImage& image, TIEBitmap& out) {
  if (!out.Allocate(image.width(), image.height(), ie24RGB)) return false;
  for (int y = 0; y < image.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    TRGB* dst = reinterpret_cast<TRGB*>(out.ScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Format_RGB32 pixels are read as QRgb, and TRGB stores blue first, so the channels are
      // listed in reverse order.
      dst[x] = TRGB{static_cast<uint8_t>(qBlue(src[x])), static_cast<uint8_t>(qGreen(src[x])),
                    static_cast<uint8_t>(qRed(src[x]))};
    }
  }
  return true;
}

}  // namespace

bool DrawMarkText(const TMarkTextRequest& request, TMarkTextCanvas& out) {
  // Both pieces are cleared up front, so every false or early true return leaves out holding empty
  // bitmaps at (0, 0).
  out.Colour.FreeImage();
  out.Mask.FreeImage();
  out.Left = out.Top = 0;
  if (!HaveGuiApp()) return false;
  const int width = request.CanvasWidth, height = request.CanvasHeight;
  // An empty canvas is not an error: the call returns true with nothing drawn.
  if (width <= 0 || height <= 0) return true;

  const QFont font = MakeFont(request);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  switch (request.Align) {
    case 2:
      option.setAlignment(Qt::AlignHCenter);
      break;
    case 3:
      option.setAlignment(Qt::AlignRight);
      break;
    default:
      option.setAlignment(Qt::AlignLeft);
      break;
  }

  // Lay out every line first; only the area the lines take is drawn, the rest of both canvases
  // stays plain.
  std::vector<std::unique_ptr<QTextLayout>> layouts;
  std::vector<QTextLine> lines;
  QRectF bounds;
  qreal y = 0;
  bool full = false;
  for (const QString& paragraph : SplitLines(QString::fromUtf8(request.Text))) {
    if (full) break;
    auto layout = std::make_unique<QTextLayout>(paragraph, font);
    layout->setTextOption(option);
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      line.setLineWidth(width);
      line.setPosition(QPointF(0, y));
      // A line is rejected when its bottom would pass the canvas. For example, with height 40 and
      // 18-pixel lines, the lines at y 0 and 18 fit; the third would end at 54, so full stops this
      // and every later paragraph.
      if (y + line.height() > height) {
        full = true;
        break;
      }
      y += line.height();
      lines.push_back(line);
      bounds = bounds.united(line.naturalTextRect());
    }
    layout->endLayout();
    layouts.push_back(std::move(layout));
  }
  // No line fit, so the call returns true with empty pieces.
  if (lines.empty()) return true;

  // Glyphs may overhang their advance (italics, smoothing): leave a margin of the font's size.
  const qreal margin = QFontMetricsF(font).height() / 2 + 4;
  const QRect piece = bounds.adjusted(-margin, -margin, margin, margin)
                          .toAlignedRect()
                          .intersected(QRect(0, 0, width, height));
  if (piece.isEmpty()) return true;

  QImage colour(piece.size(), QImage::Format_RGB32);
  QImage mask(piece.size(), QImage::Format_RGB32);
  if (colour.isNull() || mask.isNull()) return false;
  colour.fill(Qt::white);
  mask.fill(Qt::black);
  const TRGB ink = TColor2TRGB(request.Color);
  const struct {
    QImage* image;
    QColor pen;
  } passes[] = {{&colour, QColor(ink.r, ink.g, ink.b)}, {&mask, QColor(Qt::white)}};
  for (const auto& pass : passes) {
    QPainter painter(pass.image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Lines are placed in canvas coordinates, so the painter shifts everything to put the piece's
    // top-left corner at (0, 0) of the image.
    painter.translate(-piece.left(), -piece.top());
    painter.setPen(pass.pen);
    for (const QTextLine& line : lines) line.draw(&painter, QPointF(0, 0));
  }
  // Both pieces are freed on failure, so out never holds one piece without the other.
  if (!ToBitmap(colour, out.Colour) || !ToBitmap(mask, out.Mask)) {
    out.Colour.FreeImage();
    out.Mask.FreeImage();
    return false;
  }
  // Left and Top are set only after both copies have succeeded.
  out.Left = piece.left();
  out.Top = piece.top();
  return true;
}

std::vector<std::string> CollectFontFamilies() {
  std::vector<std::string> result;
  if (!HaveGuiApp()) return result;
  QStringList families = QFontDatabase::families();
  // Duplicates are removed so each family appears once and every FontIndex position names a
  // distinct family.
  families.removeDuplicates();
  families.sort(Qt::CaseInsensitive);
  result.reserve(static_cast<size_t>(families.size()));
  for (const QString& family : families) result.push_back(family.toStdString());
  return result;
}

bool ComposeWatermark(TMarkSettings& settings, const TIEBitmap& source, TIEBitmap& target) {
  // Uses DrawMarkText as the text renderer of the four-argument form.
  return ComposeWatermark(settings, source, target, DrawMarkText);
}
