/*
 * Turns the cloud connection record, the account and the settings into the text and status image
 * that the connection page shows.
 */
#include "app/shell/connection_display.h"

#include "app/shell/record_copy.h"

namespace vantric::app {

std::string FormatConnectionId(std::string_view hostIdField) {
    std::string characters;
    // At most the width of the hostId field is read, so an unterminated field stays bounded. NULs
    // are dropped wherever they appear, not only at the end.
    for (char c : hostIdField.substr(0, sizeof(ConnectionRecord::hostId)))
        if (c != 0) characters.push_back(c);
    std::string id;
    for (size_t i = 0; i < characters.size(); ++i) {
        // A space goes before index i when the count of characters left is a multiple of three.
        // For 10 characters the spaces go before i = 1, 4 and 7, giving "A BCD EFG HIJ".
        if (i > 0 && (characters.size() - i) % 3 == 0) id.push_back(' ');
        id.push_back(characters[i]);
    }
    return id;
}

ConnectionFields ShownConnectionFields(const ConnectionRecord& connection, const AccountRecord& account,
                                       const SettingsRecord& settings) {
    // A NUL first character of hostId counts as having no id.
    if (connection.hostId[0] == 0 || !SignedIn(account) || settings.core.bAllowRemoteConnection == 0)
        return {kNoConnectionData, kNoConnectionData};
    return {FormatConnectionId(std::string_view(connection.hostId, sizeof connection.hostId)),
            std::string(RecordText(connection.connectionPassword))};
}

std::optional<RelayView> RelayViewFor(uint8_t state, bool signedIn) {
    switch (state) {
        case 0:
            return RelayView{kRelayOffImage,
                             signedIn ? u"IDS_REMOTE_CONNECTION_DISABLED" : u"IDS_REMOTE_CONNECTION_NOT_LOGIN"};
        case 1: return RelayView{kRelayConnectingImage, {}};
        case 2: return RelayView{kRelayOnlineImage, u"IDS_REMOTE_CONNECTION"};
        default: return std::nullopt;
    }
}

}  // namespace vantric::app
