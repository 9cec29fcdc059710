// The list of the dark pages (the settings' allow list): rows of columns, whole rows
// selected, several at once; a right click reaches the owner as customContextMenuRequested.
#pragma once

#include <QTreeWidget>

namespace vantric::desktop::ui {

class ListControl : public QTreeWidget {
    Q_OBJECT

public:
    explicit ListControl(QWidget* parent = nullptr);
};

}  // namespace vantric::desktop::ui
