// Characters that text from outside this PC (names sent by phones, peers and hosts) must not
// carry into what is shown or stored: control characters, and the characters that reorder
// text (bidirectional marks, embeddings, overrides, isolates), with which a name can pass for
// another ("photo\u202Egpj.exe" shows as "photoexe.jpg").
#pragma once

#include <string>
#include <string_view>

namespace vantric {

// The text without them.
std::u16string WithoutControlOrReordering(std::u16string_view text);

}  // namespace vantric
