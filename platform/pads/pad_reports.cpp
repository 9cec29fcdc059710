/*
 * Turns exactly twelve wire bytes into an XusbReport. It reads the fields in order: buttons, the
 * two triggers, then the four stick axes, which are reinterpreted as signed.
 */
#include "platform/pads/pad_reports.h"

#include "base/byte_io.h"

namespace vantric::platform {

std::optional<XusbReport> ParseXusbReport(std::span<const uint8_t> bytes) {
    if (bytes.size() != kXusbReportSize) return std::nullopt;
    ByteReader r(bytes);
    XusbReport report;
    report.buttons = r.U16Le();
    report.leftTrigger = r.U8();
    report.rightTrigger = r.U8();
    // The same bits are reinterpreted as signed, so 0xFFFF on the wire gives -1.
    report.leftX = static_cast<int16_t>(r.U16Le());
    report.leftY = static_cast<int16_t>(r.U16Le());
    report.rightX = static_cast<int16_t>(r.U16Le());
    report.rightY = static_cast<int16_t>(r.U16Le());
    return report;
}

}  // namespace vantric::platform
