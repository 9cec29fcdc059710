// Names that come from outside this PC (a remote party's, a host's on the network, a cloud
// alias or account name) made fit to show as one line of plain text: control characters and
// format characters (zero-width spaces and joiners, and every character that reorders text:
// bidirectional marks, embeddings, overrides, isolates) are dropped, and every run of white
// space (line breaks and tabs included) becomes one space. Shown in a control that draws
// plain text only, so markup in a name stays visible as typed.
// Wider than base/outside_text.h, which cleans names that are stored or passed on (a file
// name keeps its joiners): a name that is only shown here loses every invisible character.
#pragma once

#include <QString>

#include <string_view>

namespace vantric::desktop::ui {

QString OutsideName(const QString& name);
QString OutsideName(std::u16string_view name);

// `text` as an isolated left-to-right run: within a line of other text its letters keep their
// own order and leave the order of the text around them alone, whichever script they are in.
QString LeftToRightRun(const QString& text);

}  // namespace vantric::desktop::ui
