/*
 * Loads and saves the settings record in the registry store. LoadSettings reads the core values,
 * the allow list and the folders inside one read transaction, with a default for each value that
 * is absent or ill-formed, then supplies a LAN password when the store holds none and moves an
 * allow list found in the earlier layout to the new one. SaveSettings writes the values and the
 * allow list inside one write transaction and commits only when each step succeeded. Reads go
 * through RegistryKey with exact type and size checks; writes go through ValueWriter, whose status
 * keeps the first error.
 */
#include "common/settings/settings_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "base/log.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/settings/allow_list_store.h"
#include "common/settings/registry_key.h"
#include "common/settings/stored_secret.h"

namespace vantric {
namespace {

using namespace platform;

// Places of the value names in kSettingsValueNames.
enum ValueIndex : size_t {
    // Each enumerator's value is its name's index in kSettingsValueNames, so the two must stay in
    // the same order; kPsw is 8, naming "szPsw".
    kAutoStartup,
    kConnectivity,
    kVisibility,
    kUnplugXbox,
    kUnplugDinput,
    kUnplugDsu,
    kGrantEasyAccess,
    kAllowRemoteConnection,
    kPsw,
    kPicSavePath,
    kHostName,
    kRegion,
    kAppData,
    kDesktop,
    kPictures,
    kDocuments,
    kDownloads,
    kMusic,
    kVideos,
    kEffect,
};

// Last fallback for szHostName, after the stored value and the computer name.
constexpr std::u16string_view kDefaultHostName = u"Quorel Vantric";
// A fresh installation's LAN viewer password: 12 characters without look-alikes (0/O, 1/l/I).
constexpr size_t kLanPasswordChars = 12;
// 57 characters; RandomText keeps bytes below 228 (4 × 57) and draws the others again.
constexpr std::string_view kLanPasswordAlphabet = "23456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";

std::u16string WideName(ValueIndex index) { return Utf8ToUtf16(kSettingsValueNames[index]); }

// A fixed-size field is taken only from a value of exactly its type and size.
bool ReadFixed(const RegistryKey& key, ValueIndex index, uint32_t type, void* field, size_t size) {
    // The buffer is exactly the field's size, so a longer value does not fit and a shorter one
    // fails the length test; the field is written only after every check.
    std::vector<uint8_t> buffer(size);
    uint32_t length = static_cast<uint32_t>(size);
    uint32_t stored = 0;
    if (!key.ReadValue(WideName(index), buffer.data(), length, &stored) || stored != type || length != size)
        return false;
    std::memcpy(field, buffer.data(), size);
    return true;
}

template <size_t N>
bool ReadText(const RegistryKey& key, ValueIndex index, char16_t (&field)[N]) {
    // length starts at 2N bytes and comes back in characters, so at most N − 1 characters fit;
    // szRegion takes three. On failure the field keeps what it held.
    char16_t buffer[N];
    uint32_t length = sizeof buffer;
    uint32_t stored = 0;
    if (!key.ReadValue(WideName(index), buffer, length, &stored) || stored != REG_SZ) return false;
    CopyToField(field, std::u16string_view(buffer, length));
    return true;
}

std::optional<std::vector<uint8_t>> MakeLanPasswordField() {
    std::optional<std::string> text = RandomText(kLanPasswordChars, kLanPasswordAlphabet);
    if (!text) return std::nullopt;
    // 17 zero bytes with 12 characters copied in, so the password stays terminated.
    std::vector<uint8_t> field(sizeof(SettingsCore::szPsw), 0);
    std::memcpy(field.data(), text->data(), text->size());
    return field;
}

// The password used while the store holds none: the configured one, else a random one
// that this installation keeps from its first start on. Only when the store cannot keep it
// does this process use a random password of its own.
void DefaultLanPassword(const Store& store, SettingsCore& core) {
    const std::string& configured = RuntimeConfig::Get().lanPassword;
    if (!configured.empty()) {
        CopyToField(core.szPsw, std::string_view(configured));
        return;
    }
    // Reads or creates the 17-byte REG_BINARY szPsw value, the same one ReadCore looks for, so the
    // next load finds it.
    std::optional<std::vector<uint8_t>> field = StoredSecret(store, kSettingsKeyPath, kSettingsValueNames[kPsw],
                                                             REG_BINARY, sizeof core.szPsw, MakeLanPasswordField);
    if (!field) field = MakeLanPasswordField();
    // When both fail, szPsw keeps what it held.
    if (field) std::memcpy(core.szPsw, field->data(), sizeof core.szPsw);
}

void ReadSwitch(const RegistryKey& key, ValueIndex index, uint32_t& field) {
    // An absent or ill-formed switch defaults to 1.
    if (!ReadFixed(key, index, REG_DWORD, &field, sizeof field)) field = 1;
}

std::string ComputerName() {
    char name[256] = {};
    // One byte short of the buffer, so the zeroed last byte terminates a truncated name.
    if (gethostname(name, sizeof name - 1) != 0) {
        VLOG_WARN("settings", "no computer name: %s", std::strerror(errno));
        return {};
    }
    return name;
}

bool ReadCore(const RegistryKey& key, SettingsCore& core) {
    // Connectivity and Visibility are written as 1-byte REG_DWORD values; ReadFixed with size 1
    // accepts only such a value, and a 4-byte one falls back to the default.
    if (!ReadFixed(key, kConnectivity, REG_DWORD, &core.Connectivity, 1))
        core.Connectivity = ConnectivityMode::NeedConfirm;
    if (!ReadFixed(key, kVisibility, REG_DWORD, &core.Visibility, 1)) core.Visibility = VisibilityMode::Everyone;
    ReadSwitch(key, kAutoStartup, core.bAutoStartup);
    ReadSwitch(key, kUnplugXbox, core.bUnplugXboxWhenDisconnect);
    ReadSwitch(key, kUnplugDinput, core.bUnplugDinputWhenDisconnect);
    ReadSwitch(key, kUnplugDsu, core.bUnplugDSUWhenDisconnect);
    ReadSwitch(key, kGrantEasyAccess, core.bGrantEasyAccess);
    ReadSwitch(key, kAllowRemoteConnection, core.bAllowRemoteConnection);
    if (!ReadText(key, kRegion, core.szRegion)) CopyToField(core.szRegion, std::u16string_view());
    if (!ReadText(key, kEffect, core.remoteDesktopEffect)) CopyToField(core.remoteDesktopEffect, std::u16string_view());
    // True only for a 17-byte REG_BINARY value; TerminateTextFields below then ends it in NUL even
    // if all 17 bytes were set.
    const bool hasPassword = ReadFixed(key, kPsw, REG_BINARY, core.szPsw, sizeof core.szPsw);
    TerminateTextFields(core);

    // A stored empty name counts as read, skips the computer name and gets the default on the next
    // line; a failed read keeps a non-empty field as it was.
    if (!ReadText(key, kHostName, core.szHostName) && FieldText(core.szHostName).empty())
        CopyToField(core.szHostName, ComputerName());
    if (FieldText(core.szHostName).empty()) CopyToField(core.szHostName, kDefaultHostName);
    return hasPassword;
}

// No defaults here: a folder that cannot be read keeps what the record held, zeros after
// InitSettingsRecord.
void ReadFolders(const RegistryKey& key, UserFolders& f) {
    ReadText(key, kPicSavePath, f.szPicSavePath);
    ReadText(key, kAppData, f.specialFolderAppData);
    ReadText(key, kDesktop, f.specialFolderDesktop);
    ReadText(key, kPictures, f.specialFolderPictures);
    ReadText(key, kDocuments, f.specialFolderDocuments);
    ReadText(key, kDownloads, f.specialFolderDownloads);
    ReadText(key, kMusic, f.specialFolderMusic);
    ReadText(key, kVideos, f.specialFolderVideos);
}

// Sticky status: after the first failing write later Puts do nothing, so status() reports the
// first error.
class ValueWriter {
public:
    explicit ValueWriter(Key& key) : key_(key) {}

    void Put(ValueIndex index, uint32_t type, const void* data, size_t size) {
        if (status_ == ERROR_SUCCESS)
            status_ =
                key_.SetValue(kSettingsValueNames[index], type, std::span(static_cast<const uint8_t*>(data), size));
    }
    void Switch(ValueIndex index, const uint32_t& field) { Put(index, REG_DWORD, &field, sizeof field); }
    // The text without its terminator.
    template <size_t N>
    void Text(ValueIndex index, const char16_t (&field)[N]) {
        Put(index, REG_SZ, field, FieldText(field).size() * sizeof(char16_t));
    }
    // The whole field, terminator and zero fill included.
    template <size_t N>
    void Field(ValueIndex index, const char16_t (&field)[N]) {
        // e.g. a 260-character folder field is written as 520 bytes and remoteDesktopEffect as 32.
        Put(index, REG_SZ, field, sizeof field);
    }

    int32_t status() const { return status_; }

private:
    Key& key_;
    int32_t status_ = ERROR_SUCCESS;
};

// szRegion is read but not among the values written here.
int32_t WriteValues(const SettingsRecord& record, Key& key) {
    const SettingsCore& c = record.core;
    const UserFolders& f = record.folders;
    ValueWriter w(key);
    w.Switch(kAutoStartup, c.bAutoStartup);
    w.Put(kConnectivity, REG_DWORD, &c.Connectivity, 1);
    w.Put(kVisibility, REG_DWORD, &c.Visibility, 1);
    w.Switch(kUnplugXbox, c.bUnplugXboxWhenDisconnect);
    w.Switch(kUnplugDinput, c.bUnplugDinputWhenDisconnect);
    w.Switch(kUnplugDsu, c.bUnplugDSUWhenDisconnect);
    w.Switch(kGrantEasyAccess, c.bGrantEasyAccess);
    w.Switch(kAllowRemoteConnection, c.bAllowRemoteConnection);
    // The password goes out as the 17-byte REG_BINARY form that ReadFixed and StoredSecret
    // require.
    w.Put(kPsw, REG_BINARY, c.szPsw, sizeof c.szPsw);
    w.Text(kPicSavePath, f.szPicSavePath);
    w.Text(kHostName, c.szHostName);
    w.Field(kAppData, f.specialFolderAppData);
    w.Field(kDesktop, f.specialFolderDesktop);
    w.Field(kPictures, f.specialFolderPictures);
    w.Field(kDocuments, f.specialFolderDocuments);
    w.Field(kDownloads, f.specialFolderDownloads);
    w.Field(kMusic, f.specialFolderMusic);
    w.Field(kVideos, f.specialFolderVideos);
    w.Field(kEffect, c.remoteDesktopEffect);
    return w.status();
}

// The allow list read from the earlier layout is stored in the new one, once.
void MoveAllowList(const AllowList& list, const Store& store, RegistryKey& allow, RegistryKey& earlierAllow) {
    Transaction tx(store);
    int32_t rc = tx.status();
    if (rc == ERROR_SUCCESS) rc = WriteAllowList(list, allow.handle(), earlierAllow.handle());
    if (rc == ERROR_SUCCESS) rc = tx.Commit();
    // A failure is only logged; the list is already in the record and LoadSettings still returns
    // 0.
    if (rc != ERROR_SUCCESS) VLOG_WARN("settings", "the allow list was not moved to its new layout (%d)", rc);
}

}  // namespace

int LoadSettings(SettingsRecord& record, const Store& store) {
    // Keys are opened before the snapshot begins; their open status is checked after the reads.
    RegistryKey key(store, RegistryRoot::LocalMachine, kSettingsKeyPath);
    RegistryKey allow(store, RegistryRoot::LocalMachine, kAllowListByIdKeyPath);
    RegistryKey earlierAllow(store, RegistryRoot::LocalMachine, kAllowListKeyPath);
    bool hasPassword = false;
    bool earlierLayout = false;
    int32_t rc = ERROR_SUCCESS;
    {
        // One snapshot for all reads, so a save running in another process is seen whole or
        // not at all.
        Transaction snapshot(store, TransactionKind::Read);
        hasPassword = ReadCore(key, record.core);
        earlierLayout = ReadAllowList(allow, earlierAllow, record.allowList);
        // Needs szRegion, so it follows ReadCore.
        SetApiBaseUrl(record);
        ReadFolders(key, record.folders);

        // The first failing status wins, in the order key, allow list, earlier allow list,
        // snapshot.
        rc = key.status() != ERROR_SUCCESS            ? key.status()
             : allow.status() != ERROR_SUCCESS        ? allow.status()
             : earlierAllow.status() != ERROR_SUCCESS ? earlierAllow.status()
                                                      : snapshot.status();
        if (rc == ERROR_SUCCESS) rc = snapshot.Commit();
    }
    // After the snapshot: making the password writes to the store.
    if (!hasPassword) {
        DefaultLanPassword(store, record.core);
        // A stored value returned by StoredSecret is 17 raw bytes, so szPsw is terminated again.
        TerminateTextFields(record.core);
    }
    if (rc != ERROR_SUCCESS) {
        VLOG_ERROR("settings", "cannot read the settings store (%d); using the defaults", rc);
        return -1;
    }
    // Runs only when every read succeeded.
    if (earlierLayout) MoveAllowList(record.allowList, store, allow, earlierAllow);
    return 0;
}

int LoadSettings(SettingsRecord& record) {
    // A store that cannot be opened is reported by Open and leaves the handle closed.
    Store store;
    Store::OpenDefault(store);
    return LoadSettings(record, store);
}

// Keys are opened inside the transaction; values go first, then the allow list, and the commit
// comes only when both succeeded. Returns 1 or 0, unlike LoadSettings' 0 or -1.
int SaveSettings(const SettingsRecord& record, const Store& store) {
    Transaction tx(store);
    int32_t rc = tx.status();
    if (rc == ERROR_SUCCESS) {
        RegistryKey key(store, RegistryRoot::LocalMachine, kSettingsKeyPath);
        RegistryKey allow(store, RegistryRoot::LocalMachine, kAllowListByIdKeyPath);
        RegistryKey earlierAllow(store, RegistryRoot::LocalMachine, kAllowListKeyPath);
        rc = key.status() != ERROR_SUCCESS     ? key.status()
             : allow.status() != ERROR_SUCCESS ? allow.status()
                                               : earlierAllow.status();
        if (rc == ERROR_SUCCESS) rc = WriteValues(record, key.handle());
        if (rc == ERROR_SUCCESS) rc = WriteAllowList(record.allowList, allow.handle(), earlierAllow.handle());
        if (rc == ERROR_SUCCESS) rc = tx.Commit();
    }
    if (rc != ERROR_SUCCESS) {
        VLOG_ERROR("settings", "saving the settings failed (%d); nothing was written", rc);
        return 0;
    }
    return 1;
}

int SaveSettings(const SettingsRecord& record) {
    Store store;
    Store::OpenDefault(store);
    return SaveSettings(record, store);
}

void SetApiBaseUrl(SettingsRecord& record) {
    const RuntimeConfig& config = RuntimeConfig::Get();
    // Exactly "cn" picks China; "CN" or any other text, empty included, picks the global host.
    const std::string& host = FieldText(record.core.szRegion) == u"cn" ? config.apiHostChina : config.apiHostGlobal;
    // An empty host leaves the web API off.
    CopyToField(record.szApiBaseUrl, host.empty() ? std::string() : "https://" + host);
}

}  // namespace vantric
