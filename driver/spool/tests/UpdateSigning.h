/*
 * Generates a key pair in memory with OpenSSL and makes raw detached signatures over a string or a
 * whole file, and gives the public key as PEM for a verifier. The constructor makes the key and
 * the destructor frees it; the object owns it alone, so copying is deleted.
 */
#pragma once
// A real key pair made for the test, and detached signatures made with it, as an
// administrator makes them with openssl.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace qv::test {

class SigningKey {
  public:
    // "ED25519" or "RSA".
    explicit SigningKey(const char* type = "ED25519") {
        // RSA keygen needs an explicit 2048-bit size argument; other types are made with no
        // parameters.
        key_ = std::string(type) == "RSA" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                                          : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
        if (!key_)
            throw std::runtime_error("cannot make a key pair");
        // Kept so that sign uses SHA-256 for RSA; Ed25519 signs the message itself and must be
        // given a null digest.
        rsa_ = std::string(type) == "RSA";
    }
    ~SigningKey() { EVP_PKEY_free(key_); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    std::string publicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key_);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<size_t>(n));
        BIO_free(bio);
        return pem;
    }
    // Signs in two passes: the first call, with a null buffer, sets n to the maximum length, and
    // the second writes the signature and sets n to its real length, which the resize keeps.
    std::string sign(const std::string& data) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, rsa_ ? EVP_sha256() : nullptr, nullptr, key_);
        size_t n = 0;
        const auto* in = reinterpret_cast<const unsigned char*>(data.data());
        EVP_DigestSign(ctx, nullptr, &n, in, data.size());
        std::string sig(n, '\0');
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n, in, data.size());
        sig.resize(n);
        EVP_MD_CTX_free(ctx);
        return sig;
    }
    // Writes the signature of the file beside it as "<file>.sig" (or to sigPath).
    void signFile(const std::string& file, std::string sigPath = {}) const {
        std::ifstream in(file, std::ios::binary);
        // Reads the whole file as raw bytes.
        std::string data((std::istreambuf_iterator<char>(in)), {});
        if (sigPath.empty())
            sigPath = file + ".sig";
        std::ofstream(sigPath, std::ios::binary) << sign(data);
    }

  private:
    EVP_PKEY* key_ = nullptr;
    bool rsa_ = false;
};

}  // namespace qv::test
