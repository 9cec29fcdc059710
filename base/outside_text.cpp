/*
 * Filters UTF-16 text unit by unit, dropping C0 and C1 controls and bidirectional formatting
 * characters while keeping every other unit in order.
 */
#include "base/outside_text.h"

namespace vantric {
namespace {

bool IsControlOrReordering(char16_t c) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool reordering =
        c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    return control || reordering;
}

}  // namespace

std::u16string WithoutControlOrReordering(std::u16string_view text) {
    std::u16string kept;
    kept.reserve(text.size());
    // Surrogate halves lie outside every dropped range, so pairs pass through whole.
    for (char16_t c : text)
        if (!IsControlOrReordering(c)) kept.push_back(c);
    return kept;
}

}  // namespace vantric
