#pragma once
// Fonts, attributed strings and text layout. Every font maps to one CJK-capable family (Noto Sans CJK SC) so that
// measurements are the same on every machine. Indexes and ranges count UTF-16 units, like the app's strings.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Color.h"
#include "platform/views/Geometry.h"

namespace views {

class Painter;

enum class FontWeight { UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };

// A font: the family is fixed, so a point size and a weight describe it. Weights up to Medium draw with the regular
// face, Semibold and above with the bold one (the only two faces of the family that are installed).
class Font {
 public:
  Font() = default;
  explicit Font(double pointSize, FontWeight weight = FontWeight::Regular) : size_(pointSize), weight_(weight) {}
  static Font system(double pointSize) { return Font(pointSize); }
  static Font bold(double pointSize) { return Font(pointSize, FontWeight::Bold); }

  double pointSize() const { return size_; }
  FontWeight weight() const { return weight_; }
  bool isBold() const { return weight_ >= FontWeight::Semibold; }
  Font withSize(double pointSize) const { return Font(pointSize, weight_); }

  // Metrics in points (cached per size and weight).
  double ascender() const;
  double descender() const;  // positive: the depth below the baseline
  double leading() const;
  // The distance between baselines of consecutive lines: ascender + descender + leading.
  double lineHeight() const;
  // Advance width of a single line of text.
  double widthOf(const std::string& text) const;

  static const std::string& familyName();
  // The colour emoji family that text falls back to for the characters the main family lacks (emoji such as 🙏 and
  // 😀, which it would otherwise draw as empty boxes), in drawing and in measurement alike.
  static const std::string& emojiFamilyName();
  // Whether the family is installed (otherwise text falls back to another font and measurements drift).
  static bool familyAvailable();

  friend bool operator==(const Font&, const Font&) = default;

 private:
  double size_ = 17;
  FontWeight weight_ = FontWeight::Regular;
};

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::Natural;
  LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
  double lineSpacing = 0;  // extra space between lines of a paragraph
  double paragraphSpacing = 0;
  friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// Attributes of a run; an unset attribute falls back to the layout's defaults (17 pt regular, black, left).
struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> color;
  std::optional<Color> backgroundColor;
  std::optional<ParagraphStyle> paragraph;
  bool underline = false;
  friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
  // Attributes of `o` that are set override ours.
  TextAttributes merged(const TextAttributes& o) const;
};

struct TextRange {
  std::int64_t location = 0, length = 0;
  std::int64_t end() const { return location + length; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};
inline constexpr std::int64_t kNotFound = std::numeric_limits<std::int64_t>::max();

// Text with runs of attributes. Ranges count UTF-16 units.
class AttributedString {
 public:
  struct Run {
    TextRange range;
    TextAttributes attributes;
  };

  AttributedString() = default;
  explicit AttributedString(const std::string& utf8, const TextAttributes& attributes = {});

  std::string text() const;  // UTF-8
  const std::u16string& utf16() const { return text_; }
  std::int64_t length() const { return static_cast<std::int64_t>(text_.size()); }
  bool empty() const { return text_.empty(); }

  void append(const AttributedString& other);
  void append(const std::string& utf8, const TextAttributes& attributes = {});
  // Replaces the attributes in a range (clamped to the text).
  void setAttributes(TextRange range, const TextAttributes& attributes);
  // Merges attributes into a range: set attributes of `attributes` override, others stay.
  void addAttributes(TextRange range, const TextAttributes& attributes);
  // The attributes at an index and the run holding it.
  TextAttributes attributesAt(std::int64_t index, TextRange* effectiveRange = nullptr) const;
  // Runs cover the whole text, in order, with no empty run.
  const std::vector<Run>& runs() const { return runs_; }
  AttributedString substring(TextRange range) const;
  // The first occurrence of `needle` at or after `from`, as a UTF-16 range; {kNotFound, 0} when absent.
  TextRange find(const std::string& needle, std::int64_t from = 0) const;

  friend bool operator==(const AttributedString& a, const AttributedString& b) {
    return a.text_ == b.text_ && a.runsEqual(b);
  }

 private:
  bool runsEqual(const AttributedString& b) const;
  void normalize();
  std::u16string text_;
  std::vector<Run> runs_;
};

// Laid-out text in a container of a given size (an infinite dimension means unbounded), starting at the
// container's top-left corner. Lines stack at the fonts' line heights (leading included). When more lines than
// `maxLines` (0: no limit) or than fit the container's height would be needed, the last kept line is truncated with
// an ellipsis under the truncating line-break modes and cut otherwise.
class TextLayout {
 public:
  struct Options {
    Size container{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    int maxLines = 0;
    // Used where the text's own paragraph style does not say otherwise.
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    Font font;
    Color color = Color::black();
  };

  // Layouts are cached by content and options; measuring the same text again is a lookup. The cache keeps the most
  // recently used layouts up to a bound in bytes of the memory they hold (8 MiB); a layout larger than that is not
  // kept. Any thread.
  static std::shared_ptr<const TextLayout> make(const AttributedString& text, const Options& options);
  static std::shared_ptr<const TextLayout> make(const std::string& text, const Options& options);
  static void clearCache();
  // Drops the calling thread's font engines that nothing holds any more, with the glyphs they keep and the font
  // files they map; the next text drawn loads what it needs again. Fonts and layouts still alive stay usable.
  static void releaseGlyphCaches();
  // The layouts kept, and the bytes they hold with their keys.
  static std::size_t cacheSize();
  static std::size_t cacheBytes();

  ~TextLayout();

  // The size used by the text: the widest line by the total height of the lines, before alignment.
  Size usedSize() const;
  // {origin, usedSize} where the origin x is the left edge of the leftmost aligned line.
  Rect usedRect() const;
  int lineCount() const;
  bool isTruncated() const;
  // The memory the layout holds: its lines, and the text, glyphs and formats its shaping keeps for drawing.
  std::size_t byteSize() const;
  // Each line's rectangle (aligned, its natural width, its height).
  std::vector<Rect> lineRects() const;
  // One rectangle per line the range touches, covering the glyphs of the range.
  std::vector<Rect> rectsForRange(TextRange range) const;
  // The union of rectsForRange; the null rectangle when the range shows nothing (e.g. it was truncated away).
  Rect boundingRectForRange(TextRange range) const;
  // The character under a point, or kNotFound.
  std::int64_t characterIndexAt(Point p) const;
  // The caret before UTF-16 position `index` (the end of the text for a larger one): zero width, the height of its
  // line. The null rectangle when the text has no lines.
  Rect caretRect(std::int64_t index) const;
  // The caret position nearest to a point (between characters; the first or last line when above or below the
  // text, never after a line's closing line break); 0 when the text has no lines.
  std::int64_t caretIndexAt(Point p) const;

  // Draws the lines with the top-left corner of the container at `origin`.
  void draw(Painter& painter, Point origin) const;

  struct Impl;
  explicit TextLayout(std::unique_ptr<Impl> impl);
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Measuring shortcuts built on TextLayout.
// The size of `text` laid out within `width` (infinity: one line per paragraph) using the font's line height and
// leading, as a bounding box with fractional edges (round up before sizing views).
Size measureText(const std::string& text, const Font& font, double width = std::numeric_limits<double>::infinity(),
                 int maxLines = 0, LineBreakMode mode = LineBreakMode::WordWrap);
Size measureText(const AttributedString& text, Size maxSize, int maxLines = 0);

}  // namespace views
