// Build tool: prints the command catalogue as JSON, for the front end's generated client.
// Commands without their place in the catalogue order, and descriptions that
// are missing or do not fit, go to standard error; a command
// name given twice fails the tool.
#include <iostream>

#include <nlohmann/json.hpp>

#include "base/command.hpp"
#include "lib/catalogue.hpp"

int main() {
  kv::Catalogue catalogue = kv::build_command_catalogue(kv::command_table());
  for (const auto& problem : kv::command_order_problems()) std::cerr << "kv_command_list: " << problem << "\n";
  for (const auto& problem : catalogue.problems) std::cerr << "kv_command_list: " << problem << "\n";
  if (catalogue.stop) {
    std::cerr << *catalogue.stop << "\n";
    return 1;
  }
  std::cout << catalogue.json.dump(2) << "\n";
  return 0;
}
