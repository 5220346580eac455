// kolumta-sandbox: the local school service, and the commands that steer a running one.
//   kolumta-sandbox [--port N] [--data-dir DIR] [--seed-dir DIR] [--code-limit N] [--clock-start MS]
//                   [--max-body-bytes N] [--max-connections N]
//   kolumta-sandbox post --data-dir DIR --as PHONE --class NUMBER TEXT
//   kolumta-sandbox revoke-session --data-dir DIR PHONE
//   kolumta-sandbox fault --data-dir DIR PATH MODE      (modes: non-JSON, null, wrong-types, 500, hang, reset, off)
// The commands reach the running sandbox of that data directory through its control paths; without one, post and
// revoke-session change the data directory directly (a posted message then waits for its members to connect).
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/SandboxServer.h"
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/wire/FormBody.h"

namespace {

int usage() {
  std::cerr << "usage: kolumta-sandbox [--port N] [--data-dir DIR] [--seed-dir DIR] [--code-limit N]\n"
               "                      [--clock-start MS] [--max-body-bytes N] [--max-connections N]\n"
               "       kolumta-sandbox post --data-dir DIR --as PHONE --class NUMBER TEXT\n"
               "       kolumta-sandbox revoke-session --data-dir DIR PHONE\n"
               "       kolumta-sandbox fault --data-dir DIR PATH MODE\n";
  return 2;
}

struct Arguments {
  std::string command;
  std::map<std::string, std::string> options;
  std::vector<std::string> words;
};

std::optional<Arguments> parse(int argc, char** argv) {
  Arguments args;
  int i = 1;
  if (i < argc && argv[i][0] != '-') args.command = argv[i++];
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return std::nullopt;
      args.options[a.substr(2)] = argv[++i];
    } else {
      args.words.push_back(a);
    }
  }
  return args;
}

// POSTs a form to the running sandbox's control path; nothing when no sandbox answers.
std::optional<std::pair<int, std::string>> control(const std::string& dataDir, const std::string& action,
                                                   const std::vector<std::pair<std::string, std::string>>& fields) {
  std::ifstream portFile(dataDir + "/sandbox.port");
  int port = 0;
  if (!(portFile >> port) || port <= 0 || port > 65535) return std::nullopt;
  std::string form;
  for (const auto& [k, v] : fields) {
    if (!form.empty()) form += '&';
    form += wire::percentEncode(k) + "=" + wire::percentEncode(v);
  }
  return sandbox::postControl(static_cast<std::uint16_t>(port), action, form);
}

int report(int status, const std::string& body) {
  std::cout << body << std::endl;
  return status >= 200 && status < 300 ? 0 : 1;
}

int runCommand(const Arguments& args) {
  const auto dataDir = args.options.count("data-dir") ? args.options.at("data-dir") : std::string();
  if (dataDir.empty()) return usage();
  std::vector<std::pair<std::string, std::string>> fields;
  if (args.command == "post") {
    if (!args.options.count("as") || !args.options.count("class") || args.words.size() != 1) return usage();
    fields = {{"as", args.options.at("as")}, {"class", args.options.at("class")}, {"text", args.words[0]}};
  } else if (args.command == "revoke-session") {
    if (args.words.size() != 1) return usage();
    fields = {{"phone", args.words[0]}};
  } else if (args.command == "fault") {
    if (args.words.size() != 2) return usage();
    fields = {{"path", args.words[0]}, {"mode", args.words[1]}};
  } else {
    return usage();
  }
  if (auto answer = control(dataDir, args.command, fields)) return report(answer->first, answer->second);
  if (args.command == "fault") {
    std::cerr << "kolumta-sandbox: no sandbox is running on " << dataDir << " (faults live in the running one)\n";
    return 1;
  }
  std::string error;
  auto store = sandbox::SandboxStore::open(dataDir + "/sandbox.sqlite", &error);
  if (!store || !store->meta("seeded")) {
    std::cerr << "kolumta-sandbox: no sandbox data in " << dataDir << (error.empty() ? "" : ": " + error) << "\n";
    return 1;
  }
  sandbox::SchoolService service(*store, {});
  if (args.command == "post") {
    const auto reply = service.postAs(fields[0].second, fields[1].second, fields[2].second);
    return report(reply.status, reply.body.dump());
  }
  const auto revoked = service.revokeSessionsOf(fields[0].second);
  if (!revoked) return report(404, sandbox::Json{{"error", "unknown phone"}}.dump());
  return report(200, sandbox::Json{{"revoked", *revoked}}.dump());
}

}  // namespace

int main(int argc, char** argv) {
  auto args = parse(argc, argv);
  if (!args) return usage();
  if (!args->command.empty()) return runCommand(*args);

  sandbox::ServerOptions options;
  options.dataDir = args->options.count("data-dir") ? args->options["data-dir"] : std::string("sandbox-data");
  options.seedDir = args->options.count("seed-dir") ? args->options["seed-dir"] : std::string(KOLUMTA_SANDBOX_SEED_DIR);
  try {
    if (args->options.count("port")) options.port = static_cast<std::uint16_t>(std::stoi(args->options["port"]));
    if (args->options.count("code-limit")) options.dailyCodeLimit = std::stoi(args->options["code-limit"]);
    if (args->options.count("clock-start")) options.clockStartMs = std::stoll(args->options["clock-start"]);
    if (args->options.count("max-body-bytes")) options.maxBodyBytes = std::stoull(args->options["max-body-bytes"]);
    if (args->options.count("max-connections"))
      options.maxConnectionsPerClient = std::stoull(args->options["max-connections"]);
  } catch (const std::exception&) {
    return usage();
  }
  options.log = [](const std::string& line) { std::cout << line << std::endl; };

  sandbox::SandboxServer server(options);
  std::string error;
  if (!server.start(&error)) {
    std::cerr << "kolumta-sandbox: " << error << std::endl;
    return 1;
  }
  std::cout << "listening " << server.baseUrl() << std::endl;
  std::cout << "data " << options.dataDir << "; every sign-in code is " << sandbox::kSignInCode << std::endl;
  // An interrupt or a termination ends the loop, so the port file is removed.
  server.stopOnSignals();
  server.run();
  return 0;
}
