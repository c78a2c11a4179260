#pragma once
// A chat endpoint on 127.0.0.1 that a test starts: it records each request and
// answers what the test set (status, body, content type); a held provider keeps
// every request waiting until the test lets it go. It is built once it answers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "base/json.hpp"
#include "support/hang_guard.hpp"

namespace kv::testing {

class FakeAiProvider {
 public:
  struct Seen {
    std::string path;
    httplib::Headers headers;
    std::string body;
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? "" : it->second;
    }
    bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
  };

  FakeAiProvider() {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      seen_.push_back(Seen{req.path, req.headers, req.body});
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
      --waiting_;
      res.status = status_;
      if (!location_.empty()) res.set_header("Location", location_);
      res.set_content(body_, type_);
    });
    server_.Get("/ready", [](const httplib::Request&, httplib::Response& res) { res.set_content("ready", "text/plain"); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket listens from the bind on, so this call waits in its queue
    // until the server's loop runs: answered, the server also stops when told.
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(test::kHangGuard);
    auto ready = client.Get("/ready");
    EXPECT_TRUE(ready && ready->status == 200) << "the fake provider did not answer";
  }
  ~FakeAiProvider() {
    release();
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path = "/v1/chat") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  void answer(int status, std::string body, std::string type = "application/json", std::string location = "") {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    type_ = std::move(type);
    location_ = std::move(location);
  }
  // A chat-style answer with the given text.
  void answer_text(const std::string& text) {
    Json body = {{"choices", Json::array({Json{{"message", Json{{"content", text}}}}})}};
    answer(200, body.dump());
  }

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until `n` requests are held (false after the hang guard).
  bool wait_for_waiting(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test::kHangGuard, [&] { return waiting_ >= n; });
  }

  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
  int status_ = 200;
  std::string body_ = R"({"choices":[{"message":{"content":"fine"}}]})";
  std::string type_ = "application/json";
  std::string location_;
  bool held_ = false;
  int waiting_ = 0;
};

}  // namespace kv::testing
