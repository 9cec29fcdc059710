/*
 * Assembles 7z archives by hand for the extraction tests. Each file's content becomes one packed
 * stream, stored as is or AES-encrypted by Encrypt, and the streams are laid end to end as the
 * body. The header that follows describes the streams through StreamsInfo and lists the names as
 * UTF-16LE. When the header is to be encrypted too, it is sealed as one more stream after the body
 * and replaced by a short encoded header that points at it. The output is the fixed opening bytes,
 * the CRC of the 20-byte start header, the start header, the body, then the header.
 */
#include "tests/service/games/encrypted_7z.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <memory>

namespace vantric::test {
namespace {

using Bytes = std::string;

// Property ids of the 7z header.
enum : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kName = 0x11,
    kEncodedHeader = 0x17,
};
constexpr int kCyclesPower = 19;  // 2^19 hash rounds, as 7-Zip makes the key
const Bytes kIv = "0123456789abcdef";

void Le(Bytes& out, uint64_t value, int bytes) {
    // Writes little-endian, least significant byte first. With bytes equal to 0 nothing is
    // written, which Number relies on for one-byte values.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// 7z's variable-length number: the leading one bits of the first byte count the bytes after it.
void Number(Bytes& out, uint64_t value) {
    // Example: 5 is below 2^7, so extra is 0 and the single byte is 0x05. For 300, it is not below
    // 128, so bit 0x80 is set. It is below 2^14, so the first byte also takes 300 >> 8 = 1, giving
    // 0x81. One byte follows, 300 & 0xFF = 0x2C.
    uint8_t first = 0;
    uint8_t mask = 0x80;
    int extra = 0;
    for (; extra < 8; ++extra, mask >>= 1) {
        if (value < (uint64_t{1} << (7 * (extra + 1)))) {
            // The high bits that do not fit in the extra bytes go into the first byte, below the
            // marker bits.
            first |= static_cast<uint8_t>(value >> (8 * extra));
            break;
        }
        first |= mask;
    }
    out.push_back(static_cast<char>(first));
    Le(out, value, extra);
}

uint32_t Crc(const Bytes& bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// AES-256-CBC with the key hashed from the UTF-16LE password and a round counter; the
// plain text is padded with zeros to whole blocks.
Bytes Encrypt(const Bytes& plain, const std::string& password) {
    Bytes utf16;
    // Each byte becomes one 16-bit unit, which matches UTF-16LE only for ASCII text.
    for (unsigned char c : password) Le(utf16, c, 2);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr);
    // A single SHA-256 runs over all 2^19 = 524288 rounds, each fed the password plus the round
    // number as 8 bytes. For "password" that is 16 + 8 = 24 bytes per round, 12582912 bytes in
    // all.
    for (uint64_t round = 0; round < (uint64_t{1} << kCyclesPower); ++round) {
        Bytes counter;
        Le(counter, round, 8);
        EVP_DigestUpdate(hash.get(), utf16.data(), utf16.size());
        EVP_DigestUpdate(hash.get(), counter.data(), counter.size());
    }
    unsigned char key[32];
    EVP_DigestFinal_ex(hash.get(), key, nullptr);
    // Zero padding to whole 16-byte blocks: the 6 bytes of "hidden" become 16. Stream.size keeps
    // the 6, so the content's end stays known.
    Bytes padded = plain;
    padded.resize((plain.size() + 15) / 16 * 16, '\0');
    Bytes out(padded.size(), '\0');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_cbc(), nullptr, key,
                       reinterpret_cast<const unsigned char*>(kIv.data()));
    // Padding is done by hand above, so OpenSSL's own is switched off. With the input already in
    // whole blocks, the output has the same length as padded.
    EVP_CIPHER_CTX_set_padding(cipher.get(), 0);
    int written = 0;
    EVP_EncryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                      reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
    return out;
}

// One packed stream and its folder: the packed bytes, their length before packing and padding, and
// whether the folder's coder is AES or copy.
struct Stream {
    Bytes packed;
    uint64_t size = 0;  // before packing
    bool encrypted = false;
};

// The pack and unpack information of streams stored one after the other from packPos, one
// folder with one coder (copy or AES) each.
void StreamsInfo(Bytes& out, uint64_t packPos, const std::vector<Stream>& streams) {
    // PackInfo gives where the streams start in the body (0 for the first file), how many there
    // are and each one's packed size.
    out.push_back(kPackInfo);
    Number(out, packPos);
    Number(out, streams.size());
    out.push_back(kSize);
    for (const Stream& s : streams) Number(out, s.packed.size());
    out.push_back(kEnd);
    out.push_back(kUnpackInfo);
    out.push_back(kFolder);
    // One folder per stream, so folder i unpacks stream i.
    Number(out, streams.size());
    out.push_back(0);  // not external
    for (const Stream& s : streams) {
        Number(out, 1);  // one coder
        if (s.encrypted) {
            out.push_back(0x24);  // a 4-byte id, with properties
            out += Bytes("\x06\xF1\x07\x01", 4);
            Bytes properties;
            properties.push_back(static_cast<char>(kCyclesPower | 0x40));  // an IV, no salt
            properties.push_back(0x0F);                                    // 16 IV bytes
            properties += kIv;
            Number(out, properties.size());
            out += properties;
        } else {
            out.push_back(0x01);  // a 1-byte id: copy
            out.push_back(0x00);
        }
    }
    out.push_back(kCodersUnpackSize);
    // The sizes before padding, so the zero padding is not counted as part of any file.
    for (const Stream& s : streams) Number(out, s.size);
    out.push_back(kEnd);
}

}  // namespace

std::string BuildEncrypted7z(const Encrypted7z& archive, const std::string& password) {
    std::vector<Stream> streams;
    Bytes body;
    for (size_t i = 0; i < archive.files.size(); ++i) {
        const Bytes& content = archive.files[i].second;
        // With two files, firstEncrypted 1 stores the first in the clear and encrypts the second.
        // Any value at or beyond the count encrypts none.
        const bool encrypted = i >= archive.firstEncrypted;
        streams.push_back({encrypted ? Encrypt(content, password) : content, content.size(), encrypted});
        body += streams.back().packed;
    }
    Bytes header;
    header.push_back(kHeader);
    header.push_back(kMainStreamsInfo);
    StreamsInfo(header, 0, streams);
    // Directly followed by kEnd, with no per-file counts or CRCs, so each folder holds exactly one
    // file.
    header.push_back(kSubStreamsInfo);  // one file per folder
    header.push_back(kEnd);
    header.push_back(kEnd);
    header.push_back(kFilesInfo);
    Number(header, archive.files.size());
    // The leading zero is the external flag. Each name then follows as 16-bit units with a
    // two-byte terminator: "readme.txt" takes 22 bytes, so two such names make 1 + 22 + 22 = 45.
    Bytes names(1, '\0');  // not external
    for (const auto& file : archive.files) {
        for (unsigned char c : file.first) Le(names, c, 2);
        Le(names, 0, 2);
    }
    header.push_back(kName);
    Number(header, names.size());
    header += names;
    // The first kEnd closes the file properties, the second the header.
    header.push_back(kEnd);
    header.push_back(kEnd);
    if (archive.encryptedHeader) {
        const Stream sealed{Encrypt(header, password), header.size(), true};
        // The sealed header goes after every file stream, so its pack position is the body's
        // length before it is appended.
        const uint64_t position = body.size();
        body += sealed.packed;
        header.clear();
        header.push_back(kEncodedHeader);
        StreamsInfo(header, position, {sealed});
        header.push_back(kEnd);
    }
    Bytes start;
    // The start header holds the next-header offset, which equals the body's length since the
    // header follows the body, then the header's size and its CRC: 20 bytes in all.
    Le(start, body.size(), 8);
    Le(start, header.size(), 8);
    Le(start, Crc(header), 4);
    Bytes out("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    // The CRC over those 20 bytes comes before them, right after the opening bytes.
    Le(out, Crc(start), 4);
    return out + start + body + header;
}

}  // namespace vantric::test
