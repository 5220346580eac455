#pragma once
// A system notice addressed to a signed-in user (class membership requests and their outcomes and similar events),
// kept until the user has dealt with it (`is_deal`). One row per (user_id, oid).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/KLTUserType.h"
#include "store/KPManagedObject.h"

class KLTSystemNoticeEntity;
using KLTSystemNoticeEntityPtr = std::shared_ptr<KLTSystemNoticeEntity>;

class KLTSystemNoticeEntity : public KPEntity<KLTSystemNoticeEntity> {
 public:
  static constexpr const char* kEntityName = "KLTSystemNoticeEntity";
  using KPEntity::KPEntity;

  std::optional<std::string> oid() const { return textValue("oid"); }
  std::optional<std::int64_t> n_type() const { return integerValue("n_type"); }
  std::optional<std::string> n_text() const { return textValue("n_text"); }
  std::optional<foundation::Json> n_data() const { return valueForKey("n_data"); }
  std::optional<std::int64_t> n_utype() const { return integerValue("n_utype"); }
  std::optional<std::int64_t> created_at() const { return integerValue("created_at"); }
  // A notice whose flag was never set waits for the user.
  bool is_deal() const { return boolValue("is_deal").value_or(false); }
  std::optional<std::string> user_id() const { return textValue("user_id"); }
  void setIs_deal(bool v) { setAttribute("is_deal", foundation::Json(v)); }

  // The localized title of the notice's type: "TEXT_NOTICE_TITLE_APPLY" (2010), "…_DISAGREE" (2011), "…_AGREE"
  // (2012), "…_MSG" for every other type.
  std::string title() const;
  // `created_at` (ms) as a relative notice time ("刚刚", "N分钟前", …); the moment 0 when it is missing.
  std::string time() const;

  // The row of the user and notice id (made when missing); nothing unless both are non-empty.
  static KLTSystemNoticeEntityPtr findOrInsertByUserId(const std::optional<std::string>& userId,
                                                       const std::optional<std::string>& systemNoticeId);
  // The user's notices for every role (n_utype 0) or the given one that are not dealt with, newest first.
  static std::vector<KLTSystemNoticeEntityPtr> findByUserId(const std::optional<std::string>& userId,
                                                            KLTUserType userType);
  // The same notices as their ids and kinds, the first `withRecords` of them with their entity objects too: read on
  // the store's queue and handed to `done` on the main queue (an empty list without a user or a store). A long list
  // costs the main thread its ids only: the other rows' objects are made and let go of on the store's queue.
  struct Listed {
    std::string oid;
    std::int64_t type = 0;
    KLTSystemNoticeEntityPtr record;
  };
  static void listByUserIdInBackground(const std::optional<std::string>& userId, KLTUserType userType,
                                       std::size_t withRecords, std::function<void(std::vector<Listed>)> done);
  // The user's rows of these notice ids, read on the store's queue and handed to `done` on the main queue by id (ids
  // without a row left out; nothing without a user or a store); nothing is made.
  using FoundNotices = std::unordered_map<std::string, KLTSystemNoticeEntityPtr>;
  static void findByUserIdAndOidsInBackground(const std::optional<std::string>& userId, std::vector<std::string> oids,
                                              std::function<void(FoundNotices)> done);
  // Stores every notice of the reply's "system_notices" (entries that cannot be stored are left out), all in one
  // store block (one save); nothing when the list is missing or empty.
  static std::optional<std::vector<KLTSystemNoticeEntityPtr>> receiveSystemNotices(
      const std::optional<foundation::Json>& reply, const std::optional<std::string>& userId, KLTUserType userType);
  using ReceivedNotices = std::function<void(std::optional<std::vector<KLTSystemNoticeEntityPtr>>)>;
  // receiveSystemNotices without waiting: the block is queued on the store's queue and `done` gets what it stored
  // on the main queue. Any thread.
  static void receiveSystemNoticesInBackground(foundation::Json reply, const std::optional<std::string>& userId,
                                               KLTUserType userType, ReceivedNotices done);
  // Lets go of these records on the main queue a thousand at a turn, starting at its next turn (after whatever was
  // queued there with copies of them): a record takes some microseconds to let go of, and a list of 20,000 let go of
  // at once held the main thread 80 ms. After a list of more than a thousand, the heap goes back to the system
  // (dispatch::giveBackFreeHeap). Main thread.
  static void releaseOnMainInSteps(std::vector<KLTSystemNoticeEntityPtr> notices);
  // Stores one notice dictionary for the user (found again by its "oid"); nothing without a dictionary, a user id
  // or an "oid". A notice already handled here keeps `is_deal` whatever the dictionary says. The user type is not
  // used.
  static KLTSystemNoticeEntityPtr receiveSystemNotice(const std::optional<foundation::Json>& notice,
                                                      const std::optional<std::string>& userId, KLTUserType userType);
};
