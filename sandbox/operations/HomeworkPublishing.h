#pragma once
// A homework is published when a class message carries a homework attachment: the school keeps the attachment's
// chosen chapters and topics, filled from the exercise book, as the homework record the viewer reads, and the
// message delivers the attachment with the homework's id. The writer's preview reads the same content before the
// message is sent.
#include <string>

#include "sandbox/Operations.h"

namespace sandbox {

// The content of a homework attachment's data as the viewer reads it: book name, publisher, subject, minutes and
// the chosen chapters with their topics as records of the book ({oid, stem_txt}); a topic the book does not know
// keeps its id with an empty stem.
Json homeworkContent(SchoolService& school, const Json& attachmentData);

// When `attachment` is a homework attachment of the message `messageId` of the class `classId`: stores its homework
// and writes the homework's id into the attachment's data. Other attachments are left as they are.
void publishHomework(SchoolService& school, const std::string& classId, const std::string& messageId, Json& attachment);

}  // namespace sandbox
