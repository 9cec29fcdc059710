#include "common/playback/viewer_renderer.h"

#include <SDL.h>

#include "base/log.h"

namespace vantric {
namespace {

constexpr const char* kLog = "renderer";

}  // namespace

ViewerRenderer::~ViewerRenderer() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
}

int ViewerRenderer::Init(SDL_Window* window) {
    // Pictures are BT.601 limited range at every size (SDL would pick BT.709 for HD sizes).
    SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT601);
    renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) {
        VLOG_INFO(kLog, "no accelerated renderer (%s): drawing in software", SDL_GetError());
        renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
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

bool ViewerRenderer::Upload(const Nv12Picture& picture) {
    if (picture.width != pictureWidth_ || picture.height != pictureHeight_) {
        pictureWidth_ = picture.width;
        pictureHeight_ = picture.height;
        UpdatePictureRect();
    }
    if (!texture_ || textureWidth_ != picture.width || textureHeight_ != picture.height) {
        if (texture_) SDL_DestroyTexture(texture_);
        textureWidth_ = textureHeight_ = 0;
        hasPicture_ = false;
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_NV12, SDL_TEXTUREACCESS_STREAMING, picture.width,
                                     picture.height);
        if (!texture_) {
            VLOG_WARN(kLog, "cannot make a %dx%d picture texture: %s", picture.width, picture.height, SDL_GetError());
            return false;
        }
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
        textureWidth_ = picture.width;
        textureHeight_ = picture.height;
    }
    if (SDL_UpdateNVTexture(texture_, nullptr, picture.luma.data(), picture.lumaPitch, picture.chroma.data(),
                            picture.chromaPitch) != 0) {
        VLOG_WARN(kLog, "cannot upload a picture: %s", SDL_GetError());
        return false;
    }
    return true;
}

void ViewerRenderer::DrawFrame(FrameMailbox& mailbox) {
    if (!renderer_) return;
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) == 0 && (width != clientWidth_ || height != clientHeight_))
        SetClientSize(width, height);
    if (const Nv12Picture* picture = mailbox.TakeNewest(); picture && Upload(*picture)) hasPicture_ = true;

    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (hasPicture_) {
        const SDL_Rect target{pictureRect_.left, pictureRect_.top, pictureRect_.right - pictureRect_.left,
                              pictureRect_.bottom - pictureRect_.top};
        SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    }
}

}  // namespace vantric
