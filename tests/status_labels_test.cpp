// The labels of stored status keys in files and reports are the labels the
// screens show: each kind's table agrees with the front end's map, key by key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "domain/status_labels.hpp"

namespace kv {
namespace {

// The pairs of one kind's map in ui/src/components/statusLabels.ts, in order.
std::vector<std::pair<std::string, std::string>> front_end_labels(const std::string& kind) {
  std::ifstream file(std::filesystem::path(__FILE__).parent_path().parent_path() / "ui/src/components/statusLabels.ts");
  std::stringstream text;
  text << file.rdbuf();
  const std::string all = text.str();
  std::smatch line;
  std::vector<std::pair<std::string, std::string>> out;
  if (!std::regex_search(all, line, std::regex("\\n  " + kind + ": \\{([^}]*)\\}"))) return out;
  const std::string body = line[1];
  const std::regex pair("(\\w+): '([^']*)'");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), pair); it != std::sregex_iterator(); ++it) {
    out.emplace_back((*it)[1], (*it)[2]);
  }
  return out;
}

TEST(StatusLabels, AreTheLabelsTheScreensShow) {
  const std::pair<const char*, StatusKind> kinds[] = {
      {"period", StatusKind::Period},
      {"ir", StatusKind::Ir},
      {"sheet", StatusKind::Sheet},
      {"expense", StatusKind::Expense},
      {"variation", StatusKind::Variation},
      {"subcontract", StatusKind::Subcontract},
      {"subcontractCertificate", StatusKind::SubcontractCertificate},
      {"notice", StatusKind::Notice},
      {"quotePackage", StatusKind::QuotePackage},
      {"issue", StatusKind::Issue},
      {"auditSeverity", StatusKind::AuditSeverity},
  };
  for (const auto& [name, kind] : kinds) {
    const auto labels = front_end_labels(name);
    EXPECT_FALSE(labels.empty()) << name;
    for (const auto& [key, label] : labels) EXPECT_EQ(status_label(kind, key), label) << name << "." << key;
    EXPECT_EQ(status_label(kind, "unheard-of"), "unheard-of") << name;
  }
}

}  // namespace
}  // namespace kv
