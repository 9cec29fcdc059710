/*
 * Tests the token vault: TokenCipher's AES-256-CBC sealing, the per-installation vault key file,
 * the SHA-256 and MD5 digests, and the secret values that StoreSecretValue seals into the settings
 * store. TokenCipher takes its key as 64 hex digits and answers with Done, BufferTooSmall, Failed
 * or NoKey. Its length argument goes in as the buffer's capacity and comes back as the bytes
 * written or needed. The secret value tests read the store file, its -wal file and the raw
 * registry value to show that only sealed bytes are kept.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "base/runtime_config.h"
#include "platform/store/key.h"
#include "service/core/digests/digests.h"
#include "service/remote/cloud/secret_values.h"
#include "service/remote/cloud/token_cipher.h"
#include "service/remote/cloud/vault_key.h"
#include "tests/service/cloud/cloud_fixture.h"

namespace vantric::test {
namespace {

using service::TokenCipher;

// 64 hex digits, the 32-byte key AES-256 needs.
constexpr const char* kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Lowercase hex, two digits per byte, high nibble first, to compare with the expected strings.
std::string Hex(const uint8_t* data, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a path that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TokenCipherTest, RoundTripsWithBlockPadding) {
    const TokenCipher cipher(kKey);
    ASSERT_TRUE(cipher.HasKey());
    // Lengths around the 16-byte block, plus 4080, whose sealed size of 4096 fills the buffers
    // exactly.
    for (uint32_t length : {0u, 15u, 16u, 20u, 96u, 100u, 4080u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> plain(length);
        for (uint32_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 7);
        std::vector<uint8_t> sealed(4096);
        uint32_t sealedLength = static_cast<uint32_t>(sealed.size());
        ASSERT_EQ(cipher.Encrypt(plain.data(), length, sealed.data(), sealedLength), TokenCipher::Done);
        // Padding always adds bytes: 15 gives 16, 16 gives 32, 0 gives 16.
        EXPECT_EQ(sealedLength, (length / 16 + 1) * 16);

        std::vector<uint8_t> again(4096);
        uint32_t againLength = static_cast<uint32_t>(again.size());
        ASSERT_EQ(cipher.Encrypt(plain.data(), length, again.data(), againLength), TokenCipher::Done);
        // Sealing the same text twice gives the same bytes, so the IV is not drawn at random per
        // call.
        EXPECT_EQ(std::vector<uint8_t>(sealed.begin(), sealed.begin() + sealedLength),
                  std::vector<uint8_t>(again.begin(), again.begin() + againLength));

        std::vector<uint8_t> opened(4096);
        uint32_t openedLength = static_cast<uint32_t>(opened.size());
        ASSERT_EQ(cipher.Decrypt(sealed.data(), sealedLength, opened.data(), openedLength), TokenCipher::Done);
        EXPECT_EQ(std::vector<uint8_t>(opened.begin(), opened.begin() + openedLength), plain);
    }
}

TEST(TokenCipherTest, SealsAsAes256CbcUnderItsKey) {
    // The expected bytes come from another AES implementation:
    // openssl enc -aes-256-cbc -K <kKey> -iv 3d915e07c42ab861f0198c734ea5d236
    const std::string plain = "vantric vault known answer";
    uint8_t sealed[64];
    uint32_t sealedLength = sizeof sealed;
    ASSERT_EQ(TokenCipher(kKey).Encrypt(reinterpret_cast<const uint8_t*>(plain.data()),
                                        static_cast<uint32_t>(plain.size()), sealed, sealedLength),
              TokenCipher::Done);
    // 26 bytes of text seal to two blocks, 32 bytes or 64 hex digits.
    EXPECT_EQ(Hex(sealed, sealedLength), "6105f5e721c0006634786be5af554b95a72da7d1c6d7599e24371c1a01952610");

    // Another key does not open it.
    uint8_t opened[64];
    uint32_t openedLength = sizeof opened;
    const TokenCipher other("ff112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    const int result = other.Decrypt(sealed, sealedLength, opened, openedLength);
    // A wrong key may still pass the padding check by chance, so either a failure or different
    // text is accepted.
    EXPECT_TRUE(result != TokenCipher::Done || std::string(reinterpret_cast<char*>(opened), openedLength) != plain);
}

TEST(TokenCipherTest, ReportsTheNeededSizeAndRefusesDamage) {
    const TokenCipher cipher(kKey);
    const uint8_t plain[20] = {1, 2, 3};
    uint8_t out[64];
    uint32_t capacity = 16;
    // 20 bytes need 32 sealed bytes; the call fails and writes that need back into capacity.
    EXPECT_EQ(cipher.Encrypt(plain, sizeof plain, out, capacity), TokenCipher::BufferTooSmall);
    EXPECT_EQ(capacity, 32u);

    capacity = sizeof out;
    ASSERT_EQ(cipher.Encrypt(plain, sizeof plain, out, capacity), TokenCipher::Done);
    uint8_t opened[64];
    uint32_t openedLength = 10;
    // Decrypt asks for the sealed length, 32, not the 20 bytes of text.
    EXPECT_EQ(cipher.Decrypt(out, capacity, opened, openedLength), TokenCipher::BufferTooSmall);
    EXPECT_EQ(openedLength, 32u);
    openedLength = sizeof opened;
    // 31 bytes are not whole blocks: the call fails and reports nothing written.
    EXPECT_EQ(cipher.Decrypt(out, 31, opened, openedLength), TokenCipher::Failed);
    EXPECT_EQ(openedLength, 0u);
}

TEST(TokenCipherTest, AKeyThatIsNot64HexDigitsGivesNoKey) {
    // Empty, too short and non-hex keys all leave the cipher keyless, so encryption refuses with
    // NoKey.
    for (const char* key : {"", "0011", "zz112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"}) {
        const TokenCipher cipher(key);
        EXPECT_FALSE(cipher.HasKey());
        const uint8_t plain[4] = {};
        uint8_t out[32];
        uint32_t capacity = sizeof out;
        EXPECT_EQ(cipher.Encrypt(plain, sizeof plain, out, capacity), TokenCipher::NoKey);
    }
}

TEST(VaultKeyTest, EachInstallationMakesItsOwnKeyOnceAndOnlyItsOwnerReadsIt) {
    TempDir first;
    TempDir second;
    const std::string firstPath = first.path() + "/" + service::kVaultKeyStoreName;
    // The store name inside each temporary folder gives two independent installations.
    const std::string key = service::InstallationVaultKey(firstPath);
    ASSERT_EQ(key.size(), 64u);
    // 64 lowercase hex digits, which TokenCipher accepts as a key.
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(TokenCipher(key).HasKey());
    // Kept: the next start reads the same key.
    EXPECT_EQ(service::InstallationVaultKey(firstPath), key);
    // Another installation has another key.
    EXPECT_NE(service::InstallationVaultKey(second.path() + "/" + service::kVaultKeyStoreName), key);
    struct stat info {};
    ASSERT_EQ(stat(firstPath.c_str(), &info), 0);
    // Only the owner may read or write the key file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DigestTest, Sha256OfKnownTexts) {
    struct Case {
        std::string text;
        const char* digest;
    };
    // Known SHA-256 results for the empty text and for abc.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const Case& c : cases) {
        uint8_t digest[32];
        uint32_t length = sizeof digest;
        EXPECT_TRUE(service::Sha256Digest(reinterpret_cast<const uint8_t*>(c.text.data()),
                                          static_cast<uint32_t>(c.text.size()), digest, length));
        EXPECT_EQ(length, 32u);
        EXPECT_EQ(Hex(digest, 32), c.digest);
    }
    uint8_t small[16];
    uint32_t smallLength = sizeof small;
    // 16 bytes cannot hold the 32-byte digest, so the call returns false.
    EXPECT_FALSE(service::Sha256Digest(nullptr, 0, small, smallLength));
}

TEST(DigestTest, Md5OfFilesAcrossBlockBoundaries) {
    TempDir dir;
    struct Case {
        size_t size;
        const char* digest;  // MD5 of `size` bytes of 'a'
    };
    // Sizes just below, at and just above 1024, plus 4096 and an empty file.
    const Case cases[] = {
        {0, "d41d8cd98f00b204e9800998ecf8427e"},    {1023, "e3e210ff5dfc9da789cdbee262348db6"},
        {1024, "c9a34cfc85d982698c6ac89f76071abd"}, {1025, "ae187e1febee2a150b64849c32d566ca"},
        {4096, "21a199c53f422a380e20b162fb6ebe9c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = dir.path() + "/f" + std::to_string(c.size);
        std::ofstream(path, std::ios::binary) << std::string(c.size, 'a');
        uint8_t digest[16];
        // Md5OfFile takes a UTF-16 path and returns 0 on success.
        ASSERT_EQ(service::Md5OfFile(Utf8ToUtf16(path), digest), 0);
        EXPECT_EQ(Hex(digest, 16), c.digest);
    }
    uint8_t digest[16];
    // A missing file gives 1.
    EXPECT_EQ(service::Md5OfFile(Utf8ToUtf16(dir.path() + "/missing"), digest), 1);
}

class SecretValueTest : public CloudTest {};

TEST_F(SecretValueTest, StoresTokensEncryptedInAStoreOnlyItsOwnerReads) {
    const service::StoredToken token{"secret-token-0123456789", 1900000000};
    ASSERT_TRUE(service::StoreSecretValue(store_, service::kUserTokenValue, service::WriteStoredToken(token)));
    std::optional<std::string> loaded = service::LoadSecretValue(store_, service::kUserTokenValue);
    ASSERT_TRUE(loaded);
    // The stored text is compact JSON with a trailing newline.
    EXPECT_EQ(*loaded, "{\"access_token\":\"secret-token-0123456789\",\"expired_at\":1900000000}\n");
    std::optional<service::StoredToken> read = service::ReadStoredToken(*loaded);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->accessToken, token.accessToken);
    EXPECT_EQ(read->expiredAt, token.expiredAt);

    // Neither the store file nor its -wal file may hold the plain token.
    EXPECT_EQ(ReadFile(store_.path()).find("secret-token"), std::string::npos);
    std::string wal = ReadFile(store_.path() + "-wal");
    EXPECT_EQ(wal.find("secret-token"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(store_.path().c_str(), &info), 0);
    // The store file is readable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SecretValueTest, TokensAreSealedWithThisInstallationsKey) {
    // No QUOREL_VAULT_KEY in the tests: the vault uses the key of the data folder's vault store.
    const std::string key =
        service::InstallationVaultKey(RuntimeConfig::Get().dataDir + "/" + service::kVaultKeyStoreName);
    ASSERT_EQ(service::VaultKeyHex(), key);
    ASSERT_TRUE(service::StoreSecretValue(store_, service::kUserTokenValue, "sealed token"));
    platform::Key settings;
    ASSERT_EQ(platform::Key::OpenExisting(store_, platform::RegistryRoot::LocalMachine, "SOFTWARE\\Quorel\\Vantric",
                                          settings),
              platform::ERROR_SUCCESS);
    uint32_t count = 0;
    ASSERT_EQ(settings.ValueCount(count), platform::ERROR_SUCCESS);
    std::vector<uint8_t> sealed;
    platform::RegValue value;
    // Scans every value of the settings key for the token's raw sealed bytes.
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(settings.EnumValue(i, value), platform::ERROR_SUCCESS);
        if (value.name == service::kUserTokenValue) sealed = value.data;
    }
    ASSERT_FALSE(sealed.empty());
    std::vector<uint8_t> opened(sealed.size());
    uint32_t openedLength = static_cast<uint32_t>(opened.size());
    // The whole stored value opens under the installation key, so it is ciphertext sealed with
    // that key.
    ASSERT_EQ(
        TokenCipher(key).Decrypt(sealed.data(), static_cast<uint32_t>(sealed.size()), opened.data(), openedLength),
        TokenCipher::Done);
    EXPECT_EQ(std::string(opened.begin(), opened.begin() + openedLength), "sealed token");
}

TEST_F(SecretValueTest, RefusesWhatDoesNotFitAndWhatDoesNotDecrypt) {
    // By the padding rule, 4095 characters seal to 4096 bytes and are stored, while 4096 would
    // seal to 4112 and are refused, leaving nothing to load.
    EXPECT_FALSE(service::StoreSecretValue(store_, "big", std::string(4096, 'x')));
    EXPECT_FALSE(service::LoadSecretValue(store_, "big"));
    EXPECT_TRUE(service::StoreSecretValue(store_, "fits", std::string(4095, 'x')));

    // Rejected: unparsable text, a missing expired_at, a non-string token and a negative expiry.
    EXPECT_FALSE(service::ReadStoredToken("not json"));
    EXPECT_FALSE(service::ReadStoredToken(R"({"access_token":"t"})"));
    EXPECT_FALSE(service::ReadStoredToken(R"({"access_token":5,"expired_at":1})"));
    EXPECT_FALSE(service::ReadStoredToken(R"({"access_token":"t","expired_at":-1})"));
    // Deleting a value that was never stored still reports success.
    EXPECT_TRUE(service::DeleteSecretValue(store_, "never-there"));
}

}  // namespace
}  // namespace vantric::test
