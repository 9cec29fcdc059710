#include "common/playback/viewer_renderer.h"

#include <SDL.h>

#include <array>
#include <cstring>

#include "base/log.h"
#include "common/playback/picture_scaling.h"

namespace vantric {
namespace {

constexpr const char* kLog = "renderer";

// True when the renderer draws through OpenGL on a CPU rasteriser (llvmpipe, softpipe,
// swrast: what Xvfb and machines without a GPU driver offer). SDL's own software renderer
// draws several times faster there.
bool DrawsOnSoftwareGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    if (!name) return false;
    const char* text = reinterpret_cast<const char*>(name);
    constexpr std::array<const char*, 4> kRasterisers{"llvmpipe", "softpipe", "Software Rasterizer", "swrast"};
    for (const char* rasteriser : kRasterisers)
        if (std::strstr(text, rasteriser)) {
            VLOG_INFO(kLog, "OpenGL draws on the CPU (%s): drawing with the software renderer", text);
            return true;
        }
    return false;
}

SDL_YUV_CONVERSION_MODE ConversionMode(YuvMatrix matrix) {
    return matrix == YuvMatrix::Bt709 ? SDL_YUV_CONVERSION_BT709 : SDL_YUV_CONVERSION_BT601;
}

}  // namespace

ViewerRenderer::~ViewerRenderer() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
}

int ViewerRenderer::Init(SDL_Window* window) {
    // A software renderer's picture goes to the display through the window system's own
    // shared-memory framebuffer; SDL would otherwise pass it through OpenGL, which where no
    // GPU draws is a CPU rasteriser too and several times slower.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) VLOG_INFO(kLog, "no accelerated renderer (%s): drawing in software", SDL_GetError());
    if (renderer_ && DrawsOnSoftwareGl(renderer_)) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (!renderer_) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        VLOG_ERROR(kLog, "cannot make a renderer: %s", SDL_GetError());
        return 1;
    }
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) == 0) {
        pictureWidth_ = width;
        pictureHeight_ = height;
        SetClientSize(width, height);
    }
    return 0;
}

void ViewerRenderer::SetClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
    UpdatePictureRect();
}

void ViewerRenderer::UpdatePictureRect() {
    pictureRect_ = LetterboxRect(pictureWidth_, pictureHeight_, clientWidth_, clientHeight_);
}

bool ViewerRenderer::DrawSizeChanged() const {
    return uploadedFor_.width != pictureRect_.right - pictureRect_.left ||
           uploadedFor_.height != pictureRect_.bottom - pictureRect_.top;
}

bool ViewerRenderer::Upload(const I420Picture& picture) {
    if (picture.sourceWidth != pictureWidth_ || picture.sourceHeight != pictureHeight_) {
        pictureWidth_ = picture.sourceWidth;
        pictureHeight_ = picture.sourceHeight;
        UpdatePictureRect();
    }
    const int drawWidth = pictureRect_.right - pictureRect_.left;
    const int drawHeight = pictureRect_.bottom - pictureRect_.top;
    uploadedFor_ = {drawWidth, drawHeight};
    // A picture the decoding thread scaled for another draw size is scaled anew from the
    // decoded one it came from, never stretched.
    const I420Picture* from = &picture;
    if ((picture.width != drawWidth || picture.height != drawHeight) && original_.HoldOriginalOf(picture))
        from = &original_;
    // The decoding thread hands a picture over at the stream's size while it is ahead of the
    // drawing, or before it knows the size drawn: it is scaled down here to what is shown.
    const I420Picture* shown = from;
    if (ScalesDown(from->width, from->height, drawWidth, drawHeight)) {
        if (!ScaleI420(*from, drawWidth, drawHeight, scaled_)) {
            VLOG_WARN(kLog, "cannot scale a %dx%d picture to %dx%d", from->width, from->height, drawWidth, drawHeight);
            return false;
        }
        shown = &scaled_;
    }
    // SDL converts with the mode set when a texture is made (accelerated renderers) or when
    // it is updated (the software renderer): it is set for each picture, never left to SDL's
    // guess from the size.
    SDL_SetYUVConversionMode(ConversionMode(shown->matrix));
    if (!texture_ || textureWidth_ != shown->width || textureHeight_ != shown->height ||
        textureMatrix_ != shown->matrix) {
        if (texture_) SDL_DestroyTexture(texture_);
        textureWidth_ = textureHeight_ = 0;
        hasPicture_ = false;
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, shown->width,
                                     shown->height);
        if (!texture_) {
            VLOG_WARN(kLog, "cannot make a %dx%d picture texture: %s", shown->width, shown->height, SDL_GetError());
            return false;
        }
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
        textureWidth_ = shown->width;
        textureHeight_ = shown->height;
        textureMatrix_ = shown->matrix;
    }
    if (SDL_UpdateYUVTexture(texture_, nullptr, shown->luma(), shown->lumaPitch(), shown->u(), shown->chromaPitch(),
                             shown->v(), shown->chromaPitch()) != 0) {
        VLOG_WARN(kLog, "cannot upload a picture: %s", SDL_GetError());
        return false;
    }
    return true;
}

void ViewerRenderer::DrawFrame(FrameMailbox& mailbox) {
    if (!renderer_) return;
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) == 0 &&
        (width != clientWidth_ || height != clientHeight_))
        SetClientSize(width, height);
    if (const I420Picture* picture = mailbox.TakeNewest()) {
        last_ = picture;
        if (Upload(*picture)) hasPicture_ = true;
    } else if (hasPicture_ && last_ && DrawSizeChanged()) {
        // The window's size changed and the stream sent nothing new (a still desktop): the
        // last picture is scaled again for the new size.
        hasPicture_ = Upload(*last_);
    }

    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (!hasPicture_) {
        SDL_RenderClear(renderer_);
        return;
    }
    // Only the letterbox bands are filled black: the picture covers the rest, and clearing a
    // whole 1080p target first costs a software renderer as much as drawing the picture.
    const std::array<SDL_Rect, 4> bands{
        {{0, 0, clientWidth_, pictureRect_.top},
         {0, pictureRect_.bottom, clientWidth_, clientHeight_ - pictureRect_.bottom},
         {0, pictureRect_.top, pictureRect_.left, pictureRect_.bottom - pictureRect_.top},
         {pictureRect_.right, pictureRect_.top, clientWidth_ - pictureRect_.right,
          pictureRect_.bottom - pictureRect_.top}}};
    for (const SDL_Rect& band : bands)
        if (band.w > 0 && band.h > 0) SDL_RenderFillRect(renderer_, &band);
    const SDL_Rect target{pictureRect_.left, pictureRect_.top, pictureRect_.right - pictureRect_.left,
                          pictureRect_.bottom - pictureRect_.top};
    // The next pictures come at this size: drawn without scaling.
    mailbox.SetDrawSize({target.w, target.h});
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
}

}  // namespace vantric
