#pragma once
// The picture card: the message's "img" attachments as one picture scaled to the text column or as a grid of square
// tiles, three to a row, 2 apart. A thumbnail in the shared image cache's memory is set at once; others are looked
// up off the main thread (a low-priority global queue) and set on the main queue; a picture that is not cached is
// downloaded from its thumbnail address (failed addresses are tried again, at low priority). Pictures are decoded
// to cover their button at the screen's scale, never larger than the file; one that cannot be decoded, or whose
// header claims more than views::kMaxDecodePixels, leaves its button grey. A tap closes the input bar's panel
// (KLTRequireMessagePanelCloseNotification) and opens the gallery over the window's root controller at the tapped
// picture. Each time the card disappears the picture records drop the images they hold, the buttons drop theirs and
// the loads under way stop; the next appearance takes the pictures back from the caches (memory, then disk), so
// a card scrolled past keeps no bitmap, whether its view is kept for reuse or destroyed and made again.
#include <memory>
#include <string>
#include <vector>

#include "cards/KLTBaseMessageSubItem.h"
#include "cards/KLTMessagePanelNotifications.h"
#include "photos/KPPhotoImage.h"
#include "platform/views/Button.h"


class KLTMessageImageItem : public KLTBaseMessageSubItem {
 public:
  void pretreatData() override;
  // Every picture record drops the images it holds.
  void resetImages();
  // A server picture for the attachment: known by its cache key when "data.key" is a non-empty text, and by the
  // address "data.url" in any case, so a picture missing from the cache is downloaded; `imageInfo` is a copy of
  // "data".
  static KPPhotoImagePtr photoImageWithAttach(const foundation::Json& attachment);
  const std::vector<KPPhotoImagePtr>& photoImages() const { return photoImages_; }
  void setPhotoImages(std::vector<KPPhotoImagePtr> images) { photoImages_ = std::move(images); }

 private:
  std::vector<KPPhotoImagePtr> photoImages_;
};

class KLTMessageImageCard : public KLTBaseMessageSubCard {
 public:
  std::string className() const override { return "KLTMessageImageCard"; }
  static double heightWithSubItem(const KLTBaseMessageSubItem& item);
  // 0 without pictures; one picture: h × (W − 95) / w when wider than high, else W − 95 (also when the size is
  // missing or 0); n ≥ 2: rows of tiles (W − 99) / 3 high, 2 apart.
  static double heightWithImages(const KLTBaseMessageSubItem& item);

  void cardDidLoad() override;
  void cardWillAppear() override;
  void cardDidDisappear() override;
  void resetImages();
  void showImage();
  void button(const std::shared_ptr<views::Button>& button, const KPPhotoImagePtr& image);
  void onImageClick(const views::Button& button);

  const std::vector<std::shared_ptr<views::Button>>& btnImages() const { return btnImages_; }
  // The size a button's picture is decoded at: covering its frame at the main screen's scale.
  static views::DecodeSize decodeSizeOf(const views::Button& button);

 private:
  void initViews();
  void addHorizontalImage(const foundation::Json& info);
  void addVerticalImage(const foundation::Json& info);
  void addMultipleImage(const std::vector<KPPhotoImagePtr>& images);
  std::shared_ptr<views::Button> addButton(const views::Rect& frame, std::int64_t tag);
  // The buttons let go of their pictures, and answers still on their way are ignored.
  void dropShownImages();

  std::vector<std::shared_ptr<views::Button>> btnImages_;
  std::uint64_t generation_ = 0;  // moves on each time the card disappears
};
