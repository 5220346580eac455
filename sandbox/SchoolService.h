#pragma once
// The school service's operations, by resource key: accounts and sign-in, the two configurations, the upload
// token, classes and pupils, class messages with their reads, confirmations and comments, notices, feedback and
// activities. Requests come in as the key, the method and the decoded parameters (query and form together);
// replies go out as an HTTP status and a JSON object, errors as {"error": text}. Writing a class message queues
// one business event per other member of the class and hands each to `onEvent` (the message service pushes it).
// Plain C++ on one thread; the HTTP front, the control paths and the command line all call it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/KeptByBytes.h"
#include "sandbox/Operations.h"
#include "sandbox/SandboxStore.h"
#include "sandbox/wire/WireCodec.h"

namespace sandbox {

// The code every sign-in takes in the sandbox, and the code the client sends with every code request.
inline constexpr char kSignInCode[] = "1234";
// The error text of a request that needs a signed-in user and has none.
inline constexpr char kSessionError[] = "登录已失效，请重新登录";

class SchoolService {
 public:
  struct Options {
    std::string baseUrl;  // "http://127.0.0.1:PORT/": configuration, pictures, web pages
    int dailyCodeLimit = 5;  // codes per phone and day; 0 = no limit
    std::int64_t clockOffsetMs = 0;  // the school's clock against the real one (see realNowMs)
  };

  SchoolService(SandboxStore& store, Options options);

  // Loads the seed files of `seedDir` (documents keep their ids, so seeding again replaces instead of adding).
  // Messages are dated back from `nowMs` by their "minutes_ago". False with a text when a file is missing or bad.
  // A "minutes_ago" anywhere in a document (a confirmation's, say) dates that object back the same way. The newest
  // messages of each class (kOfflineBacklog) wait as offline events for every member of the class.
  static bool seed(SandboxStore& store, const std::string& seedDir, std::string* error,
                   std::int64_t nowMs = realNowMs());
  // The real wall clock, in milliseconds since 1970. The school's own clock (nowMs) runs at its pace from where
  // the options set it: a test starts the school and its apps on one chosen moment, so that what they show does
  // not hang on the hour at which the test runs.
  static std::int64_t realNowMs();
  static constexpr std::size_t kOfflineBacklog = 20;

  // Every resource key of the client's URL table, and whether the sandbox answers it.
  static const std::vector<std::string>& knownOperations();
  static bool serves(const std::string& name);

  ApiReply handle(const ApiRequest& request);

  // The user a live session belongs to; nothing for an unknown or revoked session.
  std::optional<std::string> userOfSession(const std::string& sessionId) const;
  std::optional<std::string> userIdOfPhone(const std::string& phone) const;
  // Revokes every session of the phone's user; how many were live, or nothing for an unknown phone.
  std::optional<int> revokeSessionsOf(const std::string& phone);
  // Marks every notice of the phone's user as dealt with, as if answered on another phone; how many were still
  // open, or nothing for an unknown phone.
  std::optional<int> dealNoticesOf(const std::string& phone);
  // Moves the school's clock on (never back): tests whose app runs on a virtual clock keep the two level, so that
  // what the school stamps after an app's moment is later than it.
  void advanceClock(std::int64_t ms) { clockOffsetMs_ += std::max<std::int64_t>(ms, 0); }
  // Writes a class message as the member with that phone in the class with that number, as if from their phone.
  ApiReply postAs(const std::string& phone, const std::string& classNumber, const std::string& text);

  // Cloud-store upload tokens handed out by "get_upload_token" (kept for the process). A token belongs to the
  // session that asked for it: it takes uploads while that session is live and for kUploadTokenLifeMs of the
  // school's clock, and names its user. Its user, or nothing for an unknown, expired or revoked token.
  std::optional<std::string> uploadTokenUser(const std::string& token) const;
  std::string newUploadToken(const std::string& sessionId);
  static constexpr std::int64_t kUploadTokenLifeMs = 3600 * 1000;

  // Sign-in codes: each code request is remembered by its "value" and phone until the process ends.
  int dailyCodeLimit() const { return options_.dailyCodeLimit; }
  void rememberCodeRequest(const std::string& value, const std::string& phone);
  bool codeWasRequested(const std::string& value, const std::string& phone) const;
  void notifyCode(const std::string& phone, const std::string& code);
  std::string newSession(const std::string& userId);

  // The class with that id when the user is one of its members; the message with that id when the user is a
  // member of its class.
  std::optional<Json> classOfMember(const std::string& classId, const std::string& userId) const;
  bool isMemberOf(const std::string& classId, const std::string& userId) const;
  std::optional<Json> visibleMessage(const std::string& messageId, const std::string& userId) const;
  // Stores a class message written by `sender` and queues its event for every other member; 602 when the sender is
  // not a member. A message whose "message_key" the sender has sent before is answered with the stored one, and
  // nothing is written or queued again.
  ApiReply writeMessage(const Json& sender, const Json& clazz, const Json& message);

  // For the operations of sandbox/operations/: the documents, new ids, the time, and the records the client
  // reads, built one way for every operation that returns them.
  SandboxStore& store() { return store_; }
  const std::string& baseUrl() const { return options_.baseUrl; }
  std::string newId();
  std::int64_t nowMs() const;
  // The school's date, "yyyy-MM-dd" in local time: the day that limits code requests.
  std::string today() const;
  // A class as the viewer sees it: the one record of every operation that returns classes, with the viewer's own
  // join status in it (2 may join, 4 in the class, 6 a request of theirs waits) and its creator as "user". Its
  // member lists ("teachers", "parents") only for a member of the class.
  Json classRecord(const Json& clazz, const std::string& viewerId) const;
  // A phone number as shown to someone it does not belong to: "138****0001".
  static std::string maskedPhone(const std::string& phone);
  // Whether a join request of that user (for that child, "" for the user's own) waits for the class's answer.
  bool hasJoinRequest(const std::string& classId, const std::string& userId, const std::string& studentId) const;
  // A class message as the viewer sees it (their first child's confirm state among others); pictures carry the
  // address every member fetches them at.
  Json messageRecord(const Json& message, const std::string& viewerId) const;
  // The same record as JSON text, byte for byte its dump(), appended to `text` and to a gzip member: made from a
  // text kept for each message, plain and deflated, until the message or any pupil is written (each checked
  // against the contract's "message" when it was made). A page of messages costs what it answers, not the building,
  // checking and compressing of its records.
  void appendMessageRecord(const Json& message, const std::string& viewerId, std::string& text, wire::GzipJoin& gzipped);
  // One child's entry of a message's confirm list: viewed, and whether, when, by whom and with what words the
  // message was confirmed.
  Json confirmRecord(const Json& message, const std::string& studentId, const Json& student) const;
  // A message's attachments as every member gets them: a picture with its address on the cloud store.
  Json deliveredAttachments(const Json& attachments) const;
  // Where every member fetches a cloud-store file: "<base>files/<key>".
  std::string fileUrl(const std::string& key) const;
  // A stored comment as the comment operations give it (what the sandbox keeps beside it stays behind).
  static Json commentRecord(const Json& comment);
  // The business JSON of a class message event (3001 published, 3002 revoked) for one member.
  static Json messageEvent(int businessType, const std::string& messageId, const std::string& classId,
                           const std::string& fromId, const std::string& toId,
                           std::optional<std::int64_t> userType = std::nullopt);
  Json studentRecord(const Json& student) const;
  // What the parent who registered `student` is to it in the class whose "phonebooks" document is `book`: the word
  // the class's creator gave there, else the child's own.
  static std::string relationInClass(const Json& book, const Json& student);
  std::vector<std::string> memberIds(const Json& clazz) const;
  void queueEvent(const std::string& toUserId, int mainType, int serviceType, int subType, const std::string& fromId,
                  const std::string& groupId, const Json& body);
  // A membership notice (type 2000–2020 or 5000) for one user, caused by `fromId`: stored for the notice poll and
  // pushed to the user's connections (at once, or when they next connect). `data` is its "n_data" (the class, and
  // a join request's "apply_id"); `role` the user type it is meant for. The stored notice.
  Json sendNotice(const std::string& toUserId, const std::string& fromId, int type, std::int64_t role,
                  const std::string& text, const Json& data);
  // Queues for a member who has just joined the class the events of its latest messages (kOfflineBacklog, oldest
  // first), as the seed leaves them for a member who was away: their devices show the class's latest messages at
  // once (pushed to a live connection, or handed over at the next offline request). `role` is the user type the
  // events are meant for.
  void queueBacklogFor(const std::string& userId, const std::string& classId, std::int64_t role);
  // Every join-request notice (2010) whose "n_data" has that value under that key ("apply_id", "clazz_id") counts
  // as dealt with: the request was answered, or went with its class.
  void settleJoinRequestNotices(const std::string& key, const std::string& value);

  // Called once for every queued business event, after it was stored.
  std::function<void(const OutboxEntry&)> onEvent;
  // Called for every code handed out: the phone and the code (the sandbox prints it).
  std::function<void(const std::string& phone, const std::string& code)> onCode;

  // Departures from the server contract (contract/) found in what the school answered or pushed, or in a request
  // it accepted: kept in order, and each one handed to `onDeparture` (the sandbox prints it).
  void noteDepartures(const std::vector<std::string>& departures);
  const std::vector<std::string>& departures() const { return departures_; }
  std::function<void(const std::string& departure)> onDeparture;

 private:
  using Context = OperationRequest;

  static void queueSeedBacklog(SandboxStore& store, std::int64_t now);
  // A message's record with 0 as the viewer's own confirm state, and each parent's state in it: that of their
  // first child in the class, in the order of the pupils' ids.
  using ConfirmsByParent = std::vector<std::pair<std::string, std::int64_t>>;
  Json messageRecordOf(const Json& message, ConfirmsByParent& confirmByParent) const;
  static std::int64_t confirmOfViewer(const ConfirmsByParent& confirmByParent, const std::string& viewerId);
  // The class's latest messages (at most kOfflineBacklog), newest first.
  static std::vector<Json> backlogOf(const SandboxStore& store, const std::string& classId);

  SandboxStore& store_;
  Options options_;
  struct UploadToken {
    std::string sessionId;
    std::string userId;
    std::int64_t expiresAt = 0;
  };
  std::map<std::string, UploadToken> uploadTokens_;
  std::vector<std::pair<std::string, std::string>> codeRequests_;  // value → phone
  std::uint64_t lastPkgId_ = 0;
  std::int64_t clockOffsetMs_;
  std::int64_t lastNoticeAt_ = 0;  // notices get distinct times, so every list of them has one order
  std::vector<std::string> departures_;
  // Message records as text (messageRecordText), by message id.
  struct KeptRecord {
    std::uint64_t writtenAt = 0;  // the later of the message's and the pupils' last writes when it was made
    std::string before, after;    // the text on either side of the viewer's own "message_confirm_status"
    wire::DeflatedPiece beforeDeflated, afterDeflated;
    ConfirmsByParent confirmByParent;
  };
  KeptByBytes<KeptRecord> keptRecords_{32u << 20};
};

}  // namespace sandbox
