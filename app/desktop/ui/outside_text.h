// Names that come from outside this PC (a remote party's, a host's on the network, a cloud
// alias or account name) made fit to show as one line of plain text: control characters and
// the characters that reorder text (bidirectional marks, embeddings, overrides, isolates) are
// dropped, and every run of white space (line breaks and tabs included) becomes one space.
// Shown in a control that draws plain text only, so markup in a name stays visible as typed.
#pragma once

#include <QString>

#include <string_view>

namespace vantric::desktop::ui {

QString OutsideName(const QString& name);
QString OutsideName(std::u16string_view name);

}  // namespace vantric::desktop::ui
