/*
 * Draws the viewer's Dear ImGui overlay, one frame per call. DrawOverlay is the entry point: it
 * draws the spinner while the session asks for it, then the toolbar with its show/hide arrow, then
 * the monitor window, then at most one modal popup. Along the way it reads and sets flags on
 * ViewerSession and OverlayState. Clicks the window itself must act on come back in
 * OverlayActions, while monitor requests and password submissions go straight to the session.
 * LoadOverlayFonts sets up the text font and merges the icon font into it.
 */
#include "app/viewer/overlay.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "app/viewer/viewer_app.h"
#include "app/viewer/viewer_session.h"
#include "common/peer/peer_protocol.h"

namespace vantric::viewer {
namespace {

constexpr const char* kFullScreenGlyph = "\xEE\x97\x90";      // U+E5D0
constexpr const char* kExitFullScreenGlyph = "\xEE\x97\x91";  // U+E5D1
constexpr const char* kMonitorsGlyph = "\xEE\xA6\xB0";        // U+E9B0
constexpr const char* kQuitGlyph = "\xEE\x81\x87";            // U+E047
constexpr const char* kHideGlyph = "\xEE\x97\x8E";            // U+E5CE
constexpr const char* kShowGlyph = "\xEE\x97\x8F";            // U+E5CF
constexpr const char* kRemoveGlyph = "\xEE\xA1\xB2";          // U+E872
constexpr const char* kAddGlyph = "\xEE\x85\x85";             // U+E145

// Chrome-less windows whose position and size are set again every frame.
constexpr ImGuiWindowFlags kBarFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar;

const char* kLatinFont = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* kChineseFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// The tooltip shows while the pointer is over the button just drawn; the return value is the
// click.
bool ButtonWithTooltip(const char* glyph, const std::string& tip) {
    const bool pressed = ImGui::Button(glyph);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip.c_str());
    return pressed;
}

// Centred on the main viewport every frame through the 0.5 pivot. The spinner is opaque cyan, and
// its speed is in radians of rotation per second.
void DrawSpinnerWindow(float scale) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::Begin("loading", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::SetWindowFontScale(scale);
    SpinnerItem("##spinner", 64.0f, 8.0f, ImGui::GetColorU32(ImVec4(0, 1, 1, 1)), 2.8f);
    ImGui::End();
}

// When visible, the toolbar is 180×30 at the top centre. The 40×30 arrow window sits just below
// it, or at the very top when the toolbar is hidden, and its button toggles toolbarVisible. All
// sizes and offsets are unscaled pixels multiplied by scale.
void DrawToolbar(const OverlayTexts& texts, OverlayState& state, ViewerSession& session, float scale,
                 OverlayActions& actions) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float centreX = viewport->Pos.x + viewport->Size.x * 0.5f;
    if (state.toolbarVisible) {
        ImGui::SetNextWindowPos(ImVec2(centreX, viewport->Pos.y), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(180 * scale, 30 * scale));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 15 * scale);
        ImGui::Begin("More", nullptr, kBarFlags);
        ImGui::SetCursorPos(ImVec2(25 * scale, 5 * scale));
        if (ButtonWithTooltip(state.fullScreen ? kExitFullScreenGlyph : kFullScreenGlyph,
                              state.fullScreen ? texts.exitFullScreen : texts.fullScreen))
            actions.toggleFullScreen = true;
        ImGui::SameLine(75 * scale);
        // Opening the monitor window sets a session flag rather than an action, so the window
        // stays open across frames until its close box clears the flag.
        if (ButtonWithTooltip(kMonitorsGlyph, texts.monitors)) session.monitorWindowOpen = true;
        ImGui::SameLine(125 * scale);
        if (ButtonWithTooltip(kQuitGlyph, texts.quit)) actions.quit = true;
        ImGui::End();
        ImGui::PopStyleVar();
    }
    ImGui::SetNextWindowPos(ImVec2(centreX, viewport->Pos.y + (state.toolbarVisible ? 30 * scale : 0)),
                            ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(40 * scale, 30 * scale));
    if (!state.toolbarVisible) ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 5 * scale);
    ImGui::Begin("arrow", nullptr, kBarFlags | (state.toolbarVisible ? ImGuiWindowFlags_NoBackground : 0));
    ImGui::SetCursorPos(ImVec2(5 * scale, 5 * scale));
    if (ImGui::Button(state.toolbarVisible ? kHideGlyph : kShowGlyph)) state.toolbarVisible = !state.toolbarVisible;
    ImGui::End();
    if (!state.toolbarVisible) ImGui::PopStyleVar();
}

void DrawMonitorWindow(const OverlayTexts& texts, ViewerSession& session, float scale) {
    if (!session.monitorWindowOpen) return;
    bool open = true;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(600 * scale, 400 * scale));
    // The text after ### is the window's ImGui id, so the title can change with the language
    // without ImGui treating it as a new window.
    const std::string title = texts.monitorManagement + "###monitors";
    // Begin returns false when the window is collapsed or hidden; End must still be called, and
    // the close-box state is still copied back.
    if (!ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar)) {
        ImGui::End();
        session.monitorWindowOpen = open;
        return;
    }
    ImGui::SetCursorPos(ImVec2(50 * scale, 50 * scale));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 5 * scale);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(51, 51, 51, 255));
    const ImVec2 area(500 * scale, 300 * scale);
    ImGui::BeginChild("layout", area);
    const DesktopRect desktop = session.desktop();
    const MonitorRecord current = session.currentMonitor();
    const float margin = 50 * scale;
    const float roomW = area.x - 2 * margin;
    const float roomH = area.y - 2 * margin;
    const float desktopW = static_cast<float>(desktop.right - desktop.left);
    const float desktopH = static_cast<float>(desktop.bottom - desktop.top);
    if (desktopW > 0 && desktopH > 0) {
        // With scale 1 the room is 400×200. A 3840×1080 desktop gives fit = min(400/3840,
        // 200/1080) ≈ 0.104, so it is drawn 400 wide and 112.5 high, centred vertically at offsetY
        // = 50 + 43.75 = 93.75.
        const float fit = std::min(roomW / desktopW, roomH / desktopH);
        const float offsetX = margin + (roomW - desktopW * fit) / 2;
        const float offsetY = margin + (roomH - desktopH * fit) / 2;
        for (const MonitorRecord& m : session.monitors()) {
            const ImVec2 topLeft(offsetX + (m.left - desktop.left) * fit, offsetY + (m.top - desktop.top) * fit);
            const ImVec2 size((m.right - m.left) * fit, (m.bottom - m.top) * fit);
            ImGui::SetCursorPos(topLeft);
            // Every remove button has the same glyph label, so pushing the monitor index keeps
            // their ImGui ids apart.
            ImGui::PushID(static_cast<int>(m.index));
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 3 * scale);
            ImGui::PushStyleColor(ImGuiCol_Button,
                                  m.index == current.index ? IM_COL32(0, 102, 255, 255) : IM_COL32(51, 51, 51, 255));
            ImGui::SetWindowFontScale(1.5f * scale);
            // Monitors are shown numbered from 1, while requests and removals use the host's own
            // index.
            const std::string label = std::to_string(m.index + 1);
            // The remove glyph drawn over it takes its own clicks: the monitor's button lets
            // the glyph have the pointer and is pressed only where the glyph is not.
            const bool pressed = ImGui::ButtonEx(label.c_str(), size, ImGuiButtonFlags_AllowItemOverlap);
            ImGui::SetItemAllowOverlap();
            // Clicking the monitor already shown sends nothing.
            if (pressed && m.index != current.index) session.RequestMonitor(m.index);
            ImGui::PopStyleColor();
            ImGui::PopStyleVar();
            // Only virtual monitors get a remove button, placed 3 scaled pixels in from the
            // top-right corner of the monitor's button.
            if (m.isVirtual) {
                ImGui::SetCursorPos(ImVec2(topLeft.x + size.x - 30 * scale - 3 * scale, topLeft.y + 3 * scale));
                ImGui::SetWindowFontScale(0.6f * scale);
                ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
                if (ImGui::Button(kRemoveGlyph, ImVec2(30 * scale, 30 * scale))) session.RemoveVirtualMonitor(m.index);
                ImGui::PopStyleColor();
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", texts.removeMonitor.c_str());
            }
            ImGui::SetWindowFontScale(scale);
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    char addLabel[64];
    // snprintf cuts a label longer than 63 bytes rather than writing past the buffer.
    std::snprintf(addLabel, sizeof addLabel, "%s %s", kAddGlyph, texts.addMonitor.c_str());
    const float addWidth = ImGui::CalcTextSize(addLabel).x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - addWidth) * 0.5f);
    if (ImGui::Button(addLabel)) session.AddVirtualMonitor();
    // The failure text stays under the button for as long as the session keeps
    // virtualMonitorRefused set.
    if (session.virtualMonitorRefused) {
        const float textWidth = ImGui::CalcTextSize(texts.addMonitorFailed.c_str()).x;
        ImGui::SetCursorPosX((ImGui::GetWindowWidth() - textWidth) * 0.5f);
        ImGui::TextColored(ImVec4(1, 0, 0, 1), "%s", texts.addMonitorFailed.c_str());
    }
    ImGui::End();
    session.monitorWindowOpen = open;
}

// A modal popup with a text, a separator and the Close button, which quits.
void DrawClosingPopup(const std::string& title, const std::string& text, const std::string& close, float scale,
                      OverlayActions& actions) {
    // Keying the id on the text makes a different message a different popup. The popup is opened
    // again on every frame this runs, so it stays until the caller stops drawing it; Close also
    // sets quit.
    const std::string id = title + "###" + text;
    ImGui::OpenPopup(id.c_str());
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(id.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::SetWindowFontScale(scale);
    ImGui::TextUnformatted(text.c_str());
    ImGui::Dummy(ImVec2(0, 20 * scale));
    ImGui::Separator();
    if (ImGui::Button(close.c_str(), ImVec2(120, 0))) {
        ImGui::CloseCurrentPopup();
        actions.quit = true;
    }
    ImGui::EndPopup();
}

// Wipes the typed password. A field being edited keeps its own copy of the text: it lets go
// of the keyboard and takes it again on the next frame, reading the emptied buffer.
void ClearPassword(ViewerSession& session, OverlayState& state) {
    // The whole capacity is zeroed, not just the text up to its terminator, so no tail of a longer
    // earlier password remains.
    std::memset(session.passwordBuffer(), 0, ViewerSession::kPasswordCapacity);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Nothing more is needed unless the item holding the keyboard is a text field being edited.
    if (g.ActiveId == 0 || g.ActiveId != g.InputTextState.ID) return;
    ImGui::ClearActiveID();
    // Focus is asked back only while the prompt is still shown.
    state.focusPassword = session.passwordPrompt;
}

void DrawPasswordPopup(const OverlayTexts& texts, ViewerSession& session, OverlayState& state, float scale) {
    const std::string id = texts.passwordRequired + "###password";
    ImGui::OpenPopup(id.c_str());
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(id.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::SetWindowFontScale(scale);
    ImGui::TextUnformatted(texts.passwordRequiredDetail.c_str());
    ImGui::Separator();
    // The field keeps the keyboard after a submission, so a wrong password can be typed again.
    if (ImGui::IsWindowAppearing() || std::exchange(state.focusPassword, false)) ImGui::SetKeyboardFocusHere();
    const bool entered =
        ImGui::InputText(texts.password.c_str(), session.passwordBuffer(), ViewerSession::kPasswordCapacity,
                         ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    if (session.wrongPassword) ImGui::TextColored(ImVec4(1, 0, 0, 1), "%s", texts.passwordError.c_str());
    ImGui::Dummy(ImVec2(0, 20 * scale));
    // Enter in the field and the Submit button lead to the same submission.
    if (ImGui::Button(texts.submit.c_str(), ImVec2(120, 0)) || entered) {
        session.SubmitPassword();
        state.focusPassword = true;
    }
    ImGui::EndPopup();
}

}  // namespace

OverlayTexts OverlayTexts::From(ViewerApp& app) {
    OverlayTexts t;
    t.quit = app.Text("IDS_QUIT");
    t.exitFullScreen = app.Text("IDS_EXIT_FULL_SCREEN");
    t.fullScreen = app.Text("IDS_FULL_SCREEN");
    t.monitors = app.Text("IDS_VMONITOR");
    t.monitorManagement = app.Text("IDS_VMONITOR_MANAGMEMNET");
    t.addMonitor = app.Text("IDS_ADD_VMONITOR");
    t.addMonitorFailed = app.Text("IDS_VMONITOR_ADD_FAILED");
    t.removeMonitor = app.Text("IDS_REMOVE_MONITOR");
    t.close = app.Text("IDS_CLOSE");
    t.disconnected = app.Text("IDS_DISCONNECTED");
    t.disconnectDetail = app.Text("IDS_DISCONNECT_DETAIL");
    t.connectFailed = app.Text("IDS_CONNECT_FAILED");
    t.checkConnection = app.Text("IDS_CHECK_CONNECTION");
    t.passwordRequired = app.Text("IDS_PASSWORD_REQUIRED");
    t.passwordRequiredDetail = app.Text("IDS_PASSWORD_REQUIRED_DETAIL");
    t.password = app.Text("IDS_PSW");
    t.passwordError = app.Text("IDS_PSW_ERR");
    t.submit = app.Text("IDS_SUBMIT");
    t.refused = app.Text("IDS_CONNECT_REFUSED");
    t.rejected = app.Text("IDS_CONNECT_REJECTED");
    t.credentialRefused = app.Text("IDS_CREDENTIAL_REFUSED");
    t.easyAccessOff = app.Text("IDS_EASY_ACCESS_OFF");
    return t;
}

// Any status other than the three named, including values this viewer does not know, falls back to
// the generic refusal text.
const std::string& OverlayTexts::RefusalText(uint8_t status) const {
    switch (static_cast<SignInStatus>(status)) {
        case SignInStatus::RejectedByUser: return rejected;
        case SignInStatus::CredentialRefused: return credentialRefused;
        case SignInStatus::EasyAccessOff: return easyAccessOff;
        default: return refused;
    }
}

// The text font comes from a fixed system path when that file exists, with the full Chinese glyph
// ranges only for Chinese; otherwise ImGui's built-in font is used. The icon font is then merged
// into that font for U+E000 to U+F8FF, shifted 8 pixels down with a minimum advance of 13. If the
// icon file is absent, no icon glyphs are added.
void LoadOverlayFonts(bool chinese, const std::string& programFolder) {
    ImGuiIO& io = ImGui::GetIO();
    const char* textFont = chinese ? kChineseFont : kLatinFont;
    ImFont* font = nullptr;
    if (std::filesystem::exists(textFont))
        font = io.Fonts->AddFontFromFileTTF(textFont, 16.0f, nullptr,
                                            chinese ? io.Fonts->GetGlyphRangesChineseFull() : nullptr);
    if (!font) io.Fonts->AddFontDefault();
    const std::string iconFont = programFolder + "/fonts/MaterialIcons-Regular.ttf";
    if (!std::filesystem::exists(iconFont)) return;
    // Static, because ImGui keeps the pointer to the range array until the font atlas is built.
    static const ImWchar kIconRange[] = {0xE000, 0xF8FF, 0};
    ImFontConfig config;
    config.MergeMode = true;
    config.GlyphMinAdvanceX = 13.0f;
    config.GlyphOffset.y = 8.0f;
    io.Fonts->AddFontFromFileTTF(iconFont.c_str(), 22.0f, &config, kIconRange);
}

// Draws four quarter-circle arcs, each leaving out two steps at either end of its quarter so that
// gaps separate them; together they rotate at speed radians per second. The item reserves a box as
// wide as the diameter and (radius + frame padding) × 2 high, and draws nothing when clipped. The
// colour's alpha is multiplied by the style's global alpha.
bool SpinnerItem(const char* label, float radius, float thickness, unsigned int colour, float speed) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 pos = window->DC.CursorPos;
    const ImVec2 size(radius * 2, (radius + style.FramePadding.y) * 2);
    const ImRect box(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(box, style.FramePadding.y);
    if (!ImGui::ItemAdd(box, window->GetID(label))) return false;
    const ImVec2 centre((box.Min.x + box.Max.x) * 0.5f, (box.Min.y + box.Max.y) * 0.5f);
    const int segments = window->DrawList->_CalcCircleAutoSegmentCount(radius);
    const float start = static_cast<float>(ImGui::GetTime()) * speed;
    const float step = (IM_PI / 2) / static_cast<float>(segments);
    ImU32 drawn = colour;
    const float alpha = static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) * style.Alpha;
    drawn = (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
    for (int arc = 0; arc < 4; ++arc) {
        window->DrawList->PathClear();
        for (int j = 2; j <= segments - 2; ++j) {
            const float a = start + static_cast<float>(arc) * IM_PI / 2 + static_cast<float>(j) * step;
            window->DrawList->PathLineTo(ImVec2(centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius));
        }
        window->DrawList->PathStroke(drawn, 0, thickness);
    }
    return true;
}

// The returned actions hold only what this frame's clicks asked for; the caller carries them out.
OverlayActions DrawOverlay(ViewerSession& session, const OverlayTexts& texts, OverlayState& state, float scale) {
    OverlayActions actions;
    if (session.ShowsSpinner()) DrawSpinnerWindow(scale);
    DrawToolbar(texts, state, session, scale, actions);
    DrawMonitorWindow(texts, session, scale);
    // The password is wiped before the popups are drawn, so this frame's field already reads the
    // emptied buffer.
    if (session.clearPassword.exchange(false)) ClearPassword(session, state);
    // One modal popup at a time (two would close each other every frame). An ending replaces
    // the password prompt; a refusal or a failed connection is what the user must see, even
    // when the host closes the channel afterwards.
    if (const uint8_t refusal = session.refusal)
        DrawClosingPopup(texts.connectFailed, texts.RefusalText(refusal), texts.close, scale, actions);
    else if (session.connectFailed)
        DrawClosingPopup(texts.connectFailed, texts.checkConnection, texts.close, scale, actions);
    else if (session.peerLost)
        DrawClosingPopup(texts.disconnected, texts.disconnectDetail, texts.close, scale, actions);
    else if (session.passwordPrompt)
        DrawPasswordPopup(texts, session, state, scale);
    return actions;
}

}  // namespace vantric::viewer
