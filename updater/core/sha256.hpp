#pragma once

#include <QString>

#include <openssl/types.h>

namespace vrel_update {

// Incremental SHA-256 with the digest as 64 lowercase hexadecimal digits. It runs on
// OpenSSL, which uses the processor's SHA instructions where they exist: Qt 6.4's
// QCryptographicHash has only portable C code, several times slower, and hashing is
// most of an install's work.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void addData(const char* data, qint64 size);
    QString hexResult();

private:
    EVP_MD_CTX* context_;
};

}  // namespace vrel_update
