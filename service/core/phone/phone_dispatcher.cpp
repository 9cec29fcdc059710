/*
 * Takes one ring entry, checks its length, the traffic switch and the type byte, then branches on
 * the type to a sink, an answer or a private handler. Answers pick their route from the slot's
 * kind, the UDP transport's kind or the Bluetooth link. Sensitive requests are gated by SaidHello,
 * which reads the phones that a UDP-kind Hello recorded, and by AllowAppBound's per-sender rate.
 * Work that may wait passes through Later to the jobs, and the payload is copied first, because it
 * points into the ring slot.
 */
#include "service/core/phone/phone_dispatcher.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/log_limit.h"
#include "base/utf16.h"
#include "platform/net/ipv4.h"
#include "service/core/phone/discovery.h"
#include "service/core/phone/known_phones.h"
#include "service/core/phone/lan_peers.h"
#include "service/core/phone/local_path.h"
#include "service/core/phone/network.h"
#include "service/core/phone/phone_jobs.h"
#include "service/core/phone/phone_message_sinks.h"
#include "service/core/phone/phone_sessions.h"
#include "service/core/phone/stream_network.h"
#include "service/core/phone/wifi_network_udp.h"
#include "service/core/shell/shell_action_codes.h"
#include "service/core/ui/app_messages.h"

namespace vantric::service {
namespace {

// AppText keeps at most this many payload bytes, then cuts at the first zero byte.
constexpr size_t kMaxAppText = 1022;
// The cap on path length in UTF-16 characters; PathMessage halves the message's byte count before
// applying it.
constexpr size_t kMaxPathChars = 508;
// The longest text typed from a phone, in bytes.
constexpr size_t kMaxPhoneTextBytes = 64 * 1024;
// Two zero bytes, pov, 4 button bytes, then eight 2-byte axes: 1+1+1+4+16 = 23.
constexpr size_t kVJoyReportBytes = 23;
// The width that a Bluetooth file session is opened with; presentation sessions carry their own
// width.
constexpr uint32_t kBluetoothSlideWidth = 640;
// The OpenSession transport byte that asks for a TCP session; any other value takes the Bluetooth
// path.
constexpr uint8_t kSessionOverTcp = 3;

// Copies the raw source bytes that the slot recorded; callers treat a family other than AF_INET as
// having no address.
platform::Ipv4Address SlotSource(const PhoneRingEntry& entry) {
    platform::Ipv4Address source;
    std::memcpy(&source, entry.slot.source, sizeof(source));
    return source;
}

// Monotonic milliseconds for the rate limiter and LAN peer records, so wall-clock changes do not
// move them.
uint64_t TickMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Maps 0..255 onto a signed axis: 0 gives -32762, 255 gives 32763, and 128 gives about 129 after
// truncation.
int16_t TriggerAxis(uint8_t t) { return static_cast<int16_t>(static_cast<float>(t) / 255.0f * 65525.0f - 32762.0f); }

}  // namespace

// The text assembler is bounded by kMaxPhoneTextBytes.
PhoneDispatcher::PhoneDispatcher(PhoneDispatchTargets targets) : t_(std::move(targets)), text_(kMaxPhoneTextBytes) {}

uint32_t PhoneDispatcher::SenderIpv4(const PhoneRingEntry& entry) {
    // A TCP entry's connection gives the address; a datagram entry uses the source the slot
    // recorded.
    return entry.origin ? entry.origin->peerIpv4() : SlotSource(entry).sin_addr.s_addr;
}

bool PhoneDispatcher::SaidHello(const PhoneRingEntry& entry, const char* what) {
    // The Bluetooth link exists only with a paired phone, and has no address of its own.
    if (entry.slot.kind == TransportKind::Bluetooth) return true;
    const uint32_t sender = SenderIpv4(entry);
    if (t_.knownPhones && t_.knownPhones->Contains(sender)) return true;
    // A sender is logged only while it is absent from refusedSenders_, so repeated requests do not
    // flood the log.
    if (!refusedSenders_.Contains(sender)) {
        refusedSenders_.Add(sender);
        VLOG_WARN_LIMITED("phone", "%s was refused to %s, which has not said hello", what,
                          platform::Ipv4Text(sender).c_str());
    }
    return false;
}

void PhoneDispatcher::Answer(TransportKind kind, const PhoneRingEntry& entry, const void* data, uint32_t length) {
    // A TCP slot always answers on its own connection, whatever kind asks for.
    if (entry.slot.kind == TransportKind::Tcp) {
        if (entry.origin) entry.origin->Send(data, length);
        return;
    }
    if (kind == TransportKind::Udp || kind == TransportKind::UdpPerSender) {
        if (!t_.udp) return;
        platform::Ipv4Address source = SlotSource(entry);
        // With no IPv4 source in the slot, the answer goes to the UDP transport's last sender.
        if (source.sin_family != AF_INET) source = t_.udp->LastSender();
        // The peer is set before either send. Udp then uses Send, and UdpPerSender sends to the
        // exact source address and port.
        t_.udp->SetPeerIpv4(source.sin_addr.s_addr);
        if (kind == TransportKind::Udp) {
            t_.udp->Send(data, length);
        } else {
            t_.udp->SendTo(source, data, length);
        }
        return;
    }
    // Every other kind, Bluetooth included, goes out on the Bluetooth link, or nowhere when there
    // is none.
    if (t_.bluetooth) t_.bluetooth->Send(data, length);
}

void PhoneDispatcher::AnswerByte(TransportKind kind, const PhoneRingEntry& entry, uint8_t byte) {
    Answer(kind, entry, &byte, 1);
}

void PhoneDispatcher::AnswerThroughUdp(const PhoneRingEntry& entry, uint8_t byte) {
    if (entry.slot.kind == TransportKind::Tcp) {
        if (entry.origin) entry.origin->Send(&byte, 1);
    } else if (!t_.udp) {
        return;
    } else if (SlotSource(entry).sin_family == AF_INET) {
        // The route follows the UDP transport's current kind, which the last Hello set, not the
        // slot's own kind.
        Answer(t_.udp->GetKind(), entry, &byte, 1);
    } else {
        t_.udp->Send(&byte, 1);  // a Bluetooth phone has no address of its own here
    }
}

std::function<void(uint8_t)> PhoneDispatcher::LaterAnswerThroughUdp(const PhoneRingEntry& entry) {
    // Every value the answer needs is copied into the closure, so the entry need not outlive this
    // call.
    if (entry.slot.kind == TransportKind::Tcp) {
        return [origin = entry.origin](uint8_t byte) {
            if (origin) origin->Send(&byte, 1);
        };
    }
    CWifiNetwork_UDP* udp = t_.udp;
    if (!udp) return [](uint8_t) {};
    // The route is taken now, as AnswerThroughUdp would; the answer leaves later from the
    // send socket to that address.
    platform::Ipv4Address to = SlotSource(entry);
    if (to.sin_family != AF_INET) {
        return [udp](uint8_t byte) { udp->Send(&byte, 1); };
    }
    const TransportKind kind = udp->GetKind();
    if (kind == TransportKind::Udp || kind == TransportKind::UdpPerSender) {
        // The peer is set now, at capture time, as Answer would set it.
        udp->SetPeerIpv4(to.sin_addr.s_addr);
        // For Udp the destination port becomes the transport's own port; UdpPerSender keeps the
        // sender's port.
        if (kind == TransportKind::Udp) to.sin_port = htons(udp->port());
        return [udp, to](uint8_t byte) { udp->SendTo(to, &byte, 1); };
    }
    // Any other UDP kind answers through Bluetooth; the pointer is checked when the closure runs.
    CNetwork* bluetooth = t_.bluetooth;
    return [bluetooth](uint8_t byte) {
        if (bluetooth) bluetooth->Send(&byte, 1);
    };
}

void PhoneDispatcher::Dispatch(const PhoneRingEntry& entry, bool wokenByBluetooth) {
    // Anything beyond kPhoneMessageLimit is ignored, and an empty slot has no type byte to read.
    const uint32_t length = std::min(entry.slot.length, kPhoneMessageLimit);
    if (length == 0) return;
    if (t_.trafficEnabled && !t_.trafficEnabled->load()) return;
    const uint8_t type = entry.slot.message[0];
    // Out-of-range types are dropped before the cast, so the switch sees only numbered types.
    if (type > kLastPhoneMsg) return;
    // The payload excludes the type byte and points into the slot; handlers that defer work copy
    // it first.
    const std::span<const uint8_t> payload(entry.slot.message + 1, length - 1);
    PhoneMessageSinks& sinks = *t_.sinks;
    const TransportKind slotKind = entry.slot.kind;

    switch (static_cast<PhoneMsg>(type)) {
        case PhoneMsg::Heartbeat:
        case PhoneMsg::Ping: AnswerByte(slotKind, entry, static_cast<uint8_t>(PhoneReply::Ack)); break;
        case PhoneMsg::MouseReport: sinks.MouseReport(payload); break;
        case PhoneMsg::KeyboardReport: sinks.KeyboardReport(payload); break;
        case PhoneMsg::GamepadState: GamepadState(payload); break;
        case PhoneMsg::PointerControl: sinks.PointerControl(payload); break;
        case PhoneMsg::AppTextAcked:
            // The Ack leaves before the rate check, so a limited phone is still acknowledged
            // although its text is dropped.
            AnswerByte(slotKind, entry, static_cast<uint8_t>(PhoneReply::Ack));
            if (AllowAppBound(entry)) AppText(payload, true);
            break;
        case PhoneMsg::StatusQuery: AnswerByte(slotKind, entry, static_cast<uint8_t>(PhoneReply::Ready)); break;
        case PhoneMsg::AppText:
            if (AllowAppBound(entry)) AppText(payload, false);
            break;
        case PhoneMsg::Disconnect: Disconnect(entry); break;
        case PhoneMsg::OpenFileSession: OpenSession(entry, payload, false); break;
        case PhoneMsg::MediaKeys: sinks.MediaKeys(payload); break;
        case PhoneMsg::ShellAction:
            // Power, the session (lock, log off, the monitor), programs and the microphone.
            if (!payload.empty() && SaidHello(entry, IsPowerAction(payload[0]) ? "a power action" : "a shell action") &&
                AllowAppBound(entry)) {
                // Only the code byte is copied; sinks is captured by reference, so it must outlive
                // the jobs.
                Later([&sinks, code = payload[0]] { sinks.ShellAction(code); });
            }
            break;
        case PhoneMsg::HostInfoQuery: HostInfoQuery(entry, payload); break;
        case PhoneMsg::Hello: Hello(entry, payload, false); break;
        case PhoneMsg::OpenPresentationSession: OpenSession(entry, payload, true); break;
        case PhoneMsg::StartProjector:
            if (!payload.empty() && SaidHello(entry, "the projector") && AllowAppBound(entry)) {
                // Only 1 selects GDI, and any other value selects SDL; the views point at string
                // literals, which a deferred job can hold.
                const std::u16string_view mode = payload[0] == 1 ? u"\"use_gdi\"" : u"\"use_sdl\"";
                Later([&sinks, mode] { sinks.LaunchMediaProjector(mode); });
            }
            break;
        case PhoneMsg::ShowInExplorer:
            if (SaidHello(entry, "a folder to show") && AllowAppBound(entry)) PathMessage(payload, true);
            break;
        case PhoneMsg::TextInputChunk:
            // The text goes out only once the assembler returns a complete text; this type has no
            // hello or rate check.
            if (auto text = text_.Add(payload)) sinks.SendTextInput(*text);
            break;
        case PhoneMsg::AudioControl: AudioControl(entry, payload, wokenByBluetooth); break;
        case PhoneMsg::StartProcessManager:
            // This needs a hello but is not rate-limited.
            if (SaidHello(entry, "the process manager")) sinks.StartProcessManager();
            break;
        case PhoneMsg::OpenOnPc:
            if (SaidHello(entry, "a file to open") && AllowAppBound(entry)) PathMessage(payload, false);
            break;
        case PhoneMsg::SendFile:
            // A file is written into the user's folder: as for a file session, only for a
            // phone that said hello.
            if (!SaidHello(entry, "a file")) {
                AnswerThroughUdp(entry, static_cast<uint8_t>(PhoneReply::SessionFailed));
                break;
            }
            AnswerThroughUdp(entry, static_cast<uint8_t>(PhoneReply::Ack));
            // For a Bluetooth slot SenderIpv4 is 0, so the receiver is started for any address.
            if (t_.startFileReceive) t_.startFileReceive(SenderIpv4(entry));
            break;
        case PhoneMsg::XboxPadReport: sinks.SendXboxPadReport(payload); break;
        case PhoneMsg::GamepadSetup: {
            // It may run the joystick tool; its answer goes to the sender from the jobs.
            const platform::Ipv4Address source = SlotSource(entry);
            // A Bluetooth request passes no source to the job, and its answer is left to the jobs'
            // own route.
            const bool bluetooth = slotKind == TransportKind::Bluetooth;
            Later([&sinks, command = std::vector<uint8_t>(payload.begin(), payload.end()), source, bluetooth] {
                sinks.HandleGamepadSetup(command, bluetooth ? nullptr : &source);
            });
            break;
        }
        case PhoneMsg::VJoyPadReport: sinks.SendVJoyPadReport(payload); break;
        case PhoneMsg::Signal: Signal(entry, payload); break;
        case PhoneMsg::DsuPadReport: sinks.PushDsuPadReport(payload); break;
        case PhoneMsg::PeerHello: Hello(entry, payload, true); break;
        default: break;  // unassigned types are dropped
    }
}

void PhoneDispatcher::HostInfoQuery(const PhoneRingEntry& entry, std::span<const uint8_t> payload) {
    const auto query = ParseHostInfoQuery(payload);
    if (!query || !t_.readSettings) return;
    const SettingsRecord settings = t_.readSettings();
    // Hidden never answers, AllowListOnly answers only a listed client id, and Everyone answers
    // all.
    switch (settings.core.Visibility) {
        case VisibilityMode::Hidden: return;
        case VisibilityMode::AllowListOnly:
            if (std::none_of(settings.allowList.begin(), settings.allowList.end(),
                             [&](const ClientRecord& r) { return r.clientId == query->clientId; })) {
                return;
            }
            break;
        case VisibilityMode::Everyone: break;
    }
    if (!t_.hardwareId) {
        VLOG_DEBUG("phone", "no hardware id: host info not sent");
        return;
    }
    const auto info = BuildHostInfo(static_cast<uint8_t>(settings.core.Connectivity),
                                    FieldText(settings.core.szHostName), t_.hardwareId());
    // The answer follows the kind named in the query, not the slot's kind.
    Answer(static_cast<TransportKind>(query->kind), entry, info.data(), static_cast<uint32_t>(info.size()));
}

void PhoneDispatcher::Hello(const PhoneRingEntry& entry, std::span<const uint8_t> payload, bool peerHello) {
    const auto hello = peerHello ? ParsePeerHello(payload) : ParseLanHello(payload);
    if (!hello) return;
    const auto kind = static_cast<TransportKind>(hello->kind);
    // Only the two UDP kinds and Bluetooth are accepted; any other kind gets no HelloAck.
    if (kind != TransportKind::Udp && kind != TransportKind::Bluetooth && kind != TransportKind::UdpPerSender) return;
    // This switches the shared UDP transport, and so the route of every later AnswerThroughUdp.
    if (t_.udp && (kind == TransportKind::Udp || kind == TransportKind::UdpPerSender)) t_.udp->SetKind(kind);
    // Only a Udp hello makes its sender pass SaidHello; a UdpPerSender hello is registered as a
    // LAN peer instead.
    if (kind == TransportKind::Udp && t_.knownPhones) t_.knownPhones->Add(SenderIpv4(entry));
    // A viewer is registered before its HelloAck leaves, so the acknowledgement means the
    // host knows it.
    if (kind == TransportKind::UdpPerSender && t_.lanPeers) {
        // Peer hellos always pass 0; LAN hellos take the flag from their app version.
        const int32_t oldPeer = peerHello ? 0 : OldPeerFlag(hello->appVersion);
        t_.lanPeers->AddLanPeer(MakeLanPeerRecord(*hello, SlotSource(entry), entry.slot.kind, oldPeer, TickMs()));
    }
    AnswerByte(kind, entry, static_cast<uint8_t>(DiscoveryMsg::HelloAck));
    // exchange returns the old value, so only a hello that finds no job waiting posts one.
    if (kind == TransportKind::Udp && !vjoyWaiting_.exchange(true)) {
        const bool posted = Later([this] {
            // The flag is cleared before configuring, so a hello that arrives meanwhile may post
            // again.
            vjoyWaiting_.store(false);
            t_.sinks->ConfigureVJoyDevices(1);
        });
        // A dropped job leaves the next hello to ask again.
        if (!posted) vjoyWaiting_.store(false);
    }
}

bool PhoneDispatcher::Later(std::function<void()> job) {
    // Without jobs the work runs inline and always counts as posted.
    if (!t_.jobs) {
        job();
        return true;
    }
    return t_.jobs->Post(std::move(job));
}

void PhoneDispatcher::Signal(const PhoneRingEntry& entry, std::span<const uint8_t> payload) {
    // Only a source that a UdpPerSender hello registered as a LAN peer is relayed. The bytes go
    // with their length and no terminator, and the callback's result is unused.
    if (!t_.lanPeers || !t_.rtcMessageFromPeer) return;
    const auto peer = t_.lanPeers->FindBySource(SlotSource(entry));
    if (!peer) return;
    t_.rtcMessageFromPeer(peer->idA, peer->idB, reinterpret_cast<const char*>(payload.data()),
                          static_cast<uint32_t>(payload.size()));
}

void PhoneDispatcher::GamepadState(std::span<const uint8_t> payload) {
    // Expects 13 bytes: pov, buttons u16 LE, two trigger bytes, then four u16 LE axes. A shorter
    // payload sends nothing, and extra bytes are ignored.
    ByteReader r(payload);
    const uint8_t pov = r.U8();
    const uint16_t buttons = r.U16Le();
    const uint8_t leftTrigger = r.U8();
    const uint8_t rightTrigger = r.U8();
    const uint16_t lx = r.U16Le(), ly = r.U16Le(), rx = r.U16Le(), ry = r.U16Le();
    if (!r.ok()) return;
    uint8_t report[kVJoyReportBytes];
    ByteWriter w(report, sizeof(report));
    w.U8(0);
    w.U8(0);
    w.U8(pov);
    // The 16 button bits are widened, so the upper 16 bits are zero.
    w.U32Le(buttons);
    for (uint16_t axis : {lx, ly, rx, ry}) w.U16Le(axis);
    w.U16Le(static_cast<uint16_t>(TriggerAxis(leftTrigger)));
    w.U16Le(static_cast<uint16_t>(TriggerAxis(rightTrigger)));
    w.U16Le(0);
    w.U16Le(0);
    t_.sinks->SendVJoyPadReport(report);
}

bool PhoneDispatcher::AllowAppBound(const PhoneRingEntry& entry) {
    const uint32_t sender = SenderIpv4(entry);
    // The limiter is keyed by the sender's address and given the current tick in milliseconds.
    if (appBound_.Allow(sender, static_cast<int64_t>(TickMs()))) return true;
    VLOG_WARN_LIMITED("phone", "%s asks too often for the desktop; dropped", platform::Ipv4Text(sender).c_str());
    return false;
}

void PhoneDispatcher::AppText(std::span<const uint8_t> payload, bool acked) {
    payload = payload.first(std::min(payload.size(), kMaxAppText));
    // For payload "hi\0xx", only "hi" is sent; it is copied before deferring because the payload
    // lives in the ring slot.
    const auto nul = std::find(payload.begin(), payload.end(), 0);
    Later([pipe = t_.pipe, type = acked ? AppMsg::PhoneTextAcked : AppMsg::PhoneText,
           text = std::vector<uint8_t>(payload.begin(), nul)] { SendToApp(pipe, type, text); });
}

void PhoneDispatcher::PathMessage(std::span<const uint8_t> payload, bool showInExplorer) {
    ByteReader r(payload);
    // A big-endian byte count, then 2 skipped bytes; a payload shorter than 6 bytes is dropped.
    const uint32_t count = r.U32Be();
    r.Skip(2);
    if (!r.ok()) return;
    // A count of 10 gives 5 characters, an odd count rounds down, and 2000 is capped at 508; the
    // text also stops at a NUL.
    const size_t chars = std::min<size_t>(count / 2, kMaxPathChars);
    const std::u16string path = Utf16TextUpToNul(r.Rest(), chars);
    // Only an existing local file or folder the desktop user can read: never a URL, which
    // the desktop would hand to whatever program takes its scheme.
    Later([pipe = t_.pipe, openable = t_.openableByUser, path, showInExplorer] {
        const std::string local = Utf16ToUtf8(path);
        // The check runs in the job, with the injected check first and IsOpenableLocalPath
        // otherwise.
        if (!(openable ? openable(local) : IsOpenableLocalPath(local))) {
            VLOG_WARN_LIMITED("phone", "a phone asked to open what is no readable local file or folder");
            return;
        }
        // The UTF-16 path is sent, not the UTF-8 text that was checked.
        SendToApp(pipe, showInExplorer ? AppMsg::ShowInExplorer : AppMsg::OpenFile, Utf16LeBytes(path, true));
    });
}

void PhoneDispatcher::Disconnect(const PhoneRingEntry& entry) {
    // Only the sender's own link ends; a datagram cannot end anybody's connection.
    if (entry.slot.kind == TransportKind::Tcp) {
        if (entry.origin) entry.origin->Shutdown();
        return;
    }
    // A UDP datagram ends nothing.
    if (entry.slot.kind != TransportKind::Bluetooth || !t_.bluetooth) return;
    if (entry.origin) entry.origin->Shutdown();
    // The app is told only when the connected flag was set, so repeated disconnects notify it
    // once.
    if (t_.takeBluetoothConnected && t_.takeBluetoothConnected())
        Later([pipe = t_.pipe] { SendToApp(pipe, AppMsg::ClientDisconnected, {}); });
}

void PhoneDispatcher::OpenSession(const PhoneRingEntry& entry, std::span<const uint8_t> payload, bool presentation) {
    // A payload too short for the transport byte, or for a presentation's 4-byte big-endian width,
    // gets no answer.
    ByteReader r(payload);
    const uint8_t transport = r.U8();
    uint32_t width = presentation ? r.U32Be() : 0;
    if (!r.ok()) return;
    const auto answer = [](bool open) {
        return static_cast<uint8_t>(open ? PhoneReply::SessionReady : PhoneReply::SessionFailed);
    };
    if (transport == kSessionOverTcp) {
        if (!SaidHello(entry, presentation ? "a presentation session" : "a file session")) {
            AnswerThroughUdp(entry, answer(false));
            return;
        }
        if (!t_.sessions) {
            AnswerThroughUdp(entry, answer(false));
            return;
        }
        // Only the phone that asked may connect to the session port. The answer comes once
        // an earlier session has ended, from the sessions' own thread.
        t_.sessions->RequestTcp(presentation, width, SenderIpv4(entry),
                                [reply = LaterAnswerThroughUdp(entry), answer](bool open) { reply(answer(open)); });
        return;
    }
    // A Bluetooth file session is given 640; a presentation keeps the phone's width.
    if (!presentation) width = kBluetoothSlideWidth;
    const uint8_t reply = answer(t_.sessions && t_.sessions->OpenBluetooth(presentation, width));
    // This reply always goes over Bluetooth, whatever the slot's kind.
    if (t_.bluetooth) t_.bluetooth->Send(&reply, 1);
}

void PhoneDispatcher::AudioControl(const PhoneRingEntry& entry, std::span<const uint8_t> payload,
                                   bool wokenByBluetooth) {
    // A TCP connection is wrapped in a PhoneStreamNetwork that lives only for this call. Otherwise
    // Bluetooth is used when it woke the thread, then UDP, and nothing when neither exists.
    if (entry.slot.kind == TransportKind::Tcp && entry.origin) {
        PhoneStreamNetwork connection(entry.origin, TransportKind::Tcp);
        t_.sinks->HandleAudioControl(payload, connection);
    } else if (wokenByBluetooth && t_.bluetooth) {
        t_.sinks->HandleAudioControl(payload, *t_.bluetooth);
    } else if (t_.udp) {
        t_.sinks->HandleAudioControl(payload, *t_.udp);
    }
}

}  // namespace vantric::service
