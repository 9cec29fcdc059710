/*
 * Encodes and decodes signaling messages (offers, answers, candidates and acks) as compact JSON
 * objects carrying a short type tag and a session id, and splits long descriptions into numbered
 * parts. EncodeSignal writes only the fields that belong to the message's type. DecodeSignal
 * requires those fields with the right JSON types, and rejects oversized text, unknown types,
 * empty or overlong sids, and bad part numbering. SplitDescription cuts an SDP into pieces whose
 * encoding stays within kMaxSignalText even with the widest numbers, and numbers the pieces only
 * after it knows how many there are.
 */
#include "signal_message.h"

#include <json/json.h>

#include "base/json_util.h"

namespace vantric::channel {
namespace {

// Caps a description's part count, both when decoding and when splitting.
constexpr uint32_t kMaxParts = 64;
constexpr size_t kMaxSidLength = 32;

// The return after the switch covers values outside the enum.
const char* TypeName(SignalType type) {
    switch (type) {
        case SignalType::Offer: return "offer";
        case SignalType::Answer: return "answer";
        case SignalType::Candidate: return "cand";
        case SignalType::Ack: return "ack";
    }
    return "ack";
}

std::optional<SignalType> TypeFromName(const std::string& name) {
    if (name == "offer") return SignalType::Offer;
    if (name == "answer") return SignalType::Answer;
    if (name == "cand") return SignalType::Candidate;
    if (name == "ack") return SignalType::Ack;
    return std::nullopt;
}

// Negative, fractional, out-of-range and non-numeric values fail; a missing member reads as null
// and fails as well.
bool ReadUInt(const Json::Value& object, const char* name, uint32_t* out) {
    const Json::Value& value = object[name];
    if (!value.isUInt()) return false;
    *out = value.asUInt();
    return true;
}

bool ReadString(const Json::Value& object, const char* name, std::string* out) {
    const Json::Value& value = object[name];
    if (!value.isString()) return false;
    *out = value.asString();
    return true;
}

// Longest prefix of at most `limit` bytes that does not end inside a UTF-8 sequence.
size_t Utf8Cut(std::string_view text, size_t limit) {
    if (limit >= text.size()) return text.size();
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace

// Empty indentation gives the most compact output, which is what the size limit is measured
// against.
std::string EncodeSignal(const SignalMessage& message) {
    Json::Value object(Json::objectValue);
    object["t"] = TypeName(message.type);
    object["sid"] = message.sid;
    switch (message.type) {
        case SignalType::Ack: object["ack"] = message.ack; break;
        case SignalType::Offer:
        case SignalType::Answer:
            object["seq"] = message.seq;
            object["sdp"] = message.sdp;
            object["part"] = message.part;
            object["parts"] = message.parts;
            break;
        case SignalType::Candidate:
            object["seq"] = message.seq;
            object["mline"] = message.mline;
            object["cand"] = message.candidate;
            break;
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, object);
}

std::optional<SignalMessage> DecodeSignal(std::string_view text) {
    // The size is checked before parsing, so oversized text is never parsed.
    if (text.empty() || text.size() > kMaxSignalText) return std::nullopt;
    std::optional<Json::Value> parsed = ParseJson(text);
    if (!parsed) return std::nullopt;
    const Json::Value& root = *parsed;
    if (!root.isObject()) return std::nullopt;

    SignalMessage message;
    std::string typeName;
    if (!ReadString(root, "t", &typeName) || !ReadString(root, "sid", &message.sid)) {
        return std::nullopt;
    }
    const auto type = TypeFromName(typeName);
    if (!type || message.sid.empty() || message.sid.size() > kMaxSidLength) return std::nullopt;
    message.type = *type;
    switch (message.type) {
        case SignalType::Ack:
            if (!ReadUInt(root, "ack", &message.ack)) return std::nullopt;
            break;
        case SignalType::Offer:
        case SignalType::Answer:
            // part must be below parts: parts 3 allows parts 0, 1 and 2, while parts 0 or parts
            // above 64 fails.
            if (!ReadUInt(root, "seq", &message.seq) || !ReadString(root, "sdp", &message.sdp) ||
                !ReadUInt(root, "part", &message.part) || !ReadUInt(root, "parts", &message.parts) ||
                message.parts == 0 || message.parts > kMaxParts || message.part >= message.parts) {
                return std::nullopt;
            }
            break;
        case SignalType::Candidate:
            if (!ReadUInt(root, "seq", &message.seq) || !ReadUInt(root, "mline", &message.mline) ||
                !ReadString(root, "cand", &message.candidate)) {
                return std::nullopt;
            }
            break;
    }
    return message;
}

// Returns an empty vector when one character cannot fit or more than kMaxParts pieces are needed;
// because of the do-while, an empty sdp still yields one part with empty text.
std::vector<SignalMessage> SplitDescription(SignalType type, const std::string& sid, std::string_view sdp) {
    // Sized with the widest seq, part and parts values so that any later seq fits.
    auto encodedSize = [&](std::string_view chunk) {
        SignalMessage probe;
        probe.type = type;
        probe.sid = sid;
        probe.seq = UINT32_MAX;
        probe.sdp = std::string(chunk);
        probe.part = kMaxParts;
        probe.parts = kMaxParts;
        return EncodeSignal(probe).size();
    };
    std::vector<SignalMessage> messages;
    std::string_view rest = sdp;
    do {
        // Starts from the most text that could fit, then removes the measured overshoot and backs
        // up to a character boundary until the encoding fits; JSON escaping can make the encoding
        // grow faster than the text, so this may take more than one round.
        size_t take = Utf8Cut(rest, kMaxSignalText);
        for (size_t size = encodedSize(rest.substr(0, take)); size > kMaxSignalText;
             size = encodedSize(rest.substr(0, take))) {
            const size_t excess = size - kMaxSignalText;
            take = Utf8Cut(rest, take > excess ? take - excess : 0);
            if (take == 0) return {};  // not even one character fits
        }
        SignalMessage& message = messages.emplace_back();
        message.type = type;
        message.sid = sid;
        message.sdp = std::string(rest.substr(0, take));
        rest.remove_prefix(take);
    } while (!rest.empty());
    // Numbering waits until the count is known, and every part carries the same parts value.
    if (messages.size() > kMaxParts) return {};
    for (size_t i = 0; i < messages.size(); ++i) {
        messages[i].part = static_cast<uint32_t>(i);
        messages[i].parts = static_cast<uint32_t>(messages.size());
    }
    return messages;
}

}  // namespace vantric::channel
