/*
 * Draws the viewer's overlay in a private ImGui context with no window and turns test input into
 * ImGui frames. The constructor sets a fixed display and builds the font atlas; Frame then draws
 * one overlay frame for the session and ends the session on a quit, as the window does. Click and
 * TypeAndEnter change the pointer, button or keys in ImGui's IO and draw the frames that turn
 * those changes into presses; TopPopup, TypingInField and WindowNamed read ImGui's internal
 * context after those frames. Every entry point makes its context current first, so several
 * harnesses or other contexts don't mix.
 */
#include "tests/app/viewer/overlay_harness.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/viewer/viewer_session.h"

namespace vantric::viewer::test {
namespace {

// TypeAndEnter presses this slot of KeysDown, and the constructor maps ImGuiKey_Enter to it.
constexpr int kEnterKey = 13;

}  // namespace

OverlayHarness::OverlayHarness(ViewerSession& session, OverlayTexts texts)
    : session_(session), texts_(std::move(texts)) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // No ini file, so window places are not loaded from or saved to disk and each run starts the
    // same.
    io.IniFilename = nullptr;
    // A fixed display size keeps the overlay's layout, and so the tests' click positions, the same
    // on every run.
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60;
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Building the atlas here is needed because ImGui requires a built font atlas before the first
    // NewFrame; the pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

OverlayHarness::~OverlayHarness() { ImGui::DestroyContext(context_); }

OverlayActions OverlayHarness::Frame() {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    const OverlayActions actions = DrawOverlay(session_, texts_, state_, 1.0f);
    ImGui::Render();
    // The quit is acted on after Render, so the whole frame is drawn before the session ends.
    if (actions.quit) session_.End();
    return actions;
}

OverlayActions OverlayHarness::Click(float x, float y) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    OverlayActions all;
    // Move, press, release, then one more frame: ImGui sees press and release as changes between
    // frames, and the last frame draws what the click caused.
    for (const bool down : {false, true, false, false}) {
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = down;
        const OverlayActions actions = Frame();
        // Only quit and toggleFullScreen are merged across the four frames.
        all.quit |= actions.quit;
        all.toggleFullScreen |= actions.toggleFullScreen;
    }
    return all;
}

void OverlayHarness::TypeAndEnter(const std::string& text) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Queued characters reach whatever has the keyboard during the next Frame.
    for (const char c : text) io.AddInputCharacter(static_cast<unsigned char>(c));
    Frame();
    // Enter goes down in one frame and up in the next, so ImGui sees a press.
    for (const bool down : {true, false}) {
        io.KeysDown[kEnterKey] = down;
        Frame();
    }
}

std::string OverlayHarness::TopPopup() {
    ImGuiContext& g = *context_;
    // The back of the popup stack is the top popup; its Window is null for a popup opened but not
    // yet drawn, which counts as none.
    if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window) return {};
    return g.OpenPopupStack.back().Window->Name;
}

bool OverlayHarness::TypingInField() {
    // InputTextState.ID names the text field last edited, so both ids match only while that field
    // still holds the keyboard.
    return context_->ActiveId != 0 && context_->ActiveId == context_->InputTextState.ID;
}

ImGuiWindow* OverlayHarness::WindowNamed(const std::string& part) {
    for (ImGuiWindow* window : context_->Windows)
        if (std::string(window->Name).find(part) != std::string::npos) return window;
    return nullptr;
}

}  // namespace vantric::viewer::test
