// The cloud records under the service's own names.
#pragma once

#include "common/protocol/cloud_records.h"

namespace vantric::service {

using vantric::AccountRecord;
using vantric::ConnectionRecord;
using vantric::kAccountRecordSize;
using vantric::kConnectionRecordSize;
using vantric::RecordText;
using vantric::SetRecordText;

}  // namespace vantric::service
