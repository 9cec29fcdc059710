/*
 * Reads the service's settings record and user folders, merges the page's edits into that fresh
 * copy, switches autostart, and sends the record back. ApplySettings calls FetchSettings and then
 * ApplySettingsEdits before serializing. If any step fails, the status stays ServiceUnreachable
 * and the record is a freshly initialised one.
 */
#include "app/shell/settings_exchange.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "app/shell/service_link.h"
#include "base/log.h"
#include "base/utf16.h"
#include "common/pipe/pipe_message.h"
#include "common/settings/settings_blob.h"

namespace vantric::app {

void ApplySettingsEdits(SettingsRecord& record, const SettingsEdits& edits) {
    SettingsCore& core = record.core;
    // The host name and picture folder are always written; the optional fields are written only
    // when the page set them.
    CopyToField(core.szHostName, edits.hostName);
    if (edits.lanPassword) {
        // The field is cleared first, so bytes of a longer old password cannot remain past the new
        // text.
        std::memset(core.szPsw, 0, sizeof core.szPsw);
        CopyToField(core.szPsw, std::string_view(*edits.lanPassword));
    }
    if (edits.connectivity) core.Connectivity = *edits.connectivity;
    if (edits.visibility) core.Visibility = *edits.visibility;
    if (edits.remoteDesktopEffect) {
        std::memset(core.remoteDesktopEffect, 0, sizeof core.remoteDesktopEffect);
        CopyToField(core.remoteDesktopEffect, *edits.remoteDesktopEffect);
    }
    std::memset(record.folders.szPicSavePath, 0, sizeof record.folders.szPicSavePath);
    CopyToField(record.folders.szPicSavePath, edits.picSavePath);
    // This value is provisional: ApplySettings overwrites it with what the autostart switch
    // reports.
    core.bAutoStartup = edits.autoStart ? 1 : 0;
    // Drops each allow-list entry whose clientId the page removed. Entries the service added in
    // the meantime are kept.
    std::erase_if(record.allowList,
                  [&](const ClientRecord& entry) { return edits.removedClients.count(entry.clientId) != 0; });
}

std::optional<SettingsRecord> FetchSettings(ServiceLink& service) {
    SettingsRecord record;
    InitSettingsRecord(record);
    const std::optional<std::vector<uint8_t>> blob =
        service.Request(ServiceOp::GetSettings, {}, kProgramMaxPipeMessageSize);
    // The blob must pass IsWholeSettingsBlob and then deserialize with result 0; any other outcome
    // discards it.
    if (!blob || !IsWholeSettingsBlob(*blob) || DeserializeSettings(record, blob->data(), blob->size()) != 0) {
        VLOG_WARN("settings", "the service's settings could not be read");
        return std::nullopt;
    }
    const std::optional<std::vector<uint8_t>> folders =
        service.Request(ServiceOp::GetUserFolders, {}, kProgramMaxPipeMessageSize);
    // The folders are accepted only at exactly sizeof(UserFolders) bytes, and are then copied raw
    // over record.folders.
    if (!folders || folders->size() != sizeof(UserFolders)) {
        VLOG_WARN("settings", "the service's user folders could not be read");
        return std::nullopt;
    }
    std::memcpy(&record.folders, folders->data(), sizeof(UserFolders));
    return record;
}

SettingsApplyResult ApplySettings(ServiceLink& service, const SettingsEdits& edits, const AutostartSwitch& autostart) {
    SettingsApplyResult result;
    InitSettingsRecord(result.record);
    std::optional<SettingsRecord> record = FetchSettings(service);
    if (!record) return result;
    ApplySettingsEdits(*record, edits);
    // The stored flag follows the switch's result, not the request. For example, asking for true
    // when the entry could not be made stores 0, and the status becomes AutostartNotChanged.
    const bool autostartOn = autostart(edits.autoStart);
    record->core.bAutoStartup = autostartOn ? 1 : 0;

    std::vector<uint8_t> blob(kSettingsBlobBufferSize);
    const uint32_t length = SerializeSettings(*record, blob);
    const auto* folders = reinterpret_cast<const uint8_t*>(&record->folders);
    // A serialized length of 0 stops here. SetUserFolders is sent only after SetSettings
    // succeeded, and either failure returns the default result.
    if (length == 0 || !service.Notify(ServiceOp::SetSettings, std::span(blob.data(), length)) ||
        !service.Notify(ServiceOp::SetUserFolders, std::span(folders, sizeof(UserFolders)))) {
        VLOG_WARN("settings", "the settings did not reach the service");
        return result;
    }
    result.record = std::move(*record);
    result.status =
        autostartOn == edits.autoStart ? SettingsApplyStatus::Applied : SettingsApplyStatus::AutostartNotChanged;
    return result;
}

}  // namespace vantric::app
