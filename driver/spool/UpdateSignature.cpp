/*
 * Verifies a detached signature over an update file with a PEM public key, giving false and a
 * reason at the first failing step. readRegular loads the key, the signature and the data, each
 * whole and under its own size cap, and the key's stat result from that same read feeds the
 * permission check. OpenSSL's one-shot digest-verify then checks the signature, with no digest for
 * Ed25519 and Ed448 keys and SHA-256 for the rest.
 */
#include "driver/spool/UpdateSignature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace qv::drv {
namespace {

// Each file is held whole in memory, so these caps bound memory: 64 KiB for the key, 16 KiB for
// the signature, 1 GiB for the update.
constexpr size_t kMaxKeySize = 64 * 1024;
constexpr size_t kMaxSignatureSize = 16 * 1024;
constexpr size_t kMaxUpdateSize = size_t{1} << 30;

// The whole regular file, at most limit bytes; nullopt and the reason otherwise.
std::optional<std::string> readRegular(const std::string& path, size_t limit, const char* what,
                                       std::string* why, struct stat* st = nullptr) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat below then refuses
    // anything that is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = std::string("cannot open the ") + what + " " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat own {};
    // The caller's stat receives the result of fstat on the descriptor actually read, so owner and
    // mode describe those bytes and not a second lookup by path.
    struct stat& s = st ? *st : own;
    std::string text;
    bool ok = ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && static_cast<size_t>(s.st_size) <= limit;
    if (!ok) {
        *why = std::string("the ") + what + " " + path + " is not a regular file of a sensible size";
    }
    char buf[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = std::string("cannot read the ") + what + " " + path + ": " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<size_t>(n) > limit) {
            *why = std::string("the ") + what + " " + path + " is too large";
            ok = false;
        } else {
            text.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    // The descriptor is closed on every path before returning.
    if (!ok)
        return std::nullopt;
    return text;
}

// Deleters for unique_ptr, so each OpenSSL object is freed on every early return.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

}  // namespace

bool verifyDetachedSignature(const std::string& dataPath, const std::string& sigPath,
                             const std::string& keyPath, std::string* why) {
    std::string ignored;
    // Later steps write *why without a null check; a caller passing null gets the reason
    // discarded.
    if (!why)
        why = &ignored;
    if (keyPath.empty()) {
        *why = "no update key is named";
        return false;
    }
    struct stat keyStat {};
    auto keyText = readRegular(keyPath, kMaxKeySize, "update key", why, &keyStat);
    if (!keyText)
        return false;
    // Mode 0644 owned by root passes; 0664, or a key owned by a user other than root and the
    // effective user, is refused.
    if ((keyStat.st_mode & 022) != 0 || (keyStat.st_uid != 0 && keyStat.st_uid != ::geteuid())) {
        *why = "the update key " + keyPath + " can be changed by another user";
        return false;
    }
    auto signature = readRegular(sigPath, kMaxSignatureSize, "signature", why);
    if (!signature)
        return false;
    // The update file, which may be up to 1 GiB, is read only after the key and signature have
    // been loaded and the key vetted.
    auto data = readRegular(dataPath, kMaxUpdateSize, "update file", why);
    if (!data)
        return false;

    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(keyText->data(), static_cast<int>(keyText->size())));
    std::unique_ptr<EVP_PKEY, PkeyFree> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)
                                                : nullptr);
    if (!key) {
        *why = "the update key " + keyPath + " is not a PEM public key";
        return false;
    }
    const int type = EVP_PKEY_get_base_id(key.get());
    // EVP_DigestVerifyInit needs a null digest for Ed25519 and Ed448, which sign the message
    // itself.
    const EVP_MD* digest = (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, digest, nullptr, key.get()) != 1) {
        *why = "the update key " + keyPath + " cannot verify signatures";
        return false;
    }
    const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                                    signature->size(), reinterpret_cast<const unsigned char*>(data->data()),
                                    data->size());
    // Both a mismatch (0) and an error (negative) end here with the same reason.
    if (rc != 1) {
        *why = "the signature does not match the file and the update key";
        return false;
    }
    return true;
}

}  // namespace qv::drv
