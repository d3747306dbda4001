/*
 * Loads PEM certificates and identities, and keeps the process-wide list of extra trust anchor
 * files. The loaders parse the PEM with OpenSSL only to check it, then keep the file's text rather
 * than the parsed objects. Anchor changes bump a generation counter under the same mutex. TLS code
 * calling secTrustAddedAnchorFiles can use that counter to tell when its copy of the list is
 * stale.
 */
#include "platform/network/Security.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/network/SecurityInternal.h"

namespace {

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::mutex anchorsMutex;
std::vector<std::string>& anchors = *new std::vector<std::string>;
unsigned anchorsGeneration = 0;

}  // namespace

std::shared_ptr<SecCertificate> SecCertificate::certificateWithPEMFile(const std::string& path) {
    auto text = readFile(path);
    if (!text) return nullptr;
    BIO* bio = BIO_new_mem_buf(text->data(), int(text->size()));
    // Only the first certificate in the file is checked, but the whole file text is kept as pem_.
    X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!x) return nullptr;
    X509_free(x);
    auto c = std::make_shared<SecCertificate>();
    c->pem_ = *text;
    return c;
}

std::shared_ptr<SecIdentity> SecIdentity::identityWithPEMFiles(const std::string& certificatePath,
                                                               const std::string& keyPath) {
    auto cert = readFile(certificatePath);
    auto key = readFile(keyPath);
    if (!cert || !key) return nullptr;
    BIO* cb = BIO_new_mem_buf(cert->data(), int(cert->size()));
    X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(key->data(), int(key->size()));
    EVP_PKEY* k = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    // The key must belong to the certificate. An unreadable, unparsable or mismatched pair gives
    // nullptr.
    bool ok = x && k && X509_check_private_key(x, k) == 1;
    if (x) X509_free(x);
    if (k) EVP_PKEY_free(k);
    if (!ok) return nullptr;
    auto id = std::make_shared<SecIdentity>();
    id->certificatePEM_ = *cert;
    id->keyPEM_ = *key;
    return id;
}

void SecTrustAddAnchorCertificateFile(const std::string& pemPath) {
    std::lock_guard<std::mutex> lock(anchorsMutex);
    // Only the path is stored. Nothing here reads or checks the file, and adding the same path
    // twice stores it twice.
    anchors.push_back(pemPath);
    ++anchorsGeneration;
}

void SecTrustRemoveAllAddedAnchors() {
    std::lock_guard<std::mutex> lock(anchorsMutex);
    anchors.clear();
    ++anchorsGeneration;
}

std::vector<std::string> secTrustAddedAnchorFiles(unsigned* generation) {
    std::lock_guard<std::mutex> lock(anchorsMutex);
    // Counter and list are taken under one lock, so the generation always matches the list
    // returned.
    if (generation) *generation = anchorsGeneration;
    return anchors;
}

void SecInitializeLibraries() { OPENSSL_init_ssl(0, nullptr); }
