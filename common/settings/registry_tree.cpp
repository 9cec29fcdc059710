/*
 * Deletes a registry key and everything below it depth first, using the caller's fixed-size UTF-16
 * path buffer as scratch space. The entry point checks the path and opens the root once;
 * DeleteTree appends one subkey name at a time, recurses, and cuts the buffer back, so the
 * caller's path is whole again on return.
 */
#include "common/settings/registry_tree.h"

#include <algorithm>
#include <cstdio>

#include "base/log.h"
#include "base/utf16.h"
#include "platform/store/key.h"

namespace vantric {
namespace {

using namespace platform;

using PathBuffer = std::span<char16_t, kRegistryPathChars>;

int DeleteTree(const Store& store, Key& rootKey, RegistryRoot root, PathBuffer path) {
    const size_t length = std::find(path.begin(), path.end(), u'\0') - path.begin();
    const std::string key8 = Utf16ToUtf8(std::u16string_view(path.data(), length));
    // A key that deletes at once needs no descent; only when this fails is it opened and emptied.
    if (rootKey.DeleteSubkey(key8) == ERROR_SUCCESS) return 1;

    Key key;
    if (int32_t rc = Key::OpenExisting(store, root, key8, key); rc != ERROR_SUCCESS) {
        std::fputs(rc == ERROR_FILE_NOT_FOUND ? "Key not found.\n" : "Error opening key.\n", stdout);
        return rc == ERROR_FILE_NOT_FOUND ? 1 : 0;
    }

    size_t base = length;
    const bool appended = length == 0 || path[length - 1] != u'\\';
    if (appended) {
        if (length + 1 >= kRegistryPathChars) {
            VLOG_ERROR("registry", "key path too long to descend into");
            return 0;
        }
        path[base++] = u'\\';
        path[base] = u'\0';
    }
    std::string name;
    // Always index 0: each pass deletes the first subkey, so the next one moves up; a failed
    // delete breaks out instead of asking for the same subkey forever.
    while (key.EnumSubkey(0, name) == ERROR_SUCCESS) {
        std::u16string sub = Utf8ToUtf16(name);
        // The name must leave room for the terminator: with base 10, a 509-character name ends at
        // index 518 with its NUL at 519 and fits, while a 510-character one does not.
        if (base + sub.size() >= kRegistryPathChars) {
            VLOG_ERROR("registry", "subkey path of %zu characters does not fit %zu", base + sub.size(),
                       kRegistryPathChars - 1);
            break;
        }
        std::copy(sub.begin(), sub.end(), path.begin() + base);
        path[base + sub.size()] = u'\0';
        int deleted = DeleteTree(store, rootKey, root, path);
        path[base] = u'\0';
        if (!deleted) break;
    }
    path[length] = u'\0';
    key = Key();
    return rootKey.DeleteSubkey(key8) == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace

int DeleteRegistryKeyTree(const Store& store, RegistryRoot root, PathBuffer path) {
    const auto end = std::find(path.begin(), path.end(), u'\0');
    if (end == path.end()) {
        VLOG_ERROR("registry", "key path is not terminated within %zu characters", kRegistryPathChars);
        return 0;
    }
    // all_of is true on an empty range, so an empty path is refused along with one made only of
    // separators.
    if (std::all_of(path.begin(), end, [](char16_t c) { return c == u'\\'; })) {
        VLOG_ERROR("registry", "refusing to delete a root");
        return 0;
    }
    Key rootKey;
    if (int32_t rc = Key::OpenExisting(store, root, "", rootKey); rc != ERROR_SUCCESS) {
        std::fputs("Error opening key.\n", stdout);
        return 0;
    }
    return DeleteTree(store, rootKey, root, path);
}

int DeleteRegistryKeyTree(RegistryRoot root, PathBuffer path) {
    // A store that cannot be opened is reported by Open and leaves the handle closed.
    Store store;
    Store::OpenDefault(store);
    return DeleteRegistryKeyTree(store, root, path);
}

}  // namespace vantric
