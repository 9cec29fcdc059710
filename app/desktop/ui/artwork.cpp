/*
 * Registers the picture resources once per process through call_once, then turns an id into its
 * resource path and loads that path as a QImage.
 */
#include "app/desktop/ui/artwork.h"

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterArtworkResources() { Q_INIT_RESOURCE(artwork); }

namespace vantric::desktop::ui {

void LoadArtwork() {
    static std::once_flag once;
    std::call_once(once, RegisterArtworkResources);
}

QString ArtworkPath(int id) { return QString(":/png/%1.png").arg(id); }

QImage ArtworkImage(int id) {
    LoadArtwork();
    return QImage(ArtworkPath(id));
}

}  // namespace vantric::desktop::ui
