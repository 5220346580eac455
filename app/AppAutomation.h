#pragma once
// The app's own commands on the automation socket, beside the view commands of the automation server (whose
// "advance" moves the virtual clock that --virtual-time installs):
//   lifecycle  {"event": "background" | "foreground" | "terminate" | "resignActive" | "becomeActive"}
//              → {"delivered": bool, "state": "active" | "inactive" | "background" | "notRunning"};
//   openURL    {"url": …, "source": …?} → {"handled": bool}: a link as the system hands it to the app;
//   push       {"payload": {…}, "fetch": bool?}: a remote notification through the push service;
//   network    {"reachable": bool} or {"status": "wifi" | "wwan" | "none"};
//   records    → {"records": {facility: [{"name", "args"}…] for application, urlOpener, systemSound, audioPlayer,
//              pushClient, shareKit, location, camera, photoLibrary, messageComposer; "analytics": [events];
//              "badge": N}}: what the device stand-ins were asked;
//   state      → {"topController": the class name of the controller a person sees (null without a window or
//              screen), "signedIn": whether a user has a session, "userType": the signed-in user's type (null
//              when none), "sessionId": the stored session (null when none), "requestsInFlight": HTTP requests
//              sent and not yet answered, "clockMs": the dispatch clock in milliseconds (the virtual one under
//              --virtual-time), "messageService": the message service's socket (0 opening, 1 open, 2 closing,
//              3 none), and, while a class message screen is on top, "messageListHoldsAll": whether its list
//              holds every stored message (no older window left to read, none being read)}.
// Every command runs on the main thread and lets the queues settle before it answers.
#include <memory>

namespace views {
class AutomationServer;
class Window;
}  // namespace views

void registerAppAutomation(views::AutomationServer& server, const std::shared_ptr<views::Window>& window);
