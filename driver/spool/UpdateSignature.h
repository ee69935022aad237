#pragma once
// The check an update file passes before it may replace anything: a detached
// signature over the whole file, made with the private half of the public key the
// administrator named. Ed25519 and Ed448 keys sign the file itself
// ("openssl pkeyutl -sign -rawin"); RSA and EC keys sign its SHA-256 digest
// ("openssl dgst -sha256 -sign").
#include <string>

namespace qv::drv {

// True when sigPath holds a valid signature of dataPath's bytes by the key in
// keyPath (a PEM public key). The key file must be a regular file that only its
// owner can change. False and the reason otherwise.
bool verifyDetachedSignature(const std::string& dataPath, const std::string& sigPath,
                             const std::string& keyPath, std::string* why);

}  // namespace qv::drv
