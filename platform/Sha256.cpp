/*
 * Hashes a byte range with nettle's SHA-256 and spells the 32-byte digest as 64 lowercase hex
 * digits, high nibble first.
 */
#include "platform/Sha256.h"

#include <nettle/sha2.h>

namespace kestrel::platform {

std::string Sha256Hex(const uint8_t* data, size_t length) {
    sha256_ctx context;
    sha256_init(&context);
    // With length zero the data pointer is never read.
    if (length > 0) sha256_update(&context, length, data);
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * SHA256_DIGEST_SIZE);
    for (uint8_t b : digest) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

} // namespace kestrel::platform
