#include "repo/valuation/hist_json.hpp"
#include "base/opt_json.hpp"

#include <nlohmann/json.hpp>

namespace kv {

namespace {

struct Field {
  std::string_view key;
  std::string Hist::* member;
};
constexpr Field kRequired[] = {{"wd", &Hist::wd},       {"vo", &Hist::vo},   {"claims", &Hist::claims},
                               {"mos", &Hist::mos},     {"gross", &Hist::gross}, {"ret", &Hist::ret},
                               {"adv", &Hist::adv},     {"ded", &Hist::ded}};

}  // namespace

std::optional<Hist> hist_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Hist hist;
  for (const Field& f : kRequired) {
    auto it = value.find(f.key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    hist.*f.member = it->get<std::string>();
  }
  for (auto [key, member] : {std::pair{"net", &Hist::net}, std::pair{"vat", &Hist::vat}}) {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    hist.*member = it->get<std::string>();
  }
  return hist;
}

std::optional<Hist> read_hist(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return hist_from_json(value);
}

Json hist_json(const Hist& hist) {
  Json out = Json::object();
  for (const Field& f : kRequired) out[std::string(f.key)] = hist.*f.member;
  out["net"] = opt_json(hist.net);
  out["vat"] = opt_json(hist.vat);
  return out;
}

}  // namespace kv
