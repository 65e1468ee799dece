/*
 * Checks authenticated encryption with a symmetric key, and the Base64 text form of bytes. A box
 * is 12 nonce bytes, the ciphertext and a 16-byte tag in one run, so the expected sizes and the
 * altered offsets follow from that layout. Refusals are compared by the kind of CryptionError,
 * which failureOf() extracts.
 */
#include "platform/crypto/CryptionManager.h"
#include "platform/crypto/Base64.h"

#include <gtest/gtest.h>

using namespace vorka::crypto;

namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Returns the kind of error decrypt() throws. A box that opens is recorded as a test failure
// first, so the value returned after it only satisfies the return type.
CryptionError::Case failureOf(const Bytes& box, const SymmetricKey& key) {
    try {
        CryptionManager::decrypt(box, key);
    } catch (const CryptionError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "opened";
    return CryptionError::Case::underlyingCoreCryptoError;
}

} // namespace

TEST(CryptionManager, SealsInCombinedFormAndOpensWithTheSameKeyBytes) {
    const SymmetricKey key = CryptionManager::generateKey();
    ASSERT_EQ(CryptionManager::keyData(key).size(), 32u);

    const Bytes empty = CryptionManager::encrypt({}, key);
    // 12 + 0 + 16: even an empty text costs a nonce and a tag.
    EXPECT_EQ(empty.size(), 28u);
    EXPECT_TRUE(CryptionManager::decrypt(empty, key).empty());

    const Bytes plaintext = bytesOf("refresh-token");
    const Bytes first = CryptionManager::encrypt(plaintext, key);
    const Bytes second = CryptionManager::encrypt(plaintext, key);
    EXPECT_EQ(first.size(), 12u + plaintext.size() + 16u);
    EXPECT_NE(first, second);
    EXPECT_NE(Bytes(first.begin(), first.begin() + 12), Bytes(second.begin(), second.begin() + 12));

    // A key rebuilt from its exported bytes opens both boxes.
    const SymmetricKey rebuilt = CryptionManager::makeKey(CryptionManager::keyData(key));
    EXPECT_EQ(CryptionManager::decrypt(first, rebuilt), plaintext);
    EXPECT_EQ(CryptionManager::decrypt(second, rebuilt), plaintext);
}

TEST(CryptionManager, RefusesShortBoxesWrongKeysAndAlteredBytes) {
    const SymmetricKey key = CryptionManager::generateKey();
    const Bytes box = CryptionManager::encrypt(bytesOf("abc"), key);

    // One byte less than the 28 of an empty text's box, so it cannot hold both nonce and tag.
    EXPECT_EQ(failureOf(Bytes(27, 0), key), CryptionError::Case::incorrectParameterSize);
    EXPECT_EQ(failureOf({}, key), CryptionError::Case::incorrectParameterSize);
    EXPECT_EQ(failureOf(box, CryptionManager::generateKey()), CryptionError::Case::authenticationFailure);
    // In this 31-byte box these are the first nonce byte, the first ciphertext byte and the last
    // tag byte (30).
    for (std::size_t i : {std::size_t(0), std::size_t(12), box.size() - 1}) {
        Bytes altered = box;
        altered[i] ^= 0x01;
        EXPECT_EQ(failureOf(altered, key), CryptionError::Case::authenticationFailure) << "byte " << i;
    }
    // A key of a size AES has no variant for.
    EXPECT_EQ(failureOf(box, CryptionManager::makeKey(Bytes(31, 1))), CryptionError::Case::incorrectKeySize);
    EXPECT_THROW(CryptionManager::encrypt({}, CryptionManager::makeKey({})), CryptionError);
}

TEST(Base64, EncodesStandardPaddedAndDecodesStrictly) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), c.text);
        EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
    }
    // "Zh==" stands for one byte but has spare bits set: h is 33, binary 100001, and its low four
    // bits must be 0, as they are in "Zg==". The others break the padding, the length or the
    // alphabet.
    for (std::string_view bad :
         {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm-v", "Z===", "Zg==Zg==", "Zh==", "Zm9=A==="})
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}
