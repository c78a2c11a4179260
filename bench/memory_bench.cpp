// The server's memory on a large project built through the commands, as the
// page builds it over the loopback: a project, 50,000 items in 20 bills (a
// heading and nine sub-items in turn) imported from a preview, then 12
// applications, each started, its applied and certified quantities of every
// item set, read, submitted and certified (the last left a draft), with the
// BOQ read between them; last the BOQ exported to a workbook and that
// workbook's import previewed. The server runs in a process of its own, the
// bench's client in another, so that the figures are the server's alone.
// Prints the server's peak resident memory (VmHWM) after each step and what
// it holds at the end (VmRSS), beside the floor measured in the same run: the
// server before the workspace opened, plus the workspace file (every row as
// stored) and the largest reply.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <httplib.h>

#include "shell/command_runner.hpp"
#include "shell/event_hub.hpp"
#include "shell/loopback_server.hpp"

#include "bench_support.hpp"

namespace {

constexpr int kBills = 20;
constexpr int kGroup = 10;  // one heading and nine sub-items
const int kItems = kv::bench::sized(50'000, 500);
const int kPeriods = kv::bench::sized(12, 3);

// A field of the process's /proc status ("VmHWM", "VmRSS") in megabytes.
double status_mb(pid_t pid, std::string_view field) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
  }
  return 0;
}

struct Client {
  httplib::Client http;
  std::size_t largest = 0;  // bytes of the largest reply

  explicit Client(int port) : http("127.0.0.1", port) { http.set_read_timeout(600, 0); }

  Json call(const std::string& name, const Json& args) {
    auto res = http.Post(("/ipc/" + name).c_str(), {{"X-Korvata-Token", "bench-token"}}, args.dump(), "application/json");
    if (!res || res->status != 200) {
      std::fprintf(stderr, "%s failed: %s\n", name.c_str(), res ? res->body.substr(0, 400).c_str() : "no reply");
      std::exit(1);
    }
    largest = std::max(largest, res->body.size());
    return Json::parse(res->body);
  }
};

Json import_row(int i, std::mt19937_64& rng) {
  const int bill = i * kBills / kItems;
  const bool summary = i % kGroup == 0;
  const char* units[] = {"m3", "m2", "m", "nr", "t", "kg"};
  return Json{{"billNo", std::to_string(bill + 1)},
              {"ref", summary ? fmt::format("{}.{}", bill + 1, i / kGroup)
                              : fmt::format("{}.{}.{}", bill + 1, i / kGroup, i % kGroup)},
              {"description", fmt::format("Excavation type {} in material {}, depth not exceeding {} m, disposal off site",
                                          i % 10, i / 7, i % 5)},
              {"unit", summary ? "" : units[rng() % 6]},
              {"qty", summary ? "" : fmt::format("{}.{:02}", 100 + rng() % 9'000, rng() % 100)},
              {"rate", summary ? "" : fmt::format("{}.{:02}", 1 + rng() % 500, rng() % 100)},
              {"remarks", i % 50 == 1 ? "see www.example.com/drawings" : ""},
              {"isSubItem", !summary},
              {"isSummary", summary}};
}

// The server: the workspace at path behind the loopback; writes its resident
// kilobytes before the workspace opened and its port to `out`, serves until
// `in` is closed, then closes the workspace.
int serve(const fs::path& path, int in, int out) {
  const int before_kb = int(status_mb(::getpid(), "VmRSS") * 1024);
  kv::bench::Session s;
  if (!kv::bench::build_workspace(s, path, kv::bench::Project::None, [](kv::Connection&, const std::string&) {})) {
    return 1;
  }
  {
    kv::CommandRunner runner{*s.dispatcher};
    kv::EventHub events;
    kv::LoopbackServer server{runner, events, "bench-token"};
    const int port = server.bind(0);
    const int sent[2] = {before_kb, port};
    if (port <= 0 || ::write(out, sent, sizeof sent) != sizeof sent) return 1;
    std::thread serving([&] { server.serve(); });
    char byte;
    while (::read(in, &byte, 1) > 0) {
    }
    server.stop();
    serving.join();
  }
  kv::close_workspace_file(s.state);  // the log copied into the file
  return 0;
}

}  // namespace

int main() {
  const auto [folder, path] = kv::bench::bench_files("korvata-memory-bench");
  int to_server[2], from_server[2];
  if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) return 1;
  const pid_t server = ::fork();
  if (server < 0) return 1;
  if (server == 0) {
    ::close(to_server[1]);
    ::close(from_server[0]);
    std::_Exit(serve(path, to_server[0], from_server[1]));
  }
  ::close(to_server[0]);
  ::close(from_server[1]);
  int sent[2] = {0, 0};
  if (::read(from_server[0], sent, sizeof sent) != sizeof sent) return 1;
  const double before_mb = sent[0] / 1024.0;
  Client client(sent[1]);

  struct Step {
    std::string what;
    double peak_mb, anon_mb, file_mb;
  };
  std::vector<Step> steps;
  auto mark = [&](std::string what) {
    steps.push_back({std::move(what), status_mb(server, "VmHWM"), status_mb(server, "RssAnon"),
                     status_mb(server, "RssFile")});
  };
  const auto start = Clock::now();

  const Json tree = client.call("get_eps_tree", Json::object());
  const Json project = client.call(
      "create_project", {{"input", {{"epsNodeId", tree["nodes"][0]["id"]}, {"code", "BENCH"}, {"name", "Bench tower"},
                                    {"client", "Client Co"}, {"consultant", ""}, {"contractor", ""}, {"currency", "SAR"},
                                    {"status", "active"}, {"contractType", "remeasured"}, {"start", nullptr},
                                    {"completion", nullptr}}}});
  const std::int32_t id = project["id"].get<std::int32_t>();
  auto version = [&] { return client.call("project_version_of", {{"projectId", id}}); };
  {
    std::mt19937_64 rng(11);
    Json rows = Json::array(), bills = Json::array();
    for (int i = 0; i < kItems; ++i) rows.push_back(import_row(i, rng));
    for (int b = 0; b < kBills; ++b) {
      bills.push_back({{"no", std::to_string(b + 1)}, {"name", fmt::format("Works package {}", b + 1)},
                       {"items", kItems / kBills}, {"computed", "0"}, {"stated", "0"}});
    }
    client.call("import_boq_preview", {{"projectId", id}, {"version", version()},
                                       {"preview", {{"rows", rows}, {"bills", bills}, {"findings", Json::array()}}}});
  }
  mark(fmt::format("import of {} items", kItems));
  std::vector<std::int32_t> leaves;
  for (const Json& item : client.call("load_boq", {{"projectId", id}})["items"]) {
    if (!item["isSummary"].get<bool>()) leaves.push_back(item["id"].get<std::int32_t>());
  }
  mark("load_boq");

  for (int p = 1; p <= kPeriods; ++p) {
    const Json period = client.call("start_next_period", {{"projectId", id}, {"version", version()},
                                                          {"cutoff", fmt::format("2025-{:02}-28", p)}});
    Json sub = Json::array(), appr = Json::array();
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      const std::string qty = fmt::format("{}.{}", 10 * p + i % 7, i % 10);
      sub.push_back({{"itemId", leaves[i]}, {"which", "sub"}, {"qty", qty}});
      appr.push_back({{"itemId", leaves[i]}, {"which", "appr"}, {"qty", qty}});
    }
    client.call("set_period_quantities", {{"periodId", period}, {"version", version()}, {"edits", sub}});
    client.call("get_period", {{"periodId", period}});
    if (p == kPeriods) break;  // the last stays a draft
    client.call("transition_period", {{"periodId", period}, {"version", version()}, {"action", "submit"}, {"on", nullptr}});
    client.call("set_period_quantities", {{"periodId", period}, {"version", version()}, {"edits", appr}});
    client.call("transition_period", {{"periodId", period}, {"version", version()}, {"action", "certify"}, {"on", nullptr}});
    client.call("list_periods", {{"projectId", id}});
    client.call("load_boq", {{"projectId", id}});
    mark(fmt::format("application {} certified", p));
  }
  mark(fmt::format("application {}, a draft, read", kPeriods));

  const fs::path workbook = folder / "Bench.xlsx";
  client.call("export_boq_excel", {{"projectId", id}, {"path", workbook.string()}, {"forEditing", true}});
  mark("export_boq_excel");
  client.call("preview_boq_import", {{"path", workbook.string()}});
  mark("preview_boq_import of the export");
  const double built_ms = ms_since(start);
  const double peak_mb = status_mb(server, "VmHWM"), end_mb = status_mb(server, "VmRSS");

  ::close(to_server[1]);
  int status = 0;
  if (::waitpid(server, &status, 0) != server || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  const double file_mb = double(fs::file_size(path)) / (1024.0 * 1024.0);
  const double reply_mb = double(client.largest) / (1024.0 * 1024.0);
  const double floor_mb = before_mb + file_mb + reply_mb;
  std::printf("memory bench: %d items, %d applications, built through the loopback in %.0f ms\n", kItems, kPeriods,
              built_ms);
  std::printf("  the server before the workspace opened     %8.1f MB\n", before_mb);
  std::printf("  the workspace file                         %8.1f MB\n", file_mb);
  std::printf("  the largest reply                          %8.1f MB\n", reply_mb);
  for (const Step& step : steps) {
    std::printf("  peak after %-32s %8.1f MB   (then %.1f MB anonymous, %.1f MB of files)\n", step.what.c_str(),
                step.peak_mb, step.anon_mb, step.file_mb);
  }
  std::printf("  the server's peak resident memory (VmHWM)  %8.1f MB   (floor: before + file + reply = %.1f MB)\n",
              peak_mb, floor_mb);
  std::printf("  the server's resident memory at the end    %8.1f MB\n", end_mb);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
