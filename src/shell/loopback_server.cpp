#include "shell/loopback_server.hpp"

#include <sodium.h>

#include <charconv>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <thread>

#include <httplib.h>
#include <spdlog/spdlog.h>

#include "shell/assets.hpp"
#include "shell/folder_listing.hpp"
#include "shell/guarded_http.hpp"
#include "shell/updater.hpp"
#include "base/json_parse.hpp"
#include "base/ready_json.hpp"
#include "base/wire_text.hpp"
#include "commands/boq/import_wire.hpp"
#include "lib/dispatcher.hpp"

namespace kv {

namespace {

constexpr const char* kTokenHeader = "X-Korvata-Token";

// One event stream: events queue here until the stream's thread writes them.
struct EventStream {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> frames;
  bool closed = false;
};

bool constant_time_equal(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string new_launch_token() {
  if (sodium_init() < 0) return {};
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

struct LoopbackServer::Impl {
  CommandRunner& runner;
  EventHub& events;
  std::string token;
  GuardedServer server;
  int port = -1;
  std::mutex streams_mutex;
  std::condition_variable streams_changed;
  std::vector<std::shared_ptr<EventStream>> streams;
  std::atomic<bool> stopping{false};
  std::atomic<bool> restarting{false};
  // serve() and stop() meet here: a stop asked before the server runs keeps
  // it from running, or, once serve() has begun, waits for it to run and
  // then ends it (the server library's own stop does nothing before then).
  std::mutex run_mutex;
  bool stop_asked = false;
  bool serve_begun = false;
  std::atomic<bool> serve_ended{false};

  Impl(CommandRunner& r, EventHub& e, std::string t, HttpLimits limits)
      : runner(r), events(e), token(std::move(t)), server(limits) {}

  bool host_allowed(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  bool origin_allowed(const httplib::Request& req) const {
    if (!req.has_header("Origin")) return true;
    std::string origin = req.get_header_value("Origin");
    std::string p = std::to_string(port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  }

  // The token from the header, the query or (for page loads) the cookie.
  bool token_ok(const httplib::Request& req, bool header_only) const {
    if (req.has_header(kTokenHeader)) return constant_time_equal(req.get_header_value(kTokenHeader), token);
    if (header_only) return false;
    if (req.has_param("token")) return constant_time_equal(req.get_param_value("token"), token);
    std::string cookie = req.get_header_value("Cookie");
    std::string want = "korvata_token=";
    for (size_t pos = 0; pos < cookie.size();) {
      size_t end = cookie.find(';', pos);
      std::string part = cookie.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      while (!part.empty() && part.front() == ' ') part.erase(part.begin());
      if (part.rfind(want, 0) == 0 && constant_time_equal(part.substr(want.size()), token)) return true;
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    return false;
  }

  bool body_too_large(const httplib::Request& req) const {
    if (GuardedServer::body_past_limit()) return true;
    if (!req.has_header("Content-Length")) return false;
    const std::string text = req.get_header_value("Content-Length");
    std::uint64_t length = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    return ec != std::errc() || end != text.data() + text.size() || length > server.limits().max_body_bytes;
  }

  // The refusal that a request's headers alone call for, which closes the
  // connection with its body unread; none for a request that may be answered.
  std::optional<int> refusal(const httplib::Request& req) const {
    const bool header_only = req.path.rfind("/ipc/", 0) == 0 || req.path.rfind("/shell/", 0) == 0;
    if (!host_allowed(req) || !origin_allowed(req) || !token_ok(req, header_only)) return 403;
    if (body_too_large(req)) return 413;
    return std::nullopt;
  }

  static void forbid(httplib::Response& res) {
    res.status = 403;
    res.set_content("\"Forbidden\"", "application/json");
  }

  static void common_headers(httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
  }

  void install_routes() {
    // The body of a request that will be refused is never gathered.
    server.set_body_admission([this](const httplib::Request& req) { return !refusal(req); });
    // Runs once the headers are read and before any body is: a request that is
    // refused here has its body left unread, and its connection closes.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      common_headers(res);
      if (auto refused = refusal(req)) {
        if (*refused == 403) {
          forbid(res);
        } else {
          res.status = 413;
          res.set_content("\"The request is too large.\"", "application/json");
        }
        GuardedServer::close_after_reply();
        return httplib::Server::HandlerResponse::Handled;
      }
      if (restarting) {
        res.status = 503;
        res.set_content("\"Korvata is restarting.\"", "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });

    install_updater_routes();

    // The body is read where the waiting room gathered it, without a copy;
    // one the library must decode or unchunk comes through its reader.
    server.Post(R"(/ipc/(.*))", [this](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& content) {
      if (!token_ok(req, true)) return forbid(res);
      std::string received;
      std::optional<std::string_view> in_place = GuardedServer::gathered_body();
      const bool whole = in_place || content([&](const char* data, std::size_t length) {
        received.append(data, length);
        return true;
      });
      if (!whole) {
        // The library's refusal of a body it could not read (its status set).
        if (res.status == -1) res.status = 400;
        return;
      }
      const std::string_view body = in_place ? *in_place : std::string_view(received);
      std::string name = req.matches[1];
      Json args = Json::object();
      TextArguments read;
      bool bytes_payload = false;
      std::optional<std::string> refused;
      const CommandSpec* entry = runner.dispatcher().find(name);
      std::optional<ArgsReadByText> by_text;
      if (!body.empty() && entry) by_text = read_args_by_text(body, *entry);
      if (by_text) {
        args = std::move(by_text->object);
        read = std::move(by_text->read);
      } else if (!body.empty()) {
        // The command's declared arguments let the read leave out values no
        // decoder could take.
        ParsedArgs parsed = parse_args_json(body, 1, entry);
        args = std::move(parsed.value);
        if (args.is_discarded() || !args.is_object()) {
          bytes_payload = true;
        } else {
          refused = parse_refusal_text(name, parsed);
        }
      }
      Reply reply = bytes_payload ? bytes_payload_reply(name)
                    : refused     ? Reply{Reply::Status::Rejected, std::move(*refused)}
                                  : runner.call(name, std::move(args), std::move(read));
      switch (reply.status) {
        case Reply::Status::Ok: res.status = 200; break;
        case Reply::Status::Error: res.status = 422; break;
        case Reply::Status::Rejected: res.status = 400; break;
      }
      send_reply(res, std::move(reply.value));
    });

    server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
      if (!token_ok(req, false)) return forbid(res);
      auto stream = std::make_shared<EventStream>();
      {
        std::lock_guard lock(streams_mutex);
        streams.push_back(stream);
      }
      streams_changed.notify_all();
      res.set_header("X-Accel-Buffering", "no");
      res.set_chunked_content_provider(
          "text/event-stream",
          [stream](size_t, httplib::DataSink& sink) {
            std::unique_lock lock(stream->mutex);
            stream->wake.wait_for(lock, std::chrono::seconds(15),
                                  [&] { return stream->closed || !stream->frames.empty(); });
            if (stream->closed) return false;
            if (stream->frames.empty()) {
              static const std::string keepalive = ": keep-alive\n\n";
              return sink.write(keepalive.data(), keepalive.size());
            }
            while (!stream->frames.empty()) {
              std::string frame = std::move(stream->frames.front());
              stream->frames.pop_front();
              if (!sink.write(frame.data(), frame.size())) return false;
            }
            return true;
          },
          [this, stream](bool) {
            std::lock_guard lock(streams_mutex);
            std::erase(streams, stream);
          });
    });

    server.Get("/shell/list", [this](const httplib::Request& req, httplib::Response& res) {
      if (!token_ok(req, true)) return forbid(res);
      std::optional<std::string> path;
      if (req.has_param("path") && !req.get_param_value("path").empty()) path = req.get_param_value("path");
      auto listing = list_folder(path);
      if (!listing) {
        res.status = 422;
        res.set_content(wire_text(serialize_command_error(listing.error())), "application/json");
        return;
      }
      res.set_content(wire_text(*listing), "application/json");
    });

    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      if (!token_ok(req, false)) return forbid(res);
      auto asset = load_asset(req.path, accepts_brotli(req.get_header_value("Accept-Encoding")));
      if (!asset) {
        res.status = 404;
        res.set_content("Not found", "text/plain");
        return;
      }
      if (asset->content_type.rfind("text/html", 0) == 0) {
        res.set_header("Content-Security-Policy", content_security_policy("'self'"));
        // Later requests of the page (scripts, fonts) carry the token as a cookie.
        res.set_header("Set-Cookie", "korvata_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      }
      // The bytes go out as they are kept, packed once at build: a provider of a
      // known length keeps the library from compressing them again per request.
      res.set_header("Vary", "Accept-Encoding");
      if (!asset->encoding.empty()) res.set_header("Content-Encoding", std::string(asset->encoding));
      std::string_view bytes = asset->bytes;
      if (bytes.empty()) {
        res.set_content("", asset->content_type);
        return;
      }
      res.set_content_provider(bytes.size(), asset->content_type,
                               [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(bytes.data() + offset, length);
                               });
    });
  }

  // The updater and the restart after an install. Failures answer 400 with the
  // text to show; install progress goes out as "updater://progress" events.
  void install_updater_routes() {
    auto answer = [](httplib::Response& res, const Result<Json>& result) {
      res.status = result ? 200 : 400;
      res.set_content(wire_text(result ? *result : Json(command_error_text(result.error()))), "application/json");
    };
    server.Post("/shell/updater/check", [this, answer](const httplib::Request& req, httplib::Response& res) {
      if (!token_ok(req, true)) return forbid(res);
      answer(res, process_updater().check(req.has_param("quiet")));
    });
    server.Post("/shell/updater/install", [this, answer](const httplib::Request& req, httplib::Response& res) {
      if (!token_ok(req, true)) return forbid(res);
      auto installed = process_updater().install(
          [this](const DownloadEvent& e) { events.emit(std::string(kUpdaterProgressEvent), download_event_to_page(e)); });
      answer(res, installed ? Result<Json>(Json(nullptr)) : Result<Json>(fail(installed.error())));
    });
    // Closes the workspace, answers, then runs the program file again on the
    // same port with the same token, so that the page can reload itself.
    server.Post("/shell/restart", [this](const httplib::Request& req, httplib::Response& res) {
      if (!token_ok(req, true)) return forbid(res);
      runner.call("close_workspace", Json::object());
      restarting = true;
      res.set_content("null", "application/json");
      std::vector<std::string> args;
      for (const auto& a : own_arguments()) args.push_back(a);
      for (size_t i = 1; i < args.size();) {
        if (args[i] == "--port" && i + 1 < args.size()) {
          args.erase(args.begin() + i, args.begin() + i + 2);
        } else if (args[i].rfind("--port=", 0) == 0) {
          args.erase(args.begin() + i);
        } else {
          ++i;
        }
      }
      args.push_back("--port");
      args.push_back(std::to_string(port));
      std::thread([this, exe = process_updater().target(), args] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // lets the answer go out
        CommandError failed = restart_process(exe, args, {{"KORVATA_TOKEN", token}});
        spdlog::error("{}", failed.message);
        restarting = false;
      }).detach();
    });
  }

  // A body that is not a JSON object: the shell's bytes-payload refusal, naming
  // the command's first required parameter; a command without one runs with {}.
  // The reply's text goes out from where it lies, not copied into the
  // response: a reply written whole as ready JSON from its own bytes (a view
  // of 50,000 items is 20 MB), any other from its wire text. A reply with a
  // length of its own is sent uncompressed: over the loopback a brotli pass
  // cost seconds on a large BOQ and saved nothing.
  static void send_reply(httplib::Response& res, Json value) {
    std::shared_ptr<const void> owner;
    std::string_view text;
    if (is_ready_json(value)) {
      auto held = std::make_shared<const Json>(std::move(value));
      const auto& bytes = held->get_binary();
      text = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      owner = std::move(held);
    } else {
      auto held = std::make_shared<const std::string>(wire_text(value));
      text = *held;
      owner = std::move(held);
    }
    res.set_content_provider(text.size(), "application/json; charset=utf-8",
                             [owner, text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(text.data() + offset, length);
                             });
  }

  Reply bytes_payload_reply(const std::string& name) {
    const CommandSpec* entry = runner.dispatcher().find(name);
    if (entry) {
      for (const Param& p : entry->params) {
        if (p.optional) continue;
        std::string key(p.key);
        return Reply{Reply::Status::Rejected,
                     malformed_argument_text(name, key,
                                             "command " + name + " expected a value for key " + key +
                                                 " but the IPC call used a bytes payload")};
      }
    }
    return runner.call(name, Json::object());
  }

  void broadcast(const std::string& event, const Json& payload) {
    std::string frame = "event: " + event + "\ndata: " + wire_text(payload) + "\n\n";
    std::lock_guard lock(streams_mutex);
    for (auto& s : streams) {
      std::lock_guard slock(s->mutex);
      s->frames.push_back(frame);
      s->wake.notify_all();
    }
  }

  void close_streams() {
    std::lock_guard lock(streams_mutex);
    for (auto& s : streams) {
      std::lock_guard slock(s->mutex);
      s->closed = true;
      s->wake.notify_all();
    }
  }
};

HttpLimits loopback_limits() {
  HttpLimits limits;
  limits.max_body_bytes = boq::kMaxPreviewWireBytes;
  return limits;
}

LoopbackServer::LoopbackServer(CommandRunner& runner, EventHub& events, std::string token, HttpLimits limits)
    : impl_(std::make_unique<Impl>(runner, events, std::move(token), limits)) {
  impl_->install_routes();
  subscription_ = impl_->events.subscribe(
      [impl = impl_.get()](const std::string& e, const Json& p) { impl->broadcast(e, p); });
}

LoopbackServer::~LoopbackServer() { impl_->events.unsubscribe(subscription_); }

int LoopbackServer::bind(int port) {
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  } else {
    impl_->port = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (impl_->port > 0) impl_->server.widen_backlog();
  return impl_->port;
}

void LoopbackServer::serve() {
  {
    std::lock_guard lock(impl_->run_mutex);
    if (impl_->stop_asked) return;
    impl_->serve_begun = true;
  }
  impl_->server.listen_after_bind();
  impl_->serve_ended = true;
}

void LoopbackServer::stop() {
  impl_->close_streams();
  {
    std::lock_guard lock(impl_->run_mutex);
    impl_->stop_asked = true;
    if (!impl_->serve_begun) return;
  }
  // serve() is between its flag and the library's accept loop for a few
  // instructions at most.
  while (!impl_->server.is_running() && !impl_->serve_ended) std::this_thread::yield();
  impl_->server.stop();
}

std::string LoopbackServer::address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

bool LoopbackServer::wait_for_event_streams(std::size_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(impl_->streams_mutex);
  return impl_->streams_changed.wait_for(lock, bound, [&] { return impl_->streams.size() >= count; });
}

bool LoopbackServer::wait_for_bodies_gathering(std::size_t count, std::chrono::milliseconds bound) {
  return impl_->server.wait_for_bodies_gathering(count, bound);
}

}  // namespace kv
