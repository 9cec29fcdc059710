// The account half of the host search: the service's hosts list answer (ServiceOp
// ListCloudHosts, a JSON array of host objects) read into records.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/viewer/host_records.h"

namespace vantric::viewer {

// The hosts of the answer in its order, without the one whose "host_id" is this PC's
// connection id. Members are read as text (numbers as their decimal text; missing, null,
// arrays and objects as empty text); elements that are not objects are left out. nullopt
// when the answer is not a JSON array.
std::optional<std::vector<CloudHostRecord>> ReadCloudHostList(std::string_view answer,
                                                              std::string_view ownConnectionId);

}  // namespace vantric::viewer
