/*
 * Derives password keys for storing and for checking. HashPassword and VerifyPassword both go
 * through Derive, so the same bytes, salt and iteration count give the same key.
 */
#include "passwords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace demo {

namespace {
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

std::string Derive(std::string_view password, const std::string &salt, int iterations)
{
    std::string key(kKeyBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                     reinterpret_cast<const unsigned char *>(salt.data()),
                                     static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                     kKeyBytes, reinterpret_cast<unsigned char *>(key.data()));
    if (ok != 1)
        throw std::runtime_error("password hashing failed");
    return key;
}
}  // namespace

PasswordHash HashPassword(std::string_view password, int iterations)
{
    PasswordHash result;
    result.iterations = iterations;
    result.salt.assign(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(result.salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no random bytes for a password salt");
    // The salt and count travel with the key, and VerifyPassword reads them from there, so records
    // made with another count still verify.
    result.hash = Derive(password, result.salt, iterations);
    return result;
}

bool VerifyPassword(std::string_view password, const PasswordHash &stored)
{
    // Must come first: CRYPTO_memcmp below reads 32 bytes from stored.hash whatever its real
    // length. A malformed record counts as a mismatch, not as an error.
    if (stored.iterations < 1 || stored.hash.size() != kKeyBytes)
        return false;
    const std::string key = Derive(password, stored.salt, stored.iterations);
    return CRYPTO_memcmp(key.data(), stored.hash.data(), kKeyBytes) == 0;
}

}  // namespace demo
