// The desktop's key store against a real Secret Service. Runs only where a
// session bus is there (tests/keyring/run.sh starts one with GNOME Keyring);
// elsewhere it is skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/secret_service_store.hpp"

namespace kv {
namespace {

TEST(SecretServiceStore, StoresReadsReplacesAndRemovesOneEntryPerAccount) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The test needs a bus address and the variable that marks a test keyring, so a plain desktop
  // run does not write these entries into the user's own keyring.
  if (!bus || !*bus || !std::getenv("KORVATA_KEYRING_TEST")) GTEST_SKIP() << "no test keyring on the session bus";
  SecretServiceStore store;
  ASSERT_TRUE(store.open()) << store.open().error();
  ASSERT_TRUE(store.store("alice", "sk-one"));
  ASSERT_TRUE(store.store("bob", "sk-two"));
  ASSERT_TRUE(store.store("alice", "sk-three"));
  // The second store for alice must overwrite the first, while bob's secret stays as it was.
  EXPECT_EQ(store.read("alice").value(), "sk-three");
  EXPECT_EQ(store.read("bob").value(), "sk-two");
  // An account without an entry reads as a success holding no value, not as an error.
  EXPECT_EQ(store.read("carol").value(), std::nullopt);
  ASSERT_TRUE(store.remove("alice"));
  EXPECT_EQ(store.read("alice").value(), std::nullopt);
  // Unlike reading, removing an entry that is already gone fails.
  EXPECT_FALSE(store.remove("alice"));
  EXPECT_EQ(store.read("bob").value(), "sk-two");
  ASSERT_TRUE(store.remove("bob"));
}

TEST(SecretServiceStore, WithoutASessionBusItSaysWhy) {
  if (std::getenv("KORVATA_KEYRING_TEST")) GTEST_SKIP() << "a keyring is running";
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The value is copied because the pointer from getenv may no longer hold the old text once
  // setenv replaces it.
  std::string keep = saved ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvata-bus", 1);
  SecretServiceStore store;
  auto opened = store.open();
  EXPECT_FALSE(opened);
  if (!opened) EXPECT_FALSE(opened.error().empty());
  EXPECT_FALSE(store.read("alice"));
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
  else unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace kv
