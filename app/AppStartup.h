#pragma once
// The app's one start-up, shared by the executable and by every test that builds the app, so that nothing a test
// relies on is wired only in the test:
//   prepare   – before the application object: the data directory, the bundle, the server the services talk to,
//               every folder's classes, and the class-load step (the container with its eager singletons and the
//               store installed for the entity helpers);
//   makeWindow, launch – after it: the phone-sized window with the root controller and the prompt's window; the
//               application delegate as the life-cycle driver's listener, and the launch event;
//   shutdown  – undoes both, in order, with the queues drained, so a test leaves nothing behind and the process
//               ends with no work running when its application object goes.
// Main thread.
#include <memory>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Json.h"

namespace di {
class Container;
}
namespace foundation {
class FolderLock;
}
namespace views {
class Window;
class ViewController;
}
class AppDelegate;

struct AppStartupOptions {
  std::string dataDirectory;    // empty: the default data directory
  std::string bundleDirectory;  // empty: the default bundle
  // Empty: the addresses of the bundle. Otherwise every module of the server API (its base URLs and the full URLs
  // on the bundle's server) and the cloud-upload address point at this server ("http://host:port/"). The
  // message-service address still comes from the server's configuration after sign-in.
  std::string serverURL;
};

class AppStartup {
 public:
  // Takes the data directory of `options` (the default one when none is given) for this process through the lock
  // file "kolumta.lock" inside it, so that a second kolumta never writes the same store beside the first. Null when
  // another process holds it, with `refusal` saying so; a folder that cannot hold the lock file (one that cannot be
  // written) is used without it. The lock lasts as long as the returned object.
  static std::unique_ptr<foundation::FolderLock> claimDataDirectory(const AppStartupOptions& options,
                                                                    std::string* refusal);

  // Everything before the application object. Each call builds a fresh container and a fresh store for the data
  // directory (the executable calls it once; tests once per test). Returns the container, which is the default
  // container from then on.
  static std::shared_ptr<di::Container> prepare(const AppStartupOptions& options);

  // Every folder's classes and eager singletons (idempotent; prepare calls it).
  static void registerFolders();

  // Points the server API and the cloud upload at `serverURL` (see AppStartupOptions); an empty URL goes back to
  // the bundle's addresses.
  static void useServer(const std::string& serverURL);

  // The phone-sized window with its root controller (the launch flow over the sign-in and home containers unless
  // `root` is given), made key and visible, and the window of the prompts.
  static std::shared_ptr<views::Window> makeWindow(std::shared_ptr<views::ViewController> root = nullptr);
  // The application delegate keeping `window`, as the life-cycle driver's listener; then the launch event.
  static std::shared_ptr<AppDelegate> launch(const std::shared_ptr<views::Window>& window,
                                             const foundation::Json& launchOptions = foundation::Json::object());

  // The queue of background work that the start-up sets going but the first frame does not need (making the
  // key-value cache's tables): makeWindow holds it, with the store's queue, until the window's first frame is
  // painted. One serial queue for the whole process.
  static dispatch::QueuePtr launchWork();

  // Undoes launch and prepare: the life-cycle driver without listeners, the widgets back to fresh defaults, the
  // prompt without a window, no default container, no store in use, the current user's hooks removed, the
  // bundle's server addresses; every queue drained on the way.
  static void shutdown();
};
