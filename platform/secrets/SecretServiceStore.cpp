/*
 * Stores passwords and certificates as items of the desktop keyring and finds them again by
 * attribute or by D-Bus object path. Each public method takes its own reference to the service,
 * builds an attribute table, and passes both to blocking libsecret calls whose results the smart
 * pointers below own. An item that is not there comes back as an empty optional or false, while
 * faults are thrown as KeychainError with a code that tells a locked keyring from an absent
 * service. No item or connection is kept in the object between calls.
 */
#include "platform/secrets/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <memory>
#include <utility>

namespace vorka::secrets {

namespace {

constexpr const char* kindPassword = "password";
constexpr const char* kindCertificate = "certificate";

// Passed to every search, lookup and store, so the schema's name takes part in matching and items
// of other programs stay out. It is a plain C struct with no destructor to run, so it can still be
// read during exit().
const SecretSchema& schema() {
    static const SecretSchema instance = [] {
        // Zeroed first: libsecret reads the attributes up to the first null name, here the entry
        // after "label".
        SecretSchema s{};
        s.name = SecretServiceStore::schemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[3] = {"label", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return instance;
}

// The deleters run only for a non-null pointer, so a null error, value or list can be wrapped as
// it is.
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct TableFree {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
// Frees the list and drops its reference on each item. A SecretItem* taken from the list is
// borrowed and must not outlive the Items that holds it.
struct ItemsFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct ValueFree {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using Table = std::unique_ptr<GHashTable, TableFree>;
using Items = std::unique_ptr<GList, ItemsFree>;
using Value = std::unique_ptr<SecretValue, ValueFree>;

// Needs a non-null error. The domain is checked before the code because the same number means
// different things in different domains.
bool meansUnavailable(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            return true;
        default:
            return false;
        }
    }
    return error->domain == G_IO_ERROR &&
           (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_NOT_FOUND ||
            error->code == G_IO_ERROR_CONNECTION_REFUSED);
}

// Takes ownership of a non-null error and turns it into an exception. The message is copied into
// the exception before unwinding frees the error. A locked keyring met by "store" reads "keyring
// locked: store: " and then libsecret's own text.
[[noreturn]] void fail(GError* raw, const char* action) {
    ErrorPtr error(raw);
    auto code = KeychainError::Code::failed;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        code = KeychainError::Code::locked;
    } else if (meansUnavailable(error.get())) {
        code = KeychainError::Code::unavailable;
    }
    const char* state = code == KeychainError::Code::unavailable ? "Secret Service unavailable: "
                        : code == KeychainError::Code::locked    ? "keyring locked: "
                                                                 : "keyring error: ";
    throw KeychainError(code, std::string(state) + action + ": " + error->message);
}

// libsecret keeps the connection for the process; a failure is not cached, so a keyring that starts
// later is found by the next call.
SecretService* service() {
    GError* error = nullptr;
    // Returns a reference the caller must drop, which ServiceRef does.
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    // A failure to connect counts as unavailable whatever its domain, so this does not go through
    // fail(), which also requires an error to be set.
    if (!s) {
        ErrorPtr owned(error);
        throw KeychainError(KeychainError::Code::unavailable, std::string("Secret Service unavailable: ") +
                                                                  (error ? error->message : "no service"));
    }
    return s;
}

// Holds one reference for the length of a method. Should service() throw, construction never
// finishes and the destructor does not run. Methods declare it first so that it is released last,
// after the items found through it. A copy would drop the same reference twice.
struct ServiceRef {
    SecretService* ptr = service();
    ~ServiceRef() { g_object_unref(ptr); }
    ServiceRef() = default;
    ServiceRef(const ServiceRef&) = delete;
    ServiceRef& operator=(const ServiceRef&) = delete;
};

// Names and values are duplicated and freed with the table, so the strings pointed to need to live
// only for this call. An empty list gives an empty table, which deleteItem relies on.
Table attributes(std::initializer_list<std::pair<const char*, const std::string*>> pairs) {
    Table table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (const auto& [name, value] : pairs) {
        g_hash_table_insert(table.get(), g_strdup(name), g_strdup(value->c_str()));
    }
    return table;
}

// The kinds are no statics: the quit an exit handler runs (the X server gone) still reads the
// keyring, and exit() has destroyed every static made after that handler was registered.
Table passwordAttributes(const PasswordKey& key) {
    const std::string kind = kindPassword;
    return attributes({{"kind", &kind}, {"service", &key.service}, {"account", &key.account}});
}

Table certificateAttributes(const std::string& label) {
    const std::string kind = kindCertificate;
    return attributes({{"kind", &kind}, {"label", &label}});
}

// The flags come as int because combining the C enumerators with | gives an int in C++. Without
// SECRET_SEARCH_ALL at most one match comes back.
Items search(SecretService* s, GHashTable* attrs, int flags) {
    GError* error = nullptr;
    GList* found = secret_service_search_sync(s, &schema(), attrs, static_cast<SecretSearchFlags>(flags),
                                              nullptr, &error);
    // An empty result is a null list, the same as after a failure, so the error decides and not
    // the list.
    if (error) fail(error, "search");
    return Items(found);
}

SecretItem* first(const Items& items) {
    return items ? static_cast<SecretItem*>(items.get()->data) : nullptr;
}

// The path belongs to the proxy, so its bytes are copied, without the ending NUL: "/a/b" becomes
// four bytes.
ItemReference referenceOf(SecretItem* item) {
    const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    return ItemReference(path, path + std::char_traits<char>::length(path));
}

// Copies by length, so a secret with NUL bytes in it comes through whole.
Bytes bytesOf(SecretValue* value) {
    gsize length = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
    return Bytes(data, data + length);
}

// Reads only what was loaded before: the caller must have searched with SECRET_SEARCH_LOAD_SECRETS
// or loaded the item itself. An item still locked has no value then, which is reported as locked
// rather than as missing.
Bytes secretOf(SecretItem* item) {
    Value value(secret_item_get_secret(item));
    if (!value) {
        throw KeychainError(KeychainError::Code::locked,
                            "keyring locked: the item's secret could not be read");
    }
    return bytesOf(value.get());
}

// An item with the same attributes in the default collection is updated, not doubled, so setting a
// password again overwrites the old one.
void store(SecretService* s, GHashTable* attrs, const std::string& label, const Bytes& secret) {
    static const char empty = 0;
    // An empty secret's data() may be null, so it is passed as a valid pointer with length 0.
    const char* data = secret.empty() ? &empty : reinterpret_cast<const char*>(secret.data());
    Value value(secret_value_new(data, static_cast<gssize>(secret.size()), "application/octet-stream"));
    GError* error = nullptr;
    if (!secret_service_store_sync(s, &schema(), attrs, SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                   nullptr, &error)) {
        fail(error, "store");
    }
}

void remove(SecretItem* item) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(item, nullptr, &error)) fail(error, "delete");
}

// Compares object paths one by one; the result is borrowed from the list, and null when nothing
// matches.
SecretItem* findByReference(const Items& items, const ItemReference& reference) {
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (referenceOf(item) == reference) return item;
    }
    return nullptr;
}

} // namespace

void SecretServiceStore::setPassword(const PasswordKey& key, const Bytes& secret) {
    ServiceRef s;
    // The label is for display and takes no part in lookups: service "mail" with account "ann"
    // shows as "mail (ann)", and without an account as "mail".
    const std::string label = key.account.empty() ? key.service : key.service + " (" + key.account + ")";
    store(s.ptr, passwordAttributes(key).get(), label, secret);
}

std::optional<Bytes> SecretServiceStore::password(const PasswordKey& key) {
    ServiceRef s;
    Table attrs = passwordAttributes(key);
    // The lookup reads an item in two calls to the service (unlocking it first when it is
    // locked); a search makes an object for every match and costs about three times as much.
    // What the lookup did not return goes through the search, which tells a locked item from a
    // missing one and reports failures; it does not unlock again, so a refused unlock asks once.
    GError* error = nullptr;
    if (Value found(secret_service_lookup_sync(s.ptr, &schema(), attrs.get(), nullptr, &error)); found)
        return bytesOf(found.get());
    // Freed on return but not thrown: the outcome of the search below decides what the caller
    // gets.
    ErrorPtr ignored(error);
    Items items = search(s.ptr, attrs.get(), SECRET_SEARCH_LOAD_SECRETS);
    SecretItem* item = first(items);
    if (!item) return std::nullopt;
    return secretOf(item);
}

std::optional<ItemReference> SecretServiceStore::passwordReference(const PasswordKey& key) {
    ServiceRef s;
    // Neither unlocks nor loads a secret, as the path of a locked item can be read too.
    Items items = search(s.ptr, passwordAttributes(key).get(), SECRET_SEARCH_NONE);
    SecretItem* item = first(items);
    if (!item) return std::nullopt;
    return referenceOf(item);
}

std::optional<Bytes> SecretServiceStore::passwordForReference(const ItemReference& reference) {
    ServiceRef s;
    // Limits the search to passwords, so the reference of a certificate finds nothing here.
    const std::string kind = kindPassword;
    Items items =
        search(s.ptr, attributes({{"kind", &kind}}).get(), SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    SecretItem* item = findByReference(items, reference);
    if (!item) return std::nullopt;
    GError* error = nullptr;
    // The search covered every password, so the secret is loaded only for the one that matched.
    if (!secret_item_load_secret_sync(item, nullptr, &error)) fail(error, "read");
    return secretOf(item);
}

bool SecretServiceStore::deletePassword(const PasswordKey& key) {
    ServiceRef s;
    // Every match goes, since several collections may each hold an item with these attributes.
    Items items = search(s.ptr, passwordAttributes(key).get(), SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    // A failed delete throws out of the loop, leaving the items before it already deleted.
    for (GList* l = items.get(); l; l = l->next)
        remove(static_cast<SecretItem*>(l->data));
    return items != nullptr;
}

std::optional<StoredCertificate> SecretServiceStore::findCertificate(const std::string& label) {
    ServiceRef s;
    Items items =
        search(s.ptr, certificateAttributes(label).get(), SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    SecretItem* item = first(items);
    if (!item) return std::nullopt;
    // If the unlock was refused, secretOf throws locked instead of returning a certificate without
    // content.
    return StoredCertificate{referenceOf(item), secretOf(item)};
}

ItemReference SecretServiceStore::addCertificate(const std::string& label, const Bytes& der) {
    ServiceRef s;
    Table attrs = certificateAttributes(label);
    store(s.ptr, attrs.get(), "certificate " + label, der);
    // The store call reports success but not the item's path, so the same attributes are searched
    // for to obtain the reference.
    Items items = search(s.ptr, attrs.get(), SECRET_SEARCH_NONE);
    SecretItem* item = first(items);
    if (!item)
        throw KeychainError(KeychainError::Code::failed, "keyring error: the stored certificate is missing");
    return referenceOf(item);
}

bool SecretServiceStore::deleteItem(const ItemReference& reference) {
    ServiceRef s;
    // With no attributes given the schema alone selects, so passwords and certificates are both
    // searched for the path.
    Table none = attributes({});
    Items items = search(s.ptr, none.get(), SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    SecretItem* item = findByReference(items, reference);
    if (!item) return false;
    remove(item);
    return true;
}

} // namespace vorka::secrets
