/*
 * Carries the games page's emulator requests over a ServiceLink. The list arrives as fixed-size
 * records decoded one after another. A save goes out as two records: the emulator as last known,
 * then the edited form with its key cleared. A removal goes out as a one-byte list index. A save
 * gets no reply, so a new emulator's key is learnt by reading the list before the save and then
 * polling it until an entry shows that was absent before and carries the saved texts.
 */
#include "app/shell/emulator_requests.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/shell/service_link.h"
#include "base/log.h"
#include "base/utf16.h"
#include "common/pipe/pipe_message.h"

namespace vantric::app {
namespace {

// A request without reply may reach the service after a later one: the list is read again
// until the saved emulator shows, for this long at most.
constexpr auto kNewKeyWait = std::chrono::seconds(5);
// With a 5 s bound and 50 ms pauses, the list is asked for at most about a hundred more times
// after the first look.
constexpr auto kNewKeyPoll = std::chrono::milliseconds(50);

// The key is left out on purpose: it is what the search is trying to learn, and the form has none.
bool SameTexts(const Emulator& a, const Emulator& b) {
    return a.displayName == b.displayName && a.exePath == b.exePath && a.romPath == b.romPath &&
           a.commandLine == b.commandLine;
}

bool Listed(const std::vector<Emulator>& list, const std::u16string& keyName) {
    return std::any_of(list.begin(), list.end(), [&](const Emulator& e) { return e.keyName == keyName; });
}

// The key of the emulator the save made: listed now, not before, with the saved texts.
std::u16string NewKey(const std::vector<Emulator>& before, const std::vector<Emulator>& after, const Emulator& form) {
    // Walking from the end means the last matching entry wins when several new ones share the
    // texts; an empty result means no such entry yet.
    for (auto e = after.rbegin(); e != after.rend(); ++e)
        if (!Listed(before, e->keyName) && SameTexts(*e, form)) return e->keyName;
    return {};
}

std::u16string WaitForNewKey(ServiceLink& service, const std::vector<Emulator>& before, const Emulator& form) {
    const auto end = std::chrono::steady_clock::now() + kNewKeyWait;
    for (;;) {
        const std::optional<std::vector<Emulator>> after = ListEmulators(service);
        // A failed list request ends the wait at once with an empty key, which SaveEmulator
        // reports as an unknown key.
        if (!after) return {};
        if (std::u16string key = NewKey(before, *after, form); !key.empty()) return key;
        // The deadline is checked after the look, so the list is always read at least once even if
        // the bound has already passed.
        if (std::chrono::steady_clock::now() > end) return {};
        std::this_thread::sleep_for(kNewKeyPoll);
    }
}

}  // namespace

std::optional<std::vector<Emulator>> ListEmulators(ServiceLink& service) {
    const std::optional<std::vector<uint8_t>> reply =
        service.Request(ServiceOp::ListEmulators, {}, kProgramMaxPipeMessageSize);
    if (!reply) return std::nullopt;
    std::vector<Emulator> list;
    // An empty reply, or one whose size is not a multiple of kEmulatorRecordSize, gives an empty
    // list rather than nullopt: a reply of one and a half records yields no emulators at all.
    if (reply->empty() || reply->size() % kEmulatorRecordSize != 0) return list;
    for (size_t at = 0; at < reply->size(); at += kEmulatorRecordSize)
        list.push_back(DecodeEmulatorRecord(reply->data() + at));
    return list;
}

EmulatorFormCheck CheckEmulatorForm(const Emulator& form) {
    if (form.displayName.empty() || form.exePath.empty() || form.romPath.empty() || form.commandLine.empty())
        return EmulatorFormCheck::MissingText;
    if (form.commandLine.find(kRomPlaceholder) == std::u16string::npos) return EmulatorFormCheck::NoRomPlaceholder;
    return EmulatorFormCheck::Ok;
}

std::optional<Emulator> SaveEmulator(ServiceLink& service, const Emulator& saved, const Emulator& form) {
    Emulator edited = form;
    // Only the first record, `saved`, carries a key (empty for a new emulator); the second is sent
    // with none.
    edited.keyName.clear();
    std::vector<uint8_t> payload = EncodeEmulatorRecord(saved);
    const std::vector<uint8_t> second = EncodeEmulatorRecord(edited);
    payload.insert(payload.end(), second.begin(), second.end());

    // The earlier list is needed only for a new emulator, to tell its entry from those already
    // there. It is read before Notify, since afterwards the new entry could already be listed. If
    // it cannot be read, the key stays empty.
    const std::optional<std::vector<Emulator>> before =
        saved.keyName.empty() ? ListEmulators(service) : std::optional<std::vector<Emulator>>{};
    if (!service.Notify(ServiceOp::SaveEmulator, payload)) return std::nullopt;
    // The returned emulator takes the key it was saved under; for a new one this is replaced below
    // by the learnt key when there is one.
    edited.keyName = saved.keyName;
    if (saved.keyName.empty()) {
        if (before) edited.keyName = WaitForNewKey(service, *before, edited);
        if (edited.keyName.empty()) VLOG_WARN("emulators", "the key of the new emulator is not known");
    }
    return edited;
}

EmulatorRemoval RemoveEmulator(ServiceLink& service, const std::u16string& keyName) {
    // An empty key names an emulator never saved, so nothing is sent and it counts as removed.
    if (keyName.empty()) return EmulatorRemoval::Removed;
    const std::optional<std::vector<Emulator>> list = ListEmulators(service);
    if (!list) return EmulatorRemoval::NotSent;
    const auto entry =
        std::find_if(list->begin(), list->end(), [&](const Emulator& e) { return e.keyName == keyName; });
    if (entry == list->end()) return EmulatorRemoval::Removed;
    const size_t index = static_cast<size_t>(entry - list->begin());
    // The request names the entry by one byte, so only indexes 0 to 255 can be sent; an emulator
    // at index 256 gives NotSent.
    if (index > UINT8_MAX) {
        VLOG_WARN("emulators", "emulator %zu cannot be named in a removal request", index);
        return EmulatorRemoval::NotSent;
    }
    const uint8_t payload[] = {static_cast<uint8_t>(index)};
    return service.Notify(ServiceOp::DeleteEmulator, payload) ? EmulatorRemoval::Removed : EmulatorRemoval::NotSent;
}

std::vector<std::u16string> RomFolderEntries(const std::u16string& folder) {
    std::vector<std::u16string> names;
    std::error_code error;
    // The error_code overloads report failure instead of throwing. An unreadable folder gives an
    // empty list, and a failure while stepping ends the loop with the names gathered so far.
    std::filesystem::directory_iterator entries(std::filesystem::path(Utf16ToUtf8(folder)), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
        names.push_back(Utf8ToUtf16(entries->path().filename().string()));
    return names;
}

}  // namespace vantric::app
