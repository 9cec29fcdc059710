// Draws decoded pictures into an SDL window: one planar YUV (IYUV) streaming texture,
// converted to RGB with each picture's own matrix (BT.601 or BT.709, limited range) and drawn
// letterboxed between black bands. Over it the caller draws its overlay, then presents.
//
// Threads: everything here runs on the one UI thread that owns the process's SDL windows;
// pictures arrive from the decoding thread through a FrameMailbox.
#pragma once

#include "common/playback/frame_mailbox.h"
#include "common/playback/letterbox.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace vantric {

class ViewerRenderer {
public:
    ViewerRenderer() = default;
    ~ViewerRenderer();
    ViewerRenderer(const ViewerRenderer&) = delete;
    ViewerRenderer& operator=(const ViewerRenderer&) = delete;

    // Makes the window's renderer, accelerated when possible, else software (also when the
    // only OpenGL is a CPU rasteriser). 0 success, 1 when no renderer could be made (logged).
    int Init(SDL_Window* window);

    // Takes the newest picture from the mailbox (if any) into the texture, scaled down to the
    // picture rectangle when the writer did not (again from the decoded picture when the
    // rectangle's size changed since), then draws it into the rectangle with black
    // bands around it (all black before the first picture). Follows the window's size by
    // itself and tells the mailbox the rectangle's size, for the writer to scale the next
    // pictures to. The caller presents.
    void DrawFrame(FrameMailbox& mailbox);

    // The window's drawable size changed.
    void SetClientSize(int width, int height);
    // Recomputes the picture rectangle from the picture and client sizes.
    void UpdatePictureRect();

    SDL_Renderer* renderer() const { return renderer_; }
    const PictureRect& pictureRect() const { return pictureRect_; }
    bool hasPicture() const { return hasPicture_; }
    // The texture the pictures are uploaded into; nullptr before the first one.
    SDL_Texture* texture() const { return texture_; }

private:
    // Copies the picture into the texture, scaled down first when it is larger than its
    // rectangle, making the texture first when there is none or it has another size. False
    // when the picture could not be shown.
    bool Upload(const I420Picture& picture);
    // True when the picture rectangle's size is not the one the texture was made for.
    bool DrawSizeChanged() const;

    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    YuvMatrix textureMatrix_ = YuvMatrix::Bt601;
    int clientWidth_ = 1920;
    int clientHeight_ = 1080;
    int pictureWidth_ = 1920;
    int pictureHeight_ = 1080;
    PictureRect pictureRect_{0, 0, 1920, 1080};
    bool hasPicture_ = false;
    I420Picture scaled_;    // a picture scaled here before its upload
    I420Picture original_;  // the decoded picture a scaled one came from, while it is scaled anew
    // The picture last taken from the mailbox: the mailbox keeps it unchanged until the next.
    const I420Picture* last_ = nullptr;
    FrameMailbox::Size uploadedFor_;  // the draw size of the last upload
};

}  // namespace vantric
