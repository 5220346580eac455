#include "platform/views/Text.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/views/Internal.h"
#include "platform/views/Painter.h"

// clang-format off
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
// clang-format on

#if KOLUMTA_QT_EXPORTS_FREETYPE
// The FreeType library Qt's font engines use on the calling thread (exported by Qt's GUI module, not published; the
// build checks that it links).
FT_Library qt_getFreetype();
#endif

namespace views {

// ---------------------------------------------------------------------------------------------------------------
// UTF conversions and fonts

namespace detail {

std::u16string toUtf16(const std::string& s) {
  const QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<std::size_t>(q.size()));
}

std::string toUtf8(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())).toStdString();
}

namespace {
double defaultDpi() {
  static const double dpi = [] {
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    return static_cast<double>(probe.logicalDpiY());
  }();
  return dpi;
}
}  // namespace

namespace {
// Text edges are blended linearly onto what lies below. Qt turns FreeType's stem darkening on for CFF fonts (the CJK
// fonts are such) and, with it, blends each edge pixel that lands on an opaque one through a gamma curve: a line of
// text on a cell's white costs four to five times what it costs linearly, and a list's new rows are mostly text. At
// the sizes drawn, at two or three pixels a point, the strokes look the same either way. Each thread has its own
// library; the fonts a thread makes after this read the setting. Without Qt's library, Qt's default stays.
void blendTextLinearly() {
#if KOLUMTA_QT_EXPORTS_FREETYPE
  thread_local const bool done = [] {
    FT_Bool noDarkening = 1;
    return FT_Property_Set(qt_getFreetype(), "cff", "no-stem-darkening", &noDarkening) == 0;
  }();
  (void)done;
#endif
}
}  // namespace

bool textBlendsLinearly() {
#if KOLUMTA_QT_EXPORTS_FREETYPE
  FT_Bool noDarkening = 0;
  return FT_Property_Get(qt_getFreetype(), "cff", "no-stem-darkening", &noDarkening) == 0 && noDarkening;
#else
  return false;
#endif
}

QFont qfont(const Font& font) {
  blendTextLinearly();
  static const QStringList families{QString::fromStdString(Font::familyName()),
                                    QString::fromStdString(Font::emojiFamilyName())};
  QFont f;
  f.setFamilies(families);
  // Qt turns point sizes into pixels at its default resolution (also that of every bitmap we paint on); this makes
  // one pixel of the font one point of ours.
  f.setPointSizeF(std::max(font.pointSize(), 0.5) * 72.0 / defaultDpi());
  f.setWeight(font.isBold() ? QFont::Bold : QFont::Normal);
  f.setHintingPreference(QFont::PreferNoHinting);
  // Grey-scale edges: the text lands in bitmaps that are composited and scaled before they reach a screen, where the
  // coloured edges of subpixel rendering would match no screen's subpixels (and their blending table costs a few
  // milliseconds to build at the first text drawn).
  f.setStyleStrategy(QFont::NoSubpixelAntialias);
  f.setKerning(true);
  return f;
}

}  // namespace detail

const std::string& Font::familyName() {
  static const std::string name = "Noto Sans CJK SC";
  return name;
}

const std::string& Font::emojiFamilyName() {
  static const std::string name = "Noto Color Emoji";
  return name;
}

bool Font::familyAvailable() {
  static const bool available =
      QFontInfo(detail::qfont(Font(17))).family() == QString::fromStdString(familyName());
  return available;
}

namespace {

struct Metrics {
  double ascent, descent, leading, lineSpacing;
};

const Metrics& metricsOf(const Font& font) {
  static std::mutex mutex;
  static std::map<std::pair<double, int>, Metrics> cache;
  std::lock_guard lock(mutex);
  auto key = std::make_pair(font.pointSize(), static_cast<int>(font.isBold()));
  auto it = cache.find(key);
  if (it == cache.end()) {
    QFontMetricsF fm(detail::qfont(font));
    it = cache.emplace(key, Metrics{fm.ascent(), fm.descent(), fm.leading(), fm.lineSpacing()}).first;
  }
  return it->second;
}

}  // namespace

double Font::ascender() const { return metricsOf(*this).ascent; }
double Font::descender() const { return metricsOf(*this).descent; }
double Font::leading() const { return metricsOf(*this).leading; }
double Font::lineHeight() const { return metricsOf(*this).lineSpacing; }
double Font::widthOf(const std::string& text) const {
  return QFontMetricsF(detail::qfont(*this)).horizontalAdvance(QString::fromStdString(text));
}

// ---------------------------------------------------------------------------------------------------------------
// Attributed strings

TextAttributes TextAttributes::merged(const TextAttributes& o) const {
  TextAttributes r = *this;
  if (o.font) r.font = o.font;
  if (o.color) r.color = o.color;
  if (o.backgroundColor) r.backgroundColor = o.backgroundColor;
  if (o.paragraph) r.paragraph = o.paragraph;
  r.underline = r.underline || o.underline;
  return r;
}

AttributedString::AttributedString(const std::string& utf8, const TextAttributes& attributes)
    : text_(detail::toUtf16(utf8)) {
  if (!text_.empty()) runs_.push_back({{0, length()}, attributes});
}

std::string AttributedString::text() const { return detail::toUtf8(text_); }

void AttributedString::append(const AttributedString& other) {
  const std::int64_t base = length();
  text_ += other.text_;
  for (const auto& r : other.runs_) runs_.push_back({{r.range.location + base, r.range.length}, r.attributes});
  normalize();
}

void AttributedString::append(const std::string& utf8, const TextAttributes& attributes) {
  append(AttributedString(utf8, attributes));
}

namespace {
TextRange clampRange(TextRange r, std::int64_t len) {
  const std::int64_t start = std::clamp<std::int64_t>(r.location, 0, len);
  const std::int64_t end = std::clamp<std::int64_t>(r.location + std::max<std::int64_t>(r.length, 0), start, len);
  return {start, end - start};
}
}  // namespace

void AttributedString::setAttributes(TextRange range, const TextAttributes& attributes) {
  range = clampRange(range, length());
  if (range.length == 0) return;
  std::vector<Run> out;
  for (const auto& r : runs_) {
    if (r.range.end() <= range.location || r.range.location >= range.end()) {
      out.push_back(r);
      continue;
    }
    if (r.range.location < range.location)
      out.push_back({{r.range.location, range.location - r.range.location}, r.attributes});
    if (r.range.end() > range.end()) out.push_back({{range.end(), r.range.end() - range.end()}, r.attributes});
  }
  out.push_back({range, attributes});
  std::sort(out.begin(), out.end(), [](const Run& a, const Run& b) { return a.range.location < b.range.location; });
  runs_ = std::move(out);
  normalize();
}

void AttributedString::addAttributes(TextRange range, const TextAttributes& attributes) {
  range = clampRange(range, length());
  if (range.length == 0) return;
  std::vector<Run> out;
  for (const auto& r : runs_) {
    const std::int64_t s = std::max(r.range.location, range.location), e = std::min(r.range.end(), range.end());
    if (e <= s) {
      out.push_back(r);
      continue;
    }
    if (r.range.location < s) out.push_back({{r.range.location, s - r.range.location}, r.attributes});
    out.push_back({{s, e - s}, r.attributes.merged(attributes)});
    if (r.range.end() > e) out.push_back({{e, r.range.end() - e}, r.attributes});
  }
  runs_ = std::move(out);
  normalize();
}

TextAttributes AttributedString::attributesAt(std::int64_t index, TextRange* effectiveRange) const {
  for (const auto& r : runs_) {
    if (index >= r.range.location && index < r.range.end()) {
      if (effectiveRange) *effectiveRange = r.range;
      return r.attributes;
    }
  }
  if (effectiveRange) *effectiveRange = {index, 0};
  return {};
}

AttributedString AttributedString::substring(TextRange range) const {
  range = clampRange(range, length());
  AttributedString out;
  out.text_ = text_.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
  for (const auto& r : runs_) {
    const std::int64_t s = std::max(r.range.location, range.location), e = std::min(r.range.end(), range.end());
    if (e > s) out.runs_.push_back({{s - range.location, e - s}, r.attributes});
  }
  return out;
}

TextRange AttributedString::find(const std::string& needle, std::int64_t from) const {
  const std::u16string n = detail::toUtf16(needle);
  if (n.empty() || from < 0 || from > length()) return {kNotFound, 0};
  const auto pos = text_.find(n, static_cast<std::size_t>(from));
  if (pos == std::u16string::npos) return {kNotFound, 0};
  return {static_cast<std::int64_t>(pos), static_cast<std::int64_t>(n.size())};
}

bool AttributedString::runsEqual(const AttributedString& b) const {
  if (runs_.size() != b.runs_.size()) return false;
  for (std::size_t i = 0; i < runs_.size(); ++i)
    if (!(runs_[i].range == b.runs_[i].range) || !(runs_[i].attributes == b.runs_[i].attributes)) return false;
  return true;
}

void AttributedString::normalize() {
  // Fill gaps with default attributes, drop empty runs and join neighbours with equal attributes.
  std::vector<Run> out;
  std::int64_t pos = 0;
  for (const auto& r : runs_) {
    if (r.range.length <= 0) continue;
    if (r.range.location > pos) out.push_back({{pos, r.range.location - pos}, {}});
    if (!out.empty() && out.back().attributes == r.attributes && out.back().range.end() == r.range.location)
      out.back().range.length += r.range.length;
    else
      out.push_back(r);
    pos = r.range.end();
  }
  if (pos < length()) {
    if (!out.empty() && out.back().attributes == TextAttributes{})
      out.back().range.length += length() - pos;
    else
      out.push_back({{pos, length() - pos}, {}});
  }
  runs_ = std::move(out);
}

// ---------------------------------------------------------------------------------------------------------------
// Layout

struct TextLayout::Impl {
  struct Line {
    QTextLayout* owner;
    int index;              // line index in its owner
    double x, y, width, height;
    std::int64_t start, length;  // in the original text
    bool elided;
  };
  QString text;
  std::unique_ptr<QTextLayout> main;
  std::unique_ptr<QTextLayout> tail;  // the truncated last line, when there is one
  std::vector<Line> lines;
  Size used;
  double minX = 0;
  bool truncated = false;
  std::int64_t tailVisible = 0;  // characters of the original text shown before the ellipsis
  std::size_t bytes = 0;         // the memory the layout holds (see layoutBytes)
};

TextLayout::TextLayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextLayout::~TextLayout() = default;

namespace {

constexpr double kUnbounded = 1e6;

// The bound of the layout cache, in bytes its entries hold.
constexpr std::size_t kCacheBytes = 8u << 20;
// Per cache entry besides its key and layout: the list node, the map node and bucket, the shared count.
constexpr std::size_t kCacheEntryOverhead = 160;

// The memory a laid-out QTextLayout holds, from what it was given: the layout and its engine with their font and
// option copies (fixed), and per UTF-16 unit the text, the character attributes, the cluster map and the glyphs kept
// for drawing (glyph id, advance, offset, attributes and justification, with the engine's growth room), per line its
// line record, and per format range its character format. Calibrated against the heap's growth over many layouts
// (tests/platform/views/TextTest.cpp, LayoutCacheIsBoundInBytes).
std::size_t qtLayoutBytes(std::size_t units, std::size_t lines, std::size_t formats) {
  constexpr std::size_t kFixed = 3800, kPerUnit = 40, kPerLine = 16, kPerFormat = 160;
  return kFixed + units * kPerUnit + lines * kPerLine + formats * kPerFormat;
}

QTextCharFormat charFormat(const TextAttributes& a, const TextLayout::Options& o) {
  QTextCharFormat f;
  f.setFont(detail::qfont(a.font.value_or(o.font)), QTextCharFormat::FontPropertiesAll);
  f.setForeground(detail::toQColor(a.color.value_or(o.color)));
  if (a.backgroundColor) f.setBackground(detail::toQColor(*a.backgroundColor));
  if (a.underline) f.setFontUnderline(true);
  return f;
}

// How the lines of one text are broken and bounded, from its first paragraph's style and the options.
struct LineRules {
  ParagraphStyle para;
  LineBreakMode mode = LineBreakMode::WordWrap;
  bool truncating = false;
  bool boundedWidth = false;
  double width = 0;
  double maxHeight = 0;
};

LineRules lineRulesFor(const AttributedString& s, const TextLayout::Options& o) {
  LineRules rules;
  const TextAttributes first = s.attributesAt(0);
  rules.para = first.paragraph.value_or(ParagraphStyle{o.alignment, o.lineBreakMode, 0, 0});
  rules.mode = first.paragraph ? rules.para.lineBreakMode : o.lineBreakMode;
  rules.truncating = rules.mode == LineBreakMode::TruncateTail || rules.mode == LineBreakMode::TruncateHead ||
                     rules.mode == LineBreakMode::TruncateMiddle;
  // Callers pass "unlimited" as infinity or as a huge number (the largest float); both mean no width limit (and Qt's
  // fixed-point line widths would overflow on the latter).
  rules.boundedWidth = o.container.width < kUnbounded;
  rules.width = rules.boundedWidth ? std::max(o.container.width, 0.0) : kUnbounded;
  rules.maxHeight = o.container.height;  // compared only, never handed to Qt
  return rules;
}

// The text as Qt lays it out: every line or paragraph break a line separator, so that one layout holds it all.
QString textToLayOut(const AttributedString& s) {
  QString text = QString::fromUtf16(s.utf16().data(), static_cast<qsizetype>(s.utf16().size()));
  for (auto& ch : text)
    if (ch == u'\n' || ch == QChar::ParagraphSeparator) ch = QChar::LineSeparator;
  return text;
}

// The main layout of `impl->text`, with its wrap mode and the runs' formats; answers the number of formats.
std::size_t makeMainLayout(TextLayout::Impl& impl, const AttributedString& s, const TextLayout::Options& o,
                           const LineRules& rules) {
  impl.main = std::make_unique<QTextLayout>(impl.text, detail::qfont(o.font));
  QTextOption opt;
  opt.setWrapMode(o.maxLines == 1 ? QTextOption::NoWrap
                  : rules.mode == LineBreakMode::CharWrap ? QTextOption::WrapAnywhere
                                                          : QTextOption::WrapAtWordBoundaryOrAnywhere);
  opt.setUseDesignMetrics(true);
  impl.main->setTextOption(opt);
  QList<QTextLayout::FormatRange> formats;
  for (const auto& r : s.runs()) {
    QTextLayout::FormatRange fr;
    fr.start = static_cast<int>(r.range.location);
    fr.length = static_cast<int>(r.range.length);
    fr.format = charFormat(r.attributes, o);
    formats.push_back(fr);
  }
  impl.main->setFormats(formats);
  impl.main->setCacheEnabled(true);
  return static_cast<std::size_t>(formats.size());
}

// Lays out lines until the text, the line limit or the height runs out, and marks the layout truncated when one of
// the last two cut it short or a single unwrapped line is wider than the container.
void layOutLines(TextLayout::Impl& impl, const TextLayout::Options& o, const LineRules& rules) {
  impl.main->beginLayout();
  double y = 0;
  std::int64_t consumed = 0;
  while (true) {
    QTextLine line = impl.main->createLine();
    if (!line.isValid()) break;
    line.setLeadingIncluded(true);
    line.setLineWidth(rules.width);
    // Unrounded: the fonts' line heights (leading included), so measurements add up exactly.
    const double h = line.ascent() + line.descent() + line.leading();
    const bool overLimit = o.maxLines > 0 && static_cast<int>(impl.lines.size()) >= o.maxLines;
    const bool overHeight = !impl.lines.empty() && y + h > rules.maxHeight + 0.01;
    if (overLimit || overHeight) {
      impl.truncated = true;
      break;
    }
    line.setPosition(QPointF(0, y));
    impl.lines.push_back({impl.main.get(), line.lineNumber(), 0, y, line.naturalTextWidth(), h, line.textStart(),
                          line.textLength(), false});
    consumed = line.textStart() + line.textLength();
    y += h + rules.para.lineSpacing;
  }
  impl.main->endLayout();
  if (!impl.truncated && o.maxLines == 1 && consumed < impl.text.size()) impl.truncated = true;
  // A single unwrapped line wider than the container is truncated as well.
  const bool overWide = !impl.lines.empty() && impl.main->textOption().wrapMode() == QTextOption::NoWrap &&
                        impl.lines.back().width > rules.width + 0.01;
  if (overWide) impl.truncated = true;
}

// The last line replaced by a layout of its own that shows the rest of its paragraph elided where the mode says, or
// ends with an ellipsis when the line fits but more paragraphs follow.
void elideLastLine(TextLayout::Impl& impl, const AttributedString& s, const TextLayout::Options& o,
                   const LineRules& rules) {
  const QString& text = impl.text;
  auto& last = impl.lines.back();
  QString rest = text.mid(static_cast<int>(last.start));
  const int sep = rest.indexOf(QChar::LineSeparator);
  const bool moreParagraphs = sep >= 0 && sep < rest.size() - 1;
  if (sep >= 0) rest = rest.left(sep);
  const TextAttributes a = s.attributesAt(last.start);
  const QFont f = detail::qfont(a.font.value_or(o.font));
  QFontMetricsF fm(f);
  const Qt::TextElideMode em = rules.mode == LineBreakMode::TruncateHead     ? Qt::ElideLeft
                               : rules.mode == LineBreakMode::TruncateMiddle ? Qt::ElideMiddle
                                                                             : Qt::ElideRight;
  QString shown = fm.elidedText(rest, em, rules.width);
  if (shown == rest && moreParagraphs) {
    // The line fits but more paragraphs follow: end it with an ellipsis, shortening it as needed.
    QString cut = rest;
    while (!cut.isEmpty() && fm.horizontalAdvance(cut + QChar(0x2026)) > rules.width) cut.chop(1);
    shown = cut + QChar(0x2026);
  }
  impl.tailVisible = em == Qt::ElideRight ? std::max<qsizetype>(shown.size() - 1, 0) : 0;
  impl.tail = std::make_unique<QTextLayout>(shown, f);
  QTextOption topt;
  topt.setWrapMode(QTextOption::NoWrap);
  topt.setUseDesignMetrics(true);
  impl.tail->setTextOption(topt);
  QTextLayout::FormatRange fr;
  fr.start = 0;
  fr.length = static_cast<int>(shown.size());
  fr.format = charFormat(a, o);
  impl.tail->setFormats({fr});
  impl.tail->beginLayout();
  QTextLine tl = impl.tail->createLine();
  tl.setLeadingIncluded(true);
  tl.setLineWidth(kUnbounded);
  tl.setPosition(QPointF(0, last.y));
  impl.tail->endLayout();
  const double th = tl.ascent() + tl.descent() + tl.leading();
  last = {impl.tail.get(), 0, 0, last.y, std::min(tl.naturalTextWidth(), rules.width), std::max(last.height, th),
          last.start, static_cast<std::int64_t>(text.size()) - last.start, true};
}

// Each line placed across the container (or the widest line, when the width is unbounded) by the alignment of its
// own paragraph; the used size follows.
void alignLines(TextLayout::Impl& impl, const AttributedString& s, const TextLayout::Options& o,
                const LineRules& rules) {
  double usedW = 0;
  for (const auto& l : impl.lines) usedW = std::max(usedW, l.width);
  const double alignW = rules.boundedWidth ? o.container.width : usedW;
  impl.minX = impl.lines.empty() ? 0 : kUnbounded;
  for (auto& l : impl.lines) {
    const auto lineParagraph = s.attributesAt(l.start).paragraph;
    const TextAlignment al = lineParagraph ? lineParagraph->alignment : o.alignment;
    const double k = al == TextAlignment::Center ? 0.5 : al == TextAlignment::Right ? 1.0 : 0.0;
    l.x = std::max(0.0, (alignW - l.width) * k);
    impl.minX = std::min(impl.minX, l.x);
  }
  const double usedH = impl.lines.empty() ? 0 : impl.lines.back().y + impl.lines.back().height;
  impl.used = {usedW, usedH};
}

std::size_t heldBytes(const TextLayout::Impl& impl, std::size_t formats) {
  std::size_t bytes = sizeof(TextLayout) + sizeof(TextLayout::Impl) +
                      impl.lines.capacity() * sizeof(TextLayout::Impl::Line) +
                      qtLayoutBytes(static_cast<std::size_t>(impl.text.size()),
                                    static_cast<std::size_t>(impl.main->lineCount()), formats);
  if (impl.tail) bytes += qtLayoutBytes(static_cast<std::size_t>(impl.tail->text().size()), 1, 1);
  return bytes;
}

std::unique_ptr<TextLayout::Impl> layoutText(const AttributedString& s, const TextLayout::Options& o) {
  auto impl = std::make_unique<TextLayout::Impl>();
  impl->text = textToLayOut(s);
  if (impl->text.isEmpty()) {
    impl->bytes = sizeof(TextLayout) + sizeof(TextLayout::Impl);
    return impl;
  }
  const LineRules rules = lineRulesFor(s, o);
  const std::size_t formats = makeMainLayout(*impl, s, o, rules);
  layOutLines(*impl, o, rules);
  if (impl->truncated && rules.truncating && !impl->lines.empty()) elideLastLine(*impl, s, o, rules);
  alignLines(*impl, s, o, rules);
  impl->bytes = heldBytes(*impl, formats);
  return impl;
}

// The cache: a key made of the text, its runs and the options, most recently used first, bounded by the bytes its
// entries hold (a long text's layout holds a hundred times what a short one does).
struct Cache {
  struct Entry {
    std::string key;
    std::shared_ptr<const TextLayout> layout;
    std::size_t bytes = 0;
  };
  std::mutex mutex;
  std::list<Entry> order;
  std::unordered_map<std::string_view, decltype(order)::iterator> map;
  std::size_t bytes = 0;
};

Cache& cache() {
  static Cache c;
  return c;
}

template <class T>
void put(std::string& k, const T& v) {
  k.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void putAttributes(std::string& k, const TextAttributes& a) {
  auto putColor = [&](const std::optional<Color>& c) {
    put(k, c.has_value());
    if (c) put(k, c->argb());
  };
  put(k, a.font.has_value());
  if (a.font) put(k, a.font->pointSize()), put(k, static_cast<int>(a.font->isBold()));
  putColor(a.color);
  putColor(a.backgroundColor);
  put(k, a.paragraph.has_value());
  if (a.paragraph) {
    put(k, static_cast<int>(a.paragraph->alignment));
    put(k, static_cast<int>(a.paragraph->lineBreakMode));
    put(k, a.paragraph->lineSpacing);
  }
  put(k, a.underline);
}

std::string cacheKey(const AttributedString& s, const TextLayout::Options& o) {
  std::string k;
  k.reserve(s.utf16().size() * 2 + 64 + s.runs().size() * 48);
  put(k, o.container.width), put(k, o.container.height), put(k, o.maxLines);
  put(k, static_cast<int>(o.alignment)), put(k, static_cast<int>(o.lineBreakMode));
  put(k, o.font.pointSize()), put(k, static_cast<int>(o.font.isBold())), put(k, o.color.argb());
  for (const auto& r : s.runs()) {
    put(k, r.range.location), put(k, r.range.length);
    putAttributes(k, r.attributes);
  }
  k.push_back('|');
  k.append(reinterpret_cast<const char*>(s.utf16().data()), s.utf16().size() * sizeof(char16_t));
  return k;
}

}  // namespace

std::shared_ptr<const TextLayout> TextLayout::make(const AttributedString& text, const Options& options) {
  std::string key = cacheKey(text, options);
  auto& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (auto it = c.map.find(key); it != c.map.end()) {
      c.order.splice(c.order.begin(), c.order, it->second);
      return it->second->layout;
    }
  }
  auto layout = std::make_shared<const TextLayout>(layoutText(text, options));
  // The entry: its key (once, the map's view points into it), the list and map nodes, and the layout.
  const std::size_t bytes = layout->byteSize() + key.capacity() + kCacheEntryOverhead;
  std::lock_guard lock(c.mutex);
  if (c.map.count(key)) return layout;
  // A layout larger than the whole bound is handed out without being kept.
  if (bytes > kCacheBytes) return layout;
  c.order.push_front({std::move(key), layout, bytes});
  c.map.emplace(c.order.front().key, c.order.begin());
  c.bytes += bytes;
  while (c.bytes > kCacheBytes) {
    c.bytes -= c.order.back().bytes;
    c.map.erase(c.order.back().key);
    c.order.pop_back();
  }
  return layout;
}

std::shared_ptr<const TextLayout> TextLayout::make(const std::string& text, const Options& options) {
  return make(AttributedString(text), options);
}

void TextLayout::clearCache() {
  std::lock_guard lock(cache().mutex);
  cache().map.clear();
  cache().order.clear();
  cache().bytes = 0;
}

void TextLayout::releaseGlyphCaches() {
  // The thread's font cache goes; engines still held by a font or a layout live on until those let go, and a font
  // looks its engine up in the new cache the next time it is used.
  QFont::cleanup();
}

std::size_t TextLayout::cacheSize() {
  std::lock_guard lock(cache().mutex);
  return cache().map.size();
}

std::size_t TextLayout::cacheBytes() {
  std::lock_guard lock(cache().mutex);
  return cache().bytes;
}

std::size_t TextLayout::byteSize() const { return impl_->bytes; }

Size TextLayout::usedSize() const { return impl_->used; }
Rect TextLayout::usedRect() const { return {Point{impl_->minX, 0}, impl_->used}; }
int TextLayout::lineCount() const { return static_cast<int>(impl_->lines.size()); }
bool TextLayout::isTruncated() const { return impl_->truncated; }

std::vector<Rect> TextLayout::lineRects() const {
  std::vector<Rect> out;
  for (const auto& l : impl_->lines) out.emplace_back(l.x, l.y, l.width, l.height);
  return out;
}

std::vector<Rect> TextLayout::rectsForRange(TextRange range) const {
  std::vector<Rect> out;
  if (range.length <= 0) return out;
  for (const auto& l : impl_->lines) {
    std::int64_t s = std::max(range.location, l.start), e = std::min(range.end(), l.start + l.length);
    if (e <= s) continue;
    QTextLine ql = l.owner->lineAt(l.index);
    if (l.elided) {
      // Only the characters before the ellipsis are shown.
      const std::int64_t visibleEnd = l.start + impl_->tailVisible;
      e = std::min(e, visibleEnd);
      if (e <= s) continue;
      s -= l.start, e -= l.start;
    }
    const double x1 = ql.cursorToX(static_cast<int>(s)), x2 = ql.cursorToX(static_cast<int>(e));
    out.emplace_back(l.x + std::min(x1, x2), l.y, std::fabs(x2 - x1), l.height);
  }
  return out;
}

Rect TextLayout::boundingRectForRange(TextRange range) const {
  Rect r;
  bool any = false;
  for (const Rect& x : rectsForRange(range)) {
    r = any ? r.united(x) : x;
    any = true;
  }
  return r;
}

std::int64_t TextLayout::characterIndexAt(Point p) const {
  for (const auto& l : impl_->lines) {
    if (p.y < l.y || p.y >= l.y + l.height) continue;
    if (p.x < l.x || p.x >= l.x + l.width) return kNotFound;
    QTextLine ql = l.owner->lineAt(l.index);
    // The character whose advance holds x.
    const int c = ql.xToCursor(p.x - l.x, QTextLine::CursorOnCharacter);
    const std::int64_t idx = l.elided ? l.start + c : c;
    if (l.elided && c >= impl_->tailVisible) return kNotFound;
    return std::clamp<std::int64_t>(idx, l.start, l.start + l.length - 1);
  }
  return kNotFound;
}

Rect TextLayout::caretRect(std::int64_t index) const {
  const auto& lines = impl_->lines;
  if (lines.empty()) return {};
  index = std::max<std::int64_t>(0, index);
  // The line holding the index; an index at a line's end belongs to the next line when that one starts there.
  const Impl::Line* line = &lines.back();
  for (const auto& l : lines) {
    if (index < l.start + l.length || (&l == &lines.back())) {
      line = &l;
      break;
    }
  }
  index = std::clamp<std::int64_t>(index, line->start, line->start + line->length);
  QTextLine ql = line->owner->lineAt(line->index);
  std::int64_t local = line->elided ? std::min(index - line->start, impl_->tailVisible) : index;
  return {line->x + ql.cursorToX(static_cast<int>(local)), line->y, 0, line->height};
}

std::int64_t TextLayout::caretIndexAt(Point p) const {
  const auto& lines = impl_->lines;
  if (lines.empty()) return 0;
  const Impl::Line* line = &lines.front();
  for (const auto& l : lines) {
    line = &l;
    if (p.y < l.y + l.height) break;
  }
  QTextLine ql = line->owner->lineAt(line->index);
  const int c = ql.xToCursor(p.x - line->x, QTextLine::CursorBetweenCharacters);
  std::int64_t idx = line->elided ? line->start + std::min<std::int64_t>(c, impl_->tailVisible) : c;
  std::int64_t end = line->start + line->length;
  // Stay before a line break that closes the line.
  if (end > line->start && end <= impl_->text.size()) {
    const QChar last = impl_->text.at(static_cast<int>(end - 1));
    if (last == QChar('\n') || last == QChar::LineSeparator || last == QChar::ParagraphSeparator) --end;
  }
  return std::clamp<std::int64_t>(idx, line->start, end);
}

void TextLayout::draw(Painter& painter, Point origin) const {
  QPainter* qp = painter.qpainter();
  for (const auto& l : impl_->lines) {
    QTextLine ql = l.owner->lineAt(l.index);
    // The line already sits at (0, y) in its layout; shift it by the alignment offset.
    ql.draw(qp, QPointF(origin.x + l.x, origin.y));
  }
}

Size measureText(const std::string& text, const Font& font, double width, int maxLines, LineBreakMode mode) {
  TextLayout::Options o;
  o.container.width = width;
  o.maxLines = maxLines;
  o.font = font;
  o.lineBreakMode = mode;
  return TextLayout::make(text, o)->usedSize();
}

Size measureText(const AttributedString& text, Size maxSize, int maxLines) {
  TextLayout::Options o;
  o.container = maxSize;
  o.maxLines = maxLines;
  return TextLayout::make(text, o)->usedSize();
}

}  // namespace views
