/*
 * Wraps one OpenSSL EVP digest context set up for SHA-256. The constructor allocates and
 * initialises it, addData feeds it, and hexResult finalises it into lowercase hexadecimal.
 */
#include "core/sha256.hpp"

#include <QByteArray>

#include <openssl/evp.h>
#include <new>
#include <stdexcept>

namespace vrel_update {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr) throw std::bad_alloc();
    if (EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        throw std::runtime_error("SHA-256 is not available from OpenSSL");
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_);
}

void Sha256::addData(const char* data, qint64 size) {
    if (EVP_DigestUpdate(context_, data, size_t(size)) != 1) throw std::runtime_error("SHA-256 update failed");
}

QString Sha256::hexResult() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finalising ends the digest, so each object yields one result. For SHA-256, length is 32,
    // which gives 64 hex digits.
    if (EVP_DigestFinal_ex(context_, digest, &length) != 1) throw std::runtime_error("SHA-256 final failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

}  // namespace vrel_update
