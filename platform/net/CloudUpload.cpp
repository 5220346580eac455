// The cloud-store upload client on top of the HTTP client.
#include "platform/net/CloudUpload.h"

#include "platform/dispatch/Dispatch.h"

namespace net {

CloudUploader::CloudUploader(std::string uploadUrl, Session session)
    : uploadUrl_(std::move(uploadUrl)), session_(std::move(session)) {}

// The key is copied into every callback, so results and progress name their upload even when
// several run at once.
RequestHandle CloudUploader::upload(foundation::Bytes data, std::string key, std::string token,
                                    PercentHandler progress, Completion completion) const {
  if (data.empty()) {
    // Posted rather than called directly, so the completion is queued like other main-thread work
    // instead of running inside upload().
    dispatch::mainQueue()->async([key, completion = std::move(completion)] {
      CloudUploadResult result;
      result.key = key;
      result.error = makeError(ErrorCode::NoData, "There is no data to upload.");
      if (completion) completion(std::move(result));
    });
    return RequestHandle();
  }
  Multipart form;
  form.addField("token", token);
  if (!key.empty()) form.addField("key", key);
  form.addData("file", key.empty() ? std::string("file") : key, "application/octet-stream", std::move(data));

  Request request;
  request.method = Method::Post;
  request.url = uploadUrl_;
  request.body = Body::multipart(std::move(form));
  if (progress) {
    request.onUploadProgress = [key, progress](std::int64_t sent, std::int64_t total) {
      // A total of zero or less gives no fraction and is skipped. The value is a fraction, not a
      // percentage: 512 of 2048 bytes reports 0.25.
      if (total > 0) progress(key, static_cast<double>(sent) / static_cast<double>(total));
    };
  }
  return session_.send(std::move(request), [key, completion = std::move(completion)](Response response) {
    CloudUploadResult result;
    result.status = response.status;
    result.key = key;
    std::string why;
    // Parsed before the body is moved into the result, and for failures too, because the refusal
    // text is in the reply.
    const auto reply = parseJsonObject(response.body, &why);
    result.body = std::move(response.body);
    if (response.error) {
      result.error = std::move(response.error);
      // The store explains a refusal in its reply's "error" text.
      if (reply) {
        const auto text = reply->find("error");
        // Only the description is replaced, so the error otherwise stays as the session reported
        // it.
        if (text != reply->end() && text->is_string() && !text->get<std::string>().empty())
          result.error->description = text->get<std::string>();
      }
    } else if (response.status != 200) {
      result.error = makeError(ErrorCode::BadStatus,
                               "The store answered with status " + std::to_string(response.status) + ".");
    } else if (!reply) {
      // Reached only with status 200 and no session error; an HTML page answered with 200 ends
      // here.
      result.error = makeError(ErrorCode::ProtocolError, "The store's reply is not usable: " + why);
    }
    // Filled in on failure as well, so the completion can read the other fields of a refusal.
    if (reply) result.reply = *reply;
    if (completion) completion(std::move(result));
  });
}

}  // namespace net
