#include "app/AppStartup.h"


#include <cstdio>
#include <utility>
#include <vector>

#include "account/AccountRegistration.h"
#include "api/ApiHooks.h"
#include "api/ApiRegistration.h"
#include "api/ServiceURLManager.h"
#include "app/AppDelegate.h"
#include "app/AppDelegateWidget.h"
#include "app/KLTAppStartupManager.h"
#include "app/MainViewController.h"
#include "frame/LaunchWork.h"
#include "classes/ClassesRegistration.h"
#include "composer/SenderToolRegistration.h"
#include "home/HomeRegistration.h"
#include "members/MembersRegistration.h"
#include "msgservice/KLTUploadPool.h"
#include "msgservice/MsgServiceRegistration.h"
#include "homework/HomeworkRegistration.h"
#include "notebooks/NotebooksRegistration.h"
#include "composer/ComposerRegistration.h"
#include "photos/PhotosRegistration.h"
#include "status/CommentRegistration.h"
#include "platform/device/Application.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FolderLock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/views/Image.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "store/CoreDataStorage.h"
#include "store/KLTDatabase.h"
#include "store/KLTMe.h"
#include "store/KLTSignedInUser.h"
#include "status/ConfirmRegistration.h"
#include "store/KLTStoreRegistration.h"
#include "timeline/TimelineRegistration.h"
#include "ui/KPPromptUtil.h"
#include "ui/UiRegistration.h"

namespace {

using foundation::Json;

std::string withClosingSlash(std::string url) {
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

// "http://host:port/" of a URL (with its closing slash), or "" when it has none.
std::string originOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const auto path = url.find('/', scheme + 3);
  return path == std::string::npos ? url + "/" : url.substr(0, path + 1);
}

// Every text of `node` that begins with `from` begins with `to` instead.
void replacePrefix(Json& node, const std::string& from, const std::string& to) {
  if (node.is_string()) {
    const auto& text = node.get_ref<const std::string&>();
    if (!from.empty() && text.rfind(from, 0) == 0) node = to + text.substr(from.size());
  } else if (node.is_object() || node.is_array()) {
    for (auto& child : node) replacePrefix(child, from, to);
  }
}

// The hold prepare() puts on the start-up's background work, until makeWindow() hands it to the first frame.
std::shared_ptr<dispatch::QueueHold>& heldLaunchWork() {
  static std::shared_ptr<dispatch::QueueHold> hold;
  return hold;
}

}  // namespace

void AppStartup::registerFolders() {
  registerApiClasses();
  registerStoreClasses();
  registerAccountClasses();
  registerHomeClasses();
  registerClassesClasses();
  registerMembersClasses();
  registerMsgServiceClasses();
  registerUiClasses();
  registerNotebooksClasses();
  registerTimelineClasses();
  registerHomeworkClasses();
  registerPhotosClasses();
  registerConfirmClasses();
  registerComposerClasses();
  registerCommentClasses();
  registerSenderToolClasses();
}

void AppStartup::useServer(const std::string& serverURL) {
  // The configuration file is read, and the URL table made from it, when a service first asks for an address:
  // nothing on the way to the first frame does.
  if (serverURL.empty()) {
    HttpSourceConfigReader::useConfiguration(std::nullopt);
    KLTUploadManager::setUploadURL(std::nullopt);
    ServiceURLManager::setUpOnFirstUse();
    return;
  }
  if (!foundation::Bundle::main().pathForResource("NetworkConfig", "plist"))
    throw std::runtime_error("the bundle has no NetworkConfig.plist");
  const std::string server = withClosingSlash(serverURL);
  HttpSourceConfigReader::useBundleConfigurationAdjusted([server](Json config) {
    auto modules = config.find("HttpResources");
    if (modules == config.end() || !modules->is_object()) return config;
    for (auto& [name, module] : modules->items()) {
      if (!module.is_object()) continue;
      // Full URLs on the module's own server (web pages of the same host) move with it.
      if (auto base = module.find("BaseURL"); base != module.end() && base->is_string())
        replacePrefix(module, originOf(base->get<std::string>()), server);
      for (auto& [key, value] : module.items())
        if (key.rfind("BaseURL", 0) == 0 && value.is_string()) value = server;
    }
    return config;
  });
  ServiceURLManager::setUpOnFirstUse();

  // The cloud upload keeps the bundle's path on the new server.
  std::string upload = server + "upload";
  if (auto bundled = foundation::Bundle::main().objectForInfoDictionaryKey("KLTCloudUploadURL");
      bundled && bundled->is_string()) {
    const std::string value = bundled->get<std::string>();
    const std::string origin = originOf(value);
    if (!origin.empty()) upload = server + value.substr(origin.size());
  }
  KLTUploadManager::setUploadURL(upload);
}

std::unique_ptr<foundation::FolderLock> AppStartup::claimDataDirectory(const AppStartupOptions& options,
                                                                        std::string* refusal) {
  const std::string folder =
      options.dataDirectory.empty() ? foundation::Paths::dataDirectory() : options.dataDirectory;
  auto lock = std::make_unique<foundation::FolderLock>(folder, "kolumta.lock");
  if (lock->outcome() != foundation::FolderLock::Outcome::HeldElsewhere) return lock;
  if (refusal) {
    const auto holder = lock->holderProcessId();
    *refusal = "the data folder " + folder + " is in use by another kolumta" +
               (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
               "; quit that one first, or start this one with another folder (--data-dir)";
  }
  return nullptr;
}

std::shared_ptr<di::Container> AppStartup::prepare(const AppStartupOptions& options) {
  if (!options.dataDirectory.empty()) {
    foundation::Paths::setDataDirectory(options.dataDirectory);
    // The defaults live in the data directory: read them from the new one.
    foundation::UserDefaults::resetStandardForTesting();
  }
  if (!options.bundleDirectory.empty()) foundation::Bundle::setMainResourcePath(options.bundleDirectory);
  heldLaunchWork() = std::make_shared<dispatch::QueueHold>(launchWork());
  views::Image::setResourceDirectory(foundation::Bundle::main().resourcePath());
  useServer(options.serverURL);
  registerFolders();
  // The class-load step: the container with its eager singletons, then the store for the entity helpers.
  AppDelegate::load();
  // A closed screen's memory goes back to the system: the store's cached pages first, on its queue (they are read
  // from the file again when asked), then the free heap of every thread.
  views::ViewController::setClosedScreenMemoryRelease([] {
    if (auto storage = KPHelper::storage())
      storage->releaseMemory([] { dispatch::giveBackFreeHeap(); });
    else
      dispatch::giveBackFreeHeap();
  });
  return di::defaultContainer();
}

std::shared_ptr<views::Window> AppStartup::makeWindow(std::shared_ptr<views::ViewController> root) {
  auto window = views::Window::make();
  // The store opens once the window's first frame is painted, which does not need it: until then its queue keeps
  // what it is given (the opening, queued now so that it comes first; the automatic sign-in's read of the last
  // user), and so does the queue of the start-up's other background work.
  std::vector<std::shared_ptr<dispatch::QueueHold>> holds;
  if (auto& launchHold = heldLaunchWork()) holds.push_back(std::exchange(launchHold, nullptr));
  if (auto storage = KPHelper::storage()) {
    holds.push_back(std::make_shared<dispatch::QueueHold>(storage->storageQueue()));
    storage->openInBackground();
  }
  // Released on the main queue's next turn, so that the frame reaches the screen before the threads start.
  window->whenFirstFramePainted([holds] {
    dispatch::mainQueue()->async([holds] {
      for (const auto& hold : holds) hold->release();
    });
  });
  window->setTitle(foundation::Bundle::main()
                       .objectForInfoDictionaryKey("CFBundleDisplayName")
                       .value_or("Kolumta")
                       .get<std::string>());
  window->setRootViewController(root ? std::move(root) : std::make_shared<MainViewController>());
  window->makeKeyAndVisible();
  KPPromptUtil::prompt()->setWindow(window);
  return window;
}

std::shared_ptr<AppDelegate> AppStartup::launch(const std::shared_ptr<views::Window>& window,
                                                const Json& launchOptions) {
  auto delegate = std::make_shared<AppDelegate>();
  delegate->window = window;
  auto& application = device::Application::shared();
  application.addListener(delegate);
  application.launch(launchOptions);
  return delegate;
}

dispatch::QueuePtr AppStartup::launchWork() { return KLTLaunchWork::queue(); }

void AppStartup::shutdown() {
  heldLaunchWork().reset();
  auto& prompt = *KPPromptUtil::prompt();
  prompt.hidePopView();
  prompt.stopProgress();
  prompt.setWindow(nullptr);
  device::Application::shared().reset();
  AppDelegateWidget::resetRegistry();
  dispatch::drain();
  di::setDefaultContainer(nullptr);
  dispatch::drain();
  views::ViewController::setClosedScreenMemoryRelease({});
  KPHelper::useStorage(nullptr);
  api::setSessionIdProvider(nullptr);
  api::setLogoutHandler(nullptr);
  KLTSignedInUser::setProvider({});
  KLTMe::setAfterLoginConfigLoader({});
  useServer({});
  dispatch::drain();
}
