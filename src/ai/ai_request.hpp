#pragma once
// One question to the endpoint a user configured, and the text of its answer.
// Two request formats: "chat" (the system prompt as the first message, a
// bearer key) and "messages" (the system prompt in a field of its own, the key
// in a header). Each request stands alone: no history, no streaming, no retry.
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_settings.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace kv::ai {

// The one system prompt every AI command sends.
inline constexpr std::string_view kSystemPrompt =
    "You are the AI assistant of a quantity surveying and commercial cost-control application for construction "
    "projects. Be precise and brief. Use only the data you are given; when it does not answer the question, say so. "
    "Amounts are in the project currency. Never invent figures.";

// The request body: style "messages" gives {max_tokens, messages: [user],
// model, system}; any other style {max_tokens, messages: [system, user],
// model}. Every object's keys in ascending byte order.
Json request_body(const AiSettings& settings, std::string_view system, std::string_view user);

// The request headers, "Name: value" each, for the settings' style.
std::vector<std::string> request_headers(const AiSettings& settings, std::string_view key);

// "401 Unauthorized", "429 Too Many Requests"; "<unknown status code>" after
// a number without a standard reason phrase.
std::string status_text(long status);

// The answer of a reply that arrived: a status outside 2xx is "The AI assistant
// answered with an error ({status}): {detail}" (detail: /error/message, else
// the first 200 characters of the body); a 2xx body that is not JSON (or
// nests or lists past the limits of base/json_parse.hpp) "The AI assistant's
// answer could not be read."; /choices/0/message/content when it is
// text (also empty), else the texts of the `content` blocks joined; neither:
// "The AI assistant's answer had no text.". `complete` false: the body was cut
// at the size limit.
Result<std::string> read_answer(long status, std::string_view body, bool complete = true);

// Posts the question to the settings' endpoint (trimmed, used as it is) and
// answers read_answer's result. Not reached (bad address, connection, TLS,
// time-out of 120 s): "The AI assistant could not be reached ({why}).
// Everything still works without it.". Redirects are not followed, plain HTTP
// and HTTPS only, TLS verified, no proxy for the local machine. Any
// occurrence of the key in an error message is masked.
Result<std::string> ai_request(const AiSettings& settings, std::string_view key, std::string_view system,
                               std::string_view user);

// Every occurrence of `key` (when not empty) replaced by "••••••••".
std::string mask_key(std::string text, std::string_view key);

}  // namespace kv::ai
