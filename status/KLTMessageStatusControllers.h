#pragma once
// The status screens the class timeline opens for one message: the viewer list, the confirm pager and the parent's
// confirm screen, and the comment list of classes (each in its own header).
#include "status/KLTClassCommentController.h"
#include "status/KLTConfirmInfoController.h"
#include "status/KLTMessageViewerController.h"
#include "status/KLTUserConfirmController.h"
