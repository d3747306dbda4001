#pragma once
// Certificates and identities (a certificate with its private key) for TLS client authentication.
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

class SecCertificate : public NSObject {
public:
    // nullptr when the file holds no PEM certificate.
    static std::shared_ptr<SecCertificate> certificateWithPEMFile(const std::string& path);
    const std::string& pem() const { return pem_; }
    std::string pem_;
};

class SecIdentity : public NSObject {
public:
    // nullptr when either file cannot be read or the key does not match the certificate.
    static std::shared_ptr<SecIdentity> identityWithPEMFiles(const std::string& certificatePath,
                                                             const std::string& keyPath);
    const std::string& certificatePEM() const { return certificatePEM_; }
    const std::string& keyPEM() const { return keyPEM_; }
    std::string certificatePEM_;
    std::string keyPEM_;
};

// Certificates the platform trusts besides the system store (a profile installed on the device).
// Tests install their own test CA here.
void SecTrustAddAnchorCertificateFile(const std::string& pemPath);
void SecTrustRemoveAllAddedAnchors();

// Sets up the TLS and digest libraries' process-wide state now, if not yet done. Their exit
// clean-up then runs after every exit handler registered later, so a thread stopped by such a
// handler still frees its own per-thread state of those libraries.
void SecInitializeLibraries();
