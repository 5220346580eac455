/*
 * Draws the three kinds of rows in the book list: books, section headers and the closing feedback
 * row. In each cell cellDidLoad creates the subviews and layoutSubviews places them, while the
 * book and header cells take their content from the item in cellWillAppear. A book row's height is
 * computed separately in heightForName, which repeats the margins of layoutSubviews, so a change
 * to one needs the same change in the other. A tap on the feedback button travels through the cell
 * to the handler stored in its item.
 */
#include "homework/KLTExerciseBookRows.h"

#include <cmath>

#include "homework/KLTHomeworkViewerRows.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "ui/KLTColor.h"

using foundation::Json;
namespace json = foundation::json;
using KLTHomeworkText::localized;
using KLTHomeworkText::screenWidth;
using views::Rect;

namespace {

const views::Color kNameColor = views::Color::rgb(68, 68, 68);
const views::Color kInfoColor = views::Color::rgb(191, 188, 184);

// Sets the resting and the selected colour together. The header and feedback rows pass white for
// both, so selecting them changes nothing visible.
void bookRowBackgrounds(KLTTableViewCell& cell, const views::Color& color, const views::Color& selected) {
  cell.setBackgroundColor(color);
  cell.setNormalBackgroundColor(color);
  cell.setSelectionBackgroundColor(selected);
}

}  // namespace

// ---- book row ----

views::AttributedString KLTExerciseBookCell::showName(const views::DataRecord& book) {
  views::TextAttributes style;
  style.font = views::Font::system(14);
  style.color = kNameColor;
  return views::AttributedString(json::textValue(book.valueForKeyPath("name")).value_or(""), style);
}

// The press goes on the first line and the ISBN on the second. A missing press leaves its line
// empty, so the ISBN keeps its place in the two-line label.
views::AttributedString KLTExerciseBookCell::showInfo(const views::DataRecord& book) {
  views::TextAttributes style;
  style.font = views::Font::system(11);
  style.color = kInfoColor;
  return views::AttributedString(json::textValue(book.valueForKeyPath("press")).value_or("") + "\n" +
                                     json::textValue(book.valueForKeyPath("isbn")).value_or(""),
                                 style);
}

// Splits the keyword at spaces and styles the first occurrence of each word. The match is exact,
// including case: for "math 7" in "Grade 7 Math 7" only the 7 at offset 6 is styled. Words that do
// not occur are skipped.
views::AttributedString KLTExerciseBookCell::showKeywordsInText(const views::AttributedString& input,
                                                                const std::optional<std::string>& keyword,
                                                                const views::TextAttributes& style) {
  if (!keyword || keyword->empty()) return input;
  views::AttributedString result = input;
  const std::u16string& plain = input.utf16();
  std::size_t start = 0;
  const std::string& words = *keyword;
  // The bound includes the size because a trailing space puts start right at the end: for "math "
  // start becomes 5, the word is empty and the loop breaks.
  while (start <= words.size()) {
    const std::size_t space = words.find(' ', start);
    const std::string word = words.substr(start, space == std::string::npos ? std::string::npos : space - start);
    if (!word.empty()) {
      // Search and range both count UTF-16 units; byte offsets of the UTF-8 text would be off
      // after the first non-ASCII character.
      const std::u16string needle = foundation::str::toUtf16(word);
      const std::size_t at = plain.find(needle);
      if (at != std::u16string::npos) {
        result.setAttributes({static_cast<std::int64_t>(at), static_cast<std::int64_t>(needle.size())}, style);
      }
    }
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return result;
}

// The 66 points cover what layoutSubviews puts around the name: 14 above it, 1 of rounding, a gap
// of 4, 34 for the info label and 13 left below. A name measuring 41 over two lines gives a row of
// 107, with the info label ending at 94. The width assumes a row as wide as the screen.
double KLTExerciseBookCell::heightForName(const std::string& name) {
  const views::Font font = views::Font::system(14);
  const double h = std::floor(views::measureText(name, font, screenWidth() - 110).height);
  // One line keeps the row at 85 points; every further line adds its height. Our font's 14-point line is a little
  // over 20 points, so a line is judged by the font's own line height.
  return h <= std::ceil(font.lineHeight()) ? 85 : h + 66;
}

double KLTExerciseBookCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                           const views::TableFormManager&) {
  return heightForName(showName(item->datasource()).text());
}

void KLTExerciseBookCell::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  bookRowBackgrounds(*this, views::Color::white(), views::Color::rgb(249, 248, 247));
  ivBook = std::make_shared<views::ImageView>(views::Image::named("homework_book"));
  ivAnswer = std::make_shared<views::ImageView>(views::Image::named("homework_book_answer"));
  labName = std::make_shared<views::Label>();
  // 0 sets no limit on lines, so a long name wraps, and heightForName gives the row the height for
  // it.
  labName->setNumberOfLines(0);
  labInfo = std::make_shared<views::Label>();
  labInfo->setNumberOfLines(2);
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{ivBook, ivAnswer, labName, labInfo})
    contentView().addSubview(v);
}

void KLTExerciseBookCell::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  auto bookItem = itemAs<KLTExerciseBookCellItem>();
  const auto& book = item()->datasource();
  views::TextAttributes highlight;
  highlight.font = views::Font::system(14);
  highlight.color = views::Color::rgb(47, 171, 246);
  // The highlight repeats the name's font size of 14, so a marked word changes colour but not its
  // width, and the measured height still holds.
  labName->setAttributedText(showKeywordsInText(showName(book), bookItem ? bookItem->searchKey : std::nullopt,
                                                highlight));
  labInfo->setAttributedText(showInfo(book));
  // Set both ways each time, so a cell shown again for another book does not keep the old state. A
  // missing or unreadable status counts as 0 and hides the mark.
  ivAnswer->setHidden(json::int64Value(book.valueForKeyPath("parse_status")).value_or(0) != 1);
  // The name's height depends on the text just set, so the frames have to be computed again.
  setNeedsLayout();
}

void KLTExerciseBookCell::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  // Layout may run before cellDidLoad has created the subviews.
  if (!labName) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  ivBook->setFrame(Rect(14, (h - 57) / 2, 44, 57));
  // The 110 points are 72 to the left of the name and 38 to its right. At a width of 320 the name
  // ends at 282, 4 points before the answer mark at 286.
  const double nameWidth = w - 110;
  // Rounds the measured height down and adds 1, so 41.6 becomes 42 and the last line is not cut.
  // The floor of 20 keeps the info label in place when the name is empty.
  const double nameHeight = std::max(20.0, std::floor(views::measureText(labName->text(), labName->font(),
                                                                         nameWidth).height) + 1);
  labName->setFrame(Rect(72, 14, nameWidth, nameHeight));
  labInfo->setFrame(Rect(72, labName->frame().maxY() + 4, nameWidth, 34));
  ivAnswer->setFrame(Rect(w - 34, 14, 20, 20));
}

// ---- header row ----

void KLTExerciseBookSectionCell::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  bookRowBackgrounds(*this, views::Color::white(), views::Color::white());
  title = std::make_shared<views::Label>();
  title->setFont(views::Font::system(12));
  title->setTextColor(KLTColor::grayColor03());
  indicator = std::make_shared<views::ActivityIndicator>(views::ActivityIndicatorStyle::Gray);
  contentView().addSubview(title);
  contentView().addSubview(indicator);
}

void KLTExerciseBookSectionCell::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  // A header's data source is the text itself and not a dictionary, so it is read whole; anything
  // without text shows an empty title.
  title->setText(
      json::textValue(item()->datasource().json() ? std::optional<Json>(*item()->datasource().json()) : std::nullopt)
          .value_or(""));
  auto section = itemAs<KLTExerciseBookSectionItem>();
  const bool spinning = section && section->showIndicator;
  // This width also shifts the title: it starts at 34 with the indicator and at 14 without.
  // layoutSubviews takes the same amount off the title's width, so its right margin stays 14.
  layoutIndicatorWidth = spinning ? 20 : 0;
  indicator->setHidden(!spinning);
  if (spinning) {
    indicator->startAnimating();
  } else {
    indicator->stopAnimating();
  }
  setNeedsLayout();
}

void KLTExerciseBookSectionCell::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  if (!title) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  indicator->setFrame(Rect(14, (h - 20) / 2, layoutIndicatorWidth, 20));
  title->setFrame(Rect(14 + layoutIndicatorWidth, 0, w - 28 - layoutIndicatorWidth, h));
}

// ---- feedback row ----

void KLTExerciseFeedbackCell::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  bookRowBackgrounds(*this, views::Color::white(), views::Color::white());
  labText = std::make_shared<views::Label>();
  labText->setFont(views::Font::system(12));
  labText->setTextColor(KLTColor::grayColor03());
  labText->setTextAlignment(views::TextAlignment::Center);
  labText->setText(localized("TEXT_EXERCISE_FEEDBACK_TIP"));
  btnFeedback = std::make_shared<views::Button>();
  btnFeedback->setTitle(localized("TEXT_EXERCISE_FEEDBACK"));
  btnFeedback->setTitleColor(KLTColor::blueColor01());
  btnFeedback->titleLabel()->setFont(views::Font::system(14));
  btnFeedback->layer().setBorderColor(KLTColor::blueColor01());
  btnFeedback->layer().setBorderWidth(1);
  btnFeedback->layer().setCornerRadius(4);
  // The button is held by the cell and keeps this handler, so the cell is captured weakly to avoid
  // a cycle.
  auto weak = foundation::weak_this(this);
  btnFeedback->addTarget(
      [weak](views::Control&, views::ControlEvent) {
        if (auto self = weak.lock()) self->onFeedbackClick();
      },
      views::ControlEvent::TouchUpInside);
  contentView().addSubview(labText);
  contentView().addSubview(btnFeedback);
}

// The button ends 100 points from the top, so the row needs at least that height to show it whole.
void KLTExerciseFeedbackCell::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  if (!labText) return;
  const double w = contentView().bounds().width();
  labText->setFrame(Rect(14, 24, w - 28, 20));
  btnFeedback->setFrame(Rect((w - 140) / 2, 60, 140, 40));
}

// The item is looked up at the tap, so the handler called is that of the row the cell shows then.
// Without an item or a handler the tap does nothing.
void KLTExerciseFeedbackCell::onFeedbackClick() {
  auto foot = itemAs<KLTExerciseFootItem>();
  if (foot && foot->clickHandler) foot->clickHandler(foot);
}
