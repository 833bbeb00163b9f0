#pragma once
// Salted password hashes: PBKDF2-HMAC-SHA256 with a random 16-byte salt. Passwords are compared
// as the bytes that arrived (GBK), never stored.
#include <string>
#include <string_view>

namespace demo {

struct PasswordHash {
    std::string salt;  // raw bytes
    std::string hash;  // raw bytes, 32
    int iterations = 0;
};

inline constexpr int kPasswordIterations = 100000;

// Throws std::runtime_error when the random source or the hash fails.
PasswordHash HashPassword(std::string_view password, int iterations = kPasswordIterations);

// Constant-time comparison of the derived key with the stored one.
bool VerifyPassword(std::string_view password, const PasswordHash &stored);

}  // namespace demo
