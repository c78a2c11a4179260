/*
 * Turns settings, a key and two prompts into one JSON POST, sends it with libcurl and reduces the
 * reply to its text or a CommandError. ai_request drives the steps: request_headers and
 * request_body shape the request by style, on_body gathers the reply into a Download, and
 * read_answer judges status, body and the complete flag together. Text that came from libcurl or
 * the server passes through mask_key before it leaves as an error.
 */
#include "ai/ai_request.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <utility>

#include "base/json_parse.hpp"
#include "base/utf8_chars.hpp"
#include "base/version.hpp"

namespace kv::ai {

namespace {

// The most bytes of an answer that are kept; a longer one cannot be read.
constexpr std::size_t kLargestAnswer = 16u << 20;
// CURLOPT_TIMEOUT takes a long and bounds the whole transfer, from name lookup to the last byte of
// the answer, not just the connection.
constexpr long kTimeoutSeconds = 120;
constexpr std::string_view kMask = "••••••••";

struct Phrase {
  long status;
  std::string_view text;
};
constexpr Phrase kPhrases[] = {
    {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
    {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"}, {204, "No Content"},
    {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"},
    {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
    {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
    {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
    {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
    {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
    {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
    {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
    {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
    {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
    {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"}, {508, "Loop Detected"}, {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// Members are set in ascending key order, content before role, so the order holds whether or not
// the Json type sorts its keys.
Json message(std::string_view role, std::string_view content) {
  Json m = Json::object();
  m["content"] = content;
  m["role"] = role;
  return m;
}

// Threads that arrive together wait here until the one initialisation is done. Without it
// curl_easy_init would do this implicitly, which is not thread-safe in every libcurl build.
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Filled by on_body through the CURLOPT_WRITEDATA pointer. complete turns false only at the size
// limit, which lets ai_request tell that stop from a failed transfer.
struct Download {
  std::string body;
  bool complete = true;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* d = static_cast<Download*>(user);
  std::size_t n = size * count;
  // Cannot wrap below zero, because both branches keep body at or under kLargestAnswer. With
  // 16,777,000 bytes held, room is 216: a piece of 300 adds 216 and ends the transfer, while a
  // piece of exactly 216 is kept whole.
  std::size_t room = kLargestAnswer - d->body.size();
  if (n > room) {
    d->body.append(data, room);
    d->complete = false;
    return 0;  // ends the transfer
  }
  d->body.append(data, n);
  return n;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  // The result is a view into text, which must outlive it. For "  ab " first is 2 and the last
  // match 3, so the length is 3 - 2 + 1 = 2.
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Invalid UTF-8 sequences each become U+FFFD, so that any body can travel in a message.
std::string lossy_text(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    Utf8Char c = decode_utf8(bytes);
    // Dropping a single byte lets decoding resume at the very next one and guarantees that the
    // loop ends. The bytes a, 0xFF, b come out as a, U+FFFD, b.
    if (c.length == 0) {
      out += "\uFFFD";
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, c.length));
      bytes.remove_prefix(c.length);
    }
  }
  return out;
}

CommandError unreachable(std::string_view why) {
  return CommandError::invalid("The AI assistant could not be reached (" + std::string(why) +
                               "). Everything still works without it.");
}

}  // namespace

Json request_body(const AiSettings& settings, std::string_view system, std::string_view user) {
  Json body = Json::object();
  // Sent as given: the range of 100 to 32000 is applied in check_settings, not here.
  body["max_tokens"] = settings.max_tokens;
  if (settings.style == "messages") {
    body["messages"] = Json::array({message("user", user)});
    body["model"] = settings.model;
    body["system"] = system;
  } else {
    body["messages"] = Json::array({message("system", system), message("user", user)});
    body["model"] = settings.model;
  }
  return body;
}

std::vector<std::string> request_headers(const AiSettings& settings, std::string_view key) {
  // An empty "Expect:" makes libcurl leave that header out. Otherwise it may add "Expect:
  // 100-continue" to larger POSTs and wait for the server's go-ahead before it sends the body.
  std::vector<std::string> out{"Content-Type: application/json", "Expect:"};
  if (settings.style == "messages") {
    out.push_back("x-api-key: " + std::string(key));
    out.push_back("anthropic-version: 2023-06-01");
  } else {
    out.push_back("Authorization: Bearer " + std::string(key));
  }
  return out;
}

std::string status_text(long status) {
  for (const auto& p : kPhrases) {
    if (p.status == status) return std::to_string(status) + " " + std::string(p.text);
  }
  return std::to_string(status) + " <unknown status code>";
}

std::string mask_key(std::string text, std::string_view key) {
  // find matches an empty key at every position, so without this return the loop would insert
  // masks without end.
  if (key.empty()) return text;
  // The search resumes behind the inserted mask, so a key that itself occurs in the mask is not
  // replaced again. Sizes are in bytes, and eight bullets of three UTF-8 bytes make 24: with key
  // "ab", "xaby" is masked at 1 and the search goes on at 25, the y.
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + kMask.size())) {
    text.replace(at, key.size(), kMask);
  }
  return text;
}

namespace {

// The answer's JSON read as arguments are (base/json_parse.hpp): one nested
// or listed past the limits is discarded before any tree that deep is built.
Json read_answer_json(std::string_view body) {
  ParsedArgs read = parse_args_json(body);
  return read.past_limit ? Json(Json::value_t::discarded) : std::move(read.value);
}

}  // namespace

Result<std::string> read_answer(long status, std::string_view body, bool complete) {
  if (status < 200 || status > 299) {
    // An error status is reported even when the body was cut: complete is not consulted here, and
    // a body that does not parse falls back to its first characters.
    Json parsed = read_answer_json(body);
    std::string detail;
    const Json::json_pointer at("/error/message");
    // contains has to come first: operator[] with a pointer may insert missing members or throw
    // instead of reporting that the path is absent.
    if (!parsed.is_discarded() && parsed.contains(at) && parsed[at].is_string()) {
      detail = parsed[at].get<std::string>();
    } else {
      detail = lossy_text(first_chars(body, 200));
    }
    return fail(CommandError::invalid("The AI assistant answered with an error (" + status_text(status) + "): " + detail));
  }
  Json parsed = complete ? read_answer_json(body) : Json(Json::value_t::discarded);
  if (parsed.is_discarded()) return fail(CommandError::invalid("The AI assistant's answer could not be read."));
  const Json::json_pointer choice("/choices/0/message/content");
  // The shape of the answer decides, not the configured style, which this function is not given.
  if (parsed.contains(choice) && parsed[choice].is_string()) return parsed[choice].get<std::string>();
  if (parsed.is_object()) {
    auto content = parsed.find("content");
    if (content != parsed.end() && content->is_array()) {
      std::string joined;
      // Kept apart from joined being empty, so a block whose text is "" gives an empty answer
      // rather than the no-text error. Blocks with the texts "A" and "B" around one without text
      // join to "AB".
      bool found = false;
      for (const auto& block : *content) {
        if (!block.is_object()) continue;
        auto text = block.find("text");
        if (text == block.end() || !text->is_string()) continue;
        joined += text->get<std::string>();
        found = true;
      }
      if (found) return joined;
    }
  }
  return fail(CommandError::invalid("The AI assistant's answer had no text."));
}

Result<std::string> ai_request(const AiSettings& settings, std::string_view key, std::string_view system,
                               std::string_view user) {
  init_curl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail(CommandError::invalid("The HTTP client could not be set up."));
  curl_slist* list = nullptr;
  // libcurl copies each header string, so h may go after its pass. The list itself is not copied
  // by CURLOPT_HTTPHEADER and must outlive the transfer, which is why headers owns it until the
  // function returns.
  for (const auto& h : request_headers(settings, key)) list = curl_slist_append(list, h.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);
  if (!headers) return fail(CommandError::invalid("The HTTP client could not be set up."));

  std::string address(trim(settings.endpoint));
  std::string body = request_body(settings, system, user).dump();
  std::string agent = std::string(kAppName) + "/" + std::string(kAppVersion);
  // Zeroed because libcurl can fail without writing a message; the empty first byte then selects
  // curl_easy_strerror below.
  char error[CURL_ERROR_SIZE] = {0};
  Download download;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // the key never travels on to another host
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps a request to a local server away from a proxy set in the environment, for which these
  // names would mean the proxy's own machine.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kTimeoutSeconds);
  // Without this libcurl may use signals to time out name lookups, which is unsafe in a program
  // with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // CURLOPT_POSTFIELDS stores the pointer and makes no copy, so body must stay alive and unchanged
  // until curl_easy_perform returns.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &download);
  CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

  // A write error with complete false is on_body stopping at the size limit, not a lost
  // connection. It goes on to read_answer, which can still report an error status and otherwise
  // says that the answer could not be read.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && !download.complete)) {
    std::string why = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    return fail(unreachable(mask_key(std::move(why), key)));
  }
  auto answer = read_answer(status, download.body, download.complete);
  if (!answer) {
    CommandError e = answer.error();
    // The detail may be the server's own words, and those can quote the key back.
    e.message = mask_key(std::move(e.message), key);
    return fail(std::move(e));
  }
  return answer;
}

}  // namespace kv::ai
