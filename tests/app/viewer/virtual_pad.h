// SDL's virtual game controllers standing in for plugged pads.
#pragma once

#include <SDL2/SDL.h>

namespace vantric::viewer::test {

// Attaches a virtual pad of the game-controller kind with every axis and button; its device
// index, negative on failure. `rumble`, when given, records the rumble asked of it.
inline int AttachVirtualPad(int (*rumble)(void*, Uint16, Uint16) = nullptr) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.Rumble = rumble;
    return SDL_JoystickAttachVirtualEx(&desc);
}

}  // namespace vantric::viewer::test
