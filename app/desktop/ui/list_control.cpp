/*
 * Sets up a tree widget as a flat list of columns: no expand decorations, rows of one height,
 * whole rows selected several at once, right clicks sent as a signal.
 */
#include "app/desktop/ui/list_control.h"

namespace vantric::desktop::ui {

ListControl::ListControl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

}  // namespace vantric::desktop::ui
