#include "platform/Sha256.h"

#include <openssl/evp.h>

namespace kestrel::platform {

std::string Sha256Hex(const uint8_t* data, size_t length) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    static const uint8_t none = 0;
    if (EVP_Digest(length ? data : &none, length, digest, &size, EVP_sha256(), nullptr) != 1) return {};
    static const char* digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (unsigned int i = 0; i < size; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0F];
    }
    return hex;
}

} // namespace kestrel::platform
