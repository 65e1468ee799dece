/*
 * Seals and opens byte strings with AES-GCM through OpenSSL's EVP interface. The key's length
 * selects the cipher, and a sealed box holds what opening needs besides the key: the nonce in
 * front, the tag behind. Both directions set up a context in the same order, cipher, nonce length,
 * then key and nonce, before data goes through. OpenSSL failures leave as CryptionError, and the
 * context is freed on the way out by its owning pointer.
 */
#include "platform/crypto/CryptionManager.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>

namespace vorka::crypto {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// A default-constructed key has no bytes and ends in the default case, as incorrectKeySize.
const EVP_CIPHER* cipherFor(const SymmetricKey& key) {
    switch (key.bytes().size()) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    default:
        throw CryptionError(CryptionError::Case::incorrectKeySize);
    }
}

CipherContext newContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) throw CryptionError(CryptionError::Case::underlyingCoreCryptoError);
    return context;
}

// For OpenSSL calls that return 1 on success. The final decryption call is tested apart from this,
// because its failure is reported as an authentication failure.
void check(int result) {
    if (result != 1) throw CryptionError(CryptionError::Case::underlyingCoreCryptoError);
}

// The EVP update calls take an int length; a larger size is refused rather than narrowed to a
// wrong or negative one.
int intSize(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw CryptionError(CryptionError::Case::incorrectParameterSize);
    return static_cast<int>(size);
}

} // namespace

SymmetricKey::~SymmetricKey() {
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory about to be
    // freed.
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

CryptionError::CryptionError(Case c) : case_(c) {}

const char* CryptionError::what() const noexcept {
    switch (case_) {
    case Case::incorrectKeySize:
        return "incorrect key size";
    case Case::incorrectParameterSize:
        return "incorrect parameter size";
    case Case::authenticationFailure:
        return "authentication failure";
    case Case::underlyingCoreCryptoError:
        return "underlying crypto error";
    }
    return "crypto error";
}

SymmetricKey CryptionManager::generateKey() {
    Bytes bytes(32);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw CryptionError(CryptionError::Case::underlyingCoreCryptoError);
    return SymmetricKey(std::move(bytes));
}

Bytes CryptionManager::keyData(const SymmetricKey& key) {
    return key.bytes();
}

SymmetricKey CryptionManager::makeKey(const Bytes& data) {
    return SymmetricKey(data);
}

Bytes CryptionManager::encrypt(const Bytes& plaintext, const SymmetricKey& key) {
    const EVP_CIPHER* cipher = cipherFor(key);
    const int length = intSize(plaintext.size());
    // For 5 bytes of plaintext the box has 12 + 5 + 16 = 33: ciphertext from offset 12, tag from
    // offset 17.
    Bytes box(nonceSize + plaintext.size() + tagSize);
    std::uint8_t* nonce = box.data();
    std::uint8_t* ciphertext = box.data() + nonceSize;
    // A fresh nonce for each call: GCM loses its protection when a nonce repeats under one key.
    if (RAND_bytes(nonce, nonceSize) != 1)
        throw CryptionError(CryptionError::Case::underlyingCoreCryptoError);

    CipherContext context = newContext();
    check(EVP_EncryptInit_ex(context.get(), cipher, nullptr, nullptr, nullptr));
    check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr));
    check(EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), nonce));
    int written = 0;
    if (length > 0) check(EVP_EncryptUpdate(context.get(), ciphertext, &written, plaintext.data(), length));
    int finalWritten = 0;
    check(EVP_EncryptFinal_ex(context.get(), ciphertext + written, &finalWritten));
    // The tag can be fetched only once the final call has run.
    check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, ciphertext + plaintext.size()));
    return box;
}

Bytes CryptionManager::decrypt(const Bytes& box, const SymmetricKey& key) {
    // Also keeps the subtraction below from wrapping around. A box of exactly 28 bytes passes and
    // stands for an empty plaintext, whose tag is still verified.
    if (box.size() < nonceSize + tagSize) throw CryptionError(CryptionError::Case::incorrectParameterSize);
    const EVP_CIPHER* cipher = cipherFor(key);
    const std::size_t size = box.size() - nonceSize - tagSize;
    const int length = intSize(size);
    const std::uint8_t* nonce = box.data();
    const std::uint8_t* ciphertext = box.data() + nonceSize;
    Bytes tag(ciphertext + size, ciphertext + size + tagSize);

    CipherContext context = newContext();
    check(EVP_DecryptInit_ex(context.get(), cipher, nullptr, nullptr, nullptr));
    check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr));
    check(EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), nonce));
    Bytes plaintext(size);
    int written = 0;
    if (length > 0) check(EVP_DecryptUpdate(context.get(), plaintext.data(), &written, ciphertext, length));
    check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()));
    int finalWritten = 0;
    // The tag is compared here, so until this call succeeds the decrypted bytes are unverified; on
    // a mismatch they are wiped and not returned.
    if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + written, &finalWritten) != 1) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        throw CryptionError(CryptionError::Case::authenticationFailure);
    }
    return plaintext;
}

} // namespace vorka::crypto
