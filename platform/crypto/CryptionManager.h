#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace vorka::crypto {

using Bytes = std::vector<std::uint8_t>;

// Raw key bytes; wiped when the key goes away.
class SymmetricKey {
public:
    SymmetricKey() = default;
    explicit SymmetricKey(Bytes bytes) : bytes_(std::move(bytes)) {}
    SymmetricKey(const SymmetricKey&) = default;
    SymmetricKey(SymmetricKey&&) noexcept = default;
    SymmetricKey& operator=(const SymmetricKey&) = default;
    SymmetricKey& operator=(SymmetricKey&&) noexcept = default;
    ~SymmetricKey();

    const Bytes& bytes() const { return bytes_; }
    std::size_t bitCount() const { return bytes_.size() * 8; }

private:
    Bytes bytes_;
};

// The failures of sealing and opening.
class CryptionError : public std::exception {
public:
    enum class Case {
        incorrectKeySize,       // the key is not 128, 192 or 256 bits
        incorrectParameterSize, // the box is shorter than nonce and tag
        authenticationFailure,  // wrong key or altered bytes
        underlyingCoreCryptoError,
    };

    explicit CryptionError(Case c);
    Case kind() const { return case_; }
    const char* what() const noexcept override;

private:
    Case case_;
};

// AES-GCM over a symmetric key. The sealed box is in its combined form: 12-byte nonce, ciphertext
// as long as the plaintext, 16-byte tag; no additional data.
class CryptionManager {
public:
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;

    CryptionManager() = delete;

    // A new 256-bit key from the system's secure random source.
    static SymmetricKey generateKey();
    static Bytes keyData(const SymmetricKey& key);
    // The length is not checked here; sealing and opening refuse a key of the wrong size.
    static SymmetricKey makeKey(const Bytes& data);

    // Throws CryptionError.
    static Bytes encrypt(const Bytes& plaintext, const SymmetricKey& key);
    // Throws CryptionError: incorrectParameterSize for fewer than 28 bytes, before any work.
    static Bytes decrypt(const Bytes& box, const SymmetricKey& key);
};

} // namespace vorka::crypto
