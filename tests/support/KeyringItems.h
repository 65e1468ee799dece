#pragma once

#include "platform/secrets/SecretServiceStore.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <initializer_list>
#include <utility>

namespace vorka::test {

// Counts the items of our keyring schema that carry the given attributes, asking the Secret Service
// directly rather than through the store under test.
inline int countKeyringItems(std::initializer_list<std::pair<const char*, const char*>> attrs) {
    SecretSchema schema{};
    schema.name = secrets::SecretServiceStore::schemaName;
    schema.flags = SECRET_SCHEMA_NONE;
    const char* names[] = {"kind", "service", "account", "label"};
    for (int i = 0; i < 4; ++i)
        schema.attributes[i] = {names[i], SECRET_SCHEMA_ATTRIBUTE_STRING};
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto& [k, v] : attrs)
        g_hash_table_insert(table, const_cast<char*>(k), const_cast<char*>(v));
    GError* error = nullptr;
    GList* found = secret_password_searchv_sync(&schema, table, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(table);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return -1;
    }
    int n = static_cast<int>(g_list_length(found));
    g_list_free_full(found, g_object_unref);
    return n;
}

} // namespace vorka::test
