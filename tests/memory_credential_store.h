// A credential store in memory for tests, which can be told to fail at one
// of its steps.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/credentials/credential_store.h"

namespace orvex::testing {

// Keeps secrets in a map that a test can fill and inspect directly. Entries from `open` work on
// the store's own map and settings, so they share secrets by account, and a changed setting
// reaches entries already open. The store must outlive its entries.
class MemoryCredentialStore final : public shell::CredentialStore {
 public:
  enum class Step { open, read, write, remove };

  std::map<std::string, std::string> secrets;  // by account
  // Stays in force until the test resets it.
  std::optional<Step> failing_step;
  shell::StoreFailure failure = shell::platform_failure("Windows error code 5");
  bool vanish_before_delete = false;  // another request deletes the entry first
  int reads = 0;

  // The unnamed first argument is ignored: calls differing only in it reach the same secret.
  shell::StoreResult<std::unique_ptr<shell::CredentialEntry>> open(std::string_view,
                                                                         std::string_view account) override {
    if (failing_step == Step::open) return std::unexpected(failure);
    return std::make_unique<Entry>(*this, std::string(account));
  }

 private:
  class Entry final : public shell::CredentialEntry {
   public:
    Entry(MemoryCredentialStore& store, std::string account) : store_(store), account_(std::move(account)) {}
    shell::StoreResult<std::string> read_secret() override {
      // Counted before the checks, so failed reads count too.
      ++store_.reads;
      if (store_.failing_step == Step::read) return std::unexpected(store_.failure);
      const auto it = store_.secrets.find(account_);
      if (it == store_.secrets.end()) return std::unexpected(shell::no_entry());
      return it->second;
    }
    shell::StoreResult<void> write_secret(std::string_view secret) override {
      if (store_.failing_step == Step::write) return std::unexpected(store_.failure);
      store_.secrets[account_] = std::string(secret);
      return {};
    }
    shell::StoreResult<void> delete_entry() override {
      // Comes before the failure check: with Step::remove also set, the secret is gone although
      // `failure` is returned. Otherwise the erase below removes 0 entries and the answer is
      // no_entry().
      if (store_.vanish_before_delete) store_.secrets.erase(account_);
      if (store_.failing_step == Step::remove) return std::unexpected(store_.failure);
      if (store_.secrets.erase(account_) == 0) return std::unexpected(shell::no_entry());
      return {};
    }

   private:
    MemoryCredentialStore& store_;
    std::string account_;
  };
};

}  // namespace orvex::testing
