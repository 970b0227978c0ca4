// The user's credential store on Linux: the freedesktop Secret Service
// (GNOME Keyring, KeePassXC, ...) through libsecret. An entry is one item
// of the default collection with the attributes "service" and "account".
//
// Each open entry has its own connection to the service. Light desktops
// often run no Secret Service, or no session bus at all, and a fresh or
// minimal keyring may have no default collection (making one asks for a
// new keyring password through a prompt that nobody may be there to
// answer); then the store behaves as an empty one that keeps nothing, so
// signing in still works (it is just not remembered). So it does when the
// default collection is locked, as a desktop that signs its user in
// without a password leaves the login keyring: unlocking it would put up
// the keyring's own prompt from a request thread, and without it every
// sign-in failed for want of a place to remember it, which shut the person
// out of the workspace.
#include <libsecret/secret.h>

#include <string>

#include "shell/credentials/credential_store.h"

namespace orvex::shell {
namespace {

const SecretSchema* session_schema() {
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &schema;
}

constexpr const char* kLockedText = "the default collection is locked";

// A failure of a call to a store that answered.
StoreFailure failure_of(GError* error) {
  std::string message = error ? error->message : "unknown error";
  const bool locked = error && g_dbus_error_is_remote_error(error) &&
                      std::string(g_dbus_error_get_remote_error(error) ?: "") == "org.freedesktop.Secret.Error.IsLocked";
  const bool dismissed = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (locked) return no_access(kLockedText);
  if (dismissed) return no_access("the prompt was dismissed");
  return platform_failure(message);
}

// No session bus, or nobody on it offers the Secret Service.
bool store_absent(const GError* error) {
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED))
    return true;
  // Connecting to the bus itself failed, or there is no bus to connect to:
  // without an address GLib tries to start one through dbus-launch, which
  // light desktops (and headless runs) often lack.
  return error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR;
}

// The entry of a store that is not there: holds nothing, keeps nothing.
class AbsentEntry final : public CredentialEntry {
 public:
  StoreResult<std::string> read_secret() override { return std::unexpected(no_entry()); }
  StoreResult<void> write_secret(std::string_view) override { return {}; }
  StoreResult<void> delete_entry() override { return {}; }
};

class SecretServiceEntry final : public CredentialEntry {
 public:
  // Takes over both references.
  SecretServiceEntry(SecretService* service, SecretCollection* collection, std::string_view service_name,
                     std::string_view account)
      : service_(service), collection_(collection), service_name_(service_name), account_(account) {}
  ~SecretServiceEntry() override {
    g_object_unref(collection_);
    g_object_unref(service_);
  }

  StoreResult<std::string> read_secret() override {
    auto item = find_item();
    if (!item) return std::unexpected(item.error());
    SecretValue* value = secret_item_get_secret(*item);
    if (!value) {
      GError* error = nullptr;
      if (!secret_item_load_secret_sync(*item, nullptr, &error)) {
        g_object_unref(*item);
        return std::unexpected(failure_of(error));
      }
      value = secret_item_get_secret(*item);
    }
    g_object_unref(*item);
    if (!value) return std::unexpected(no_access("the secret could not be read"));
    gsize size = 0;
    const gchar* bytes = secret_value_get(value, &size);
    std::string secret(bytes ? bytes : "", bytes ? size : 0);
    secret_value_unref(value);
    if (!g_utf8_validate(secret.data(), static_cast<gssize>(secret.size()), nullptr))
      return std::unexpected(bad_encoding());
    return secret;
  }

  StoreResult<void> write_secret(std::string_view secret) override {
    if (auto unlocked = usable(); !unlocked) return std::unexpected(unlocked.error());
    GHashTable* attributes = this->attributes();
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    SecretItem* item = secret_item_create_sync(collection_, session_schema(), attributes,
                                               "QUARNO ORVEX remembered sign-in", value,
                                               SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!item) return std::unexpected(failure_of(error));
    g_object_unref(item);
    return {};
  }

  StoreResult<void> delete_entry() override {
    auto item = find_item();
    if (!item) return std::unexpected(item.error());
    GError* error = nullptr;
    const bool deleted = secret_item_delete_sync(*item, nullptr, &error);
    g_object_unref(*item);
    if (!deleted) return std::unexpected(failure_of(error));
    return {};
  }

 private:
  GHashTable* attributes() const {
    return secret_attributes_build(session_schema(), "service", service_name_.c_str(), "account", account_.c_str(),
                                   nullptr);
  }

  StoreResult<void> usable() const {
    if (secret_collection_get_locked(collection_)) return std::unexpected(no_access(kLockedText));
    return {};
  }

  StoreResult<SecretItem*> find_item() {
    if (auto unlocked = usable(); !unlocked) return std::unexpected(unlocked.error());
    GHashTable* attributes = this->attributes();
    GError* error = nullptr;
    GList* items = secret_collection_search_sync(collection_, session_schema(), attributes, SECRET_SEARCH_NONE,
                                                 nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) return std::unexpected(failure_of(error));
    if (!items) return std::unexpected(no_entry());
    auto* item = SECRET_ITEM(g_object_ref(items->data));
    g_list_free_full(items, g_object_unref);
    if (secret_item_get_locked(item)) {
      g_object_unref(item);
      return std::unexpected(no_access(kLockedText));
    }
    return item;
  }

  SecretService* service_;
  SecretCollection* collection_;
  std::string service_name_;
  std::string account_;
};

class SecretServiceStore final : public CredentialStore {
 public:
  StoreResult<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view account) override {
    GError* error = nullptr;
    SecretService* connection =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!connection) {
      if (error && store_absent(error)) {
        g_error_free(error);
        return std::make_unique<AbsentEntry>();
      }
      return std::unexpected(failure_of(error));
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(connection, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (!collection) {
      g_object_unref(connection);
      if (error) return std::unexpected(failure_of(error));
      return std::make_unique<AbsentEntry>();
    }
    if (secret_collection_get_locked(collection)) {
      g_object_unref(collection);
      g_object_unref(connection);
      return std::make_unique<AbsentEntry>();
    }
    return std::make_unique<SecretServiceEntry>(connection, collection, service, account);
  }
};

}  // namespace

std::unique_ptr<CredentialStore> user_credential_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace orvex::shell
