/*
 * Keeps a settings record and an emulator list behind one mutex and answers FakeService requests
 * from them. Serve registers one responder per operation, and each responder locks lock_, so a
 * test reading through Settings or Emulators sees the state either before or after a request. The
 * Get and List responders return encoded bytes. The Set, Save and Delete responders change the
 * state and return nullopt. Settings go through the settings blob serializer, user folders as the
 * raw bytes of the UserFolders struct, and emulators as fixed-size records.
 */
#include "tests/support/app/fake_service_state.h"

#include <cstring>

#include "common/settings/settings_blob.h"

namespace vantric::test {

using Bytes = std::vector<uint8_t>;

// The record starts as InitSettingsRecord leaves it, so a GetSettings before any SetSettings
// serves that state.
FakeServiceState::FakeServiceState() { InitSettingsRecord(settings_); }

// Returns a copy taken under the lock, so callers never hold a reference into state that a
// responder may change.
SettingsRecord FakeServiceState::Settings() const {
    std::lock_guard guard(lock_);
    return settings_;
}

void FakeServiceState::SetSettings(const SettingsRecord& record) {
    std::lock_guard guard(lock_);
    settings_ = record;
}

std::vector<Emulator> FakeServiceState::Emulators() const {
    std::lock_guard guard(lock_);
    return emulators_;
}

void FakeServiceState::SetEmulators(std::vector<Emulator> list) {
    std::lock_guard guard(lock_);
    emulators_ = std::move(list);
}

void FakeServiceState::Serve(FakeService& fake) {
    fake.Respond(ServiceOp::GetSettings, [this](const Bytes&) -> std::optional<Bytes> {
        std::lock_guard guard(lock_);
        // The buffer is sized to kSettingsBlobBufferSize, then cut to the length that
        // SerializeSettings returns.
        Bytes blob(kSettingsBlobBufferSize);
        blob.resize(SerializeSettings(settings_, blob));
        return blob;
    });
    fake.Respond(ServiceOp::SetSettings, [this](const Bytes& payload) -> std::optional<Bytes> {
        std::lock_guard guard(lock_);
        DeserializeSettings(settings_, payload.data(), payload.size());
        return std::nullopt;
    });
    fake.Respond(ServiceOp::GetUserFolders, [this](const Bytes&) -> std::optional<Bytes> {
        std::lock_guard guard(lock_);
        // Folders travel as the raw bytes of UserFolders, exactly sizeof(UserFolders) long.
        const auto* p = reinterpret_cast<const uint8_t*>(&settings_.folders);
        return Bytes(p, p + sizeof(UserFolders));
    });
    fake.Respond(ServiceOp::SetUserFolders, [this](const Bytes& payload) -> std::optional<Bytes> {
        std::lock_guard guard(lock_);
        // A payload of any other size is ignored and leaves the folders unchanged.
        if (payload.size() == sizeof(UserFolders)) std::memcpy(&settings_.folders, payload.data(), payload.size());
        return std::nullopt;
    });
    fake.Respond(ServiceOp::ListEmulators, [this](const Bytes&) -> std::optional<Bytes> {
        std::lock_guard guard(lock_);
        Bytes records;
        // Records are joined in list order, with no count or separator between them.
        for (const Emulator& e : emulators_) {
            const Bytes r = EncodeEmulatorRecord(e);
            records.insert(records.end(), r.begin(), r.end());
        }
        // An empty list is answered with one zero byte rather than no bytes.
        return records.empty() ? Bytes{0} : records;
    });
    fake.Respond(ServiceOp::SaveEmulator, [this](const Bytes& payload) -> std::optional<Bytes> {
        std::lock_guard guard(lock_);
        // The payload is the original record followed by the edited one; any other length changes
        // nothing.
        if (payload.size() != 2 * kEmulatorRecordSize) return std::nullopt;
        const Emulator original = DecodeEmulatorRecord(payload.data());
        Emulator edited = DecodeEmulatorRecord(payload.data() + kEmulatorRecordSize);
        // An original whose non-empty key name matches a stored entry is edited in place, keeping
        // the stored key name and its position.
        for (Emulator& e : emulators_) {
            if (!original.keyName.empty() && e.keyName == original.keyName) {
                edited.keyName = e.keyName;
                e = edited;
                return std::nullopt;
            }
        }
        // Otherwise the edited record is added: an empty original key gets a new name from
        // nextKey_, so the first is key1 and the next key2, while a non-empty key that matched
        // nothing keeps its name.
        edited.keyName =
            original.keyName.empty() ? u"key" + std::u16string(1, char16_t(u'0' + nextKey_++)) : original.keyName;
        if (newFirst_) {
            emulators_.insert(emulators_.begin(), edited);
        } else {
            emulators_.push_back(edited);
        }
        return std::nullopt;
    });
    fake.Respond(ServiceOp::DeleteEmulator, [this](const Bytes& payload) -> std::optional<Bytes> {
        std::lock_guard guard(lock_);
        // The first payload byte is the list index, so only indices 0 to 255 can be named; an
        // empty payload or an index past the end deletes nothing.
        if (!payload.empty() && payload[0] < emulators_.size()) emulators_.erase(emulators_.begin() + payload[0]);
        return std::nullopt;
    });
}

}  // namespace vantric::test
