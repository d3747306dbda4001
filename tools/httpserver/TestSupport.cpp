// Compression helpers and test-time certificates for the test server.
#include <sys/stat.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ec.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

#include "tools/httpserver/TestHTTPServer.h"

namespace testhttp {

namespace {

// Picks the stream format through windowBits as zlib reads it: 31 (15 plus 16) writes a gzip
// header and trailer, 15 a zlib header, and -15 raw deflate data with no wrapper. Returns an empty
// string if the stream cannot be set up.
std::string deflateWith(std::string_view data, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out;
    // deflateBound is the worst-case output size for the whole input under these settings, so one
    // deflate call has room for everything; the 64 extra bytes are added margin.
    out.resize(deflateBound(&z, uLong(data.size())) + 64);
    // zlib's next_in is a non-const pointer, hence the cast; deflate only reads from it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // Z_FINISH with the whole input and enough output space compresses everything and writes the
    // trailer in this single call.
    deflate(&z, Z_FINISH);
    // Shrinks the buffer from its worst-case size to the bytes actually produced.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Deleters that let unique_ptr own the OpenSSL objects, so every early return in generate frees
// the keys and certificates made so far.
struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* c) const { X509_free(c); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// P-256 keys: made in well under a millisecond, where an RSA key of the same strength takes tens
// to hundreds (and every portal start makes six).
Key makeKey() {
    // Yields an empty Key when generation fails; callers test for that and give up.
    return Key(EVP_EC_gen("P-256"));
}

// Parses an extension from OpenSSL's configuration text, such as "critical,CA:TRUE". The context
// carries issuer and subject so that "hash" can compute the subject key identifier from the
// certificate's public key. X509_add_ext appends a copy at the end (-1), so the built extension is
// freed here. A value that does not parse adds nothing, silently.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// Makes a certificate for `key`, signed by issuerKey (and named by issuer, or self when null).
Cert makeCert(EVP_PKEY* key, const char* cn, const char* san, X509* issuer, EVP_PKEY* issuerKey, bool ca,
              long notBeforeOffset, long notAfterOffset, long serial) {
    Cert cert(X509_new());
    // Version field 2 is X.509 v3, the version that allows the extensions added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Both dates are now plus an offset in seconds. Negative offsets put them in the past: the
    // expired spec (-30 days, -2 days) gives a certificate that lapsed two days ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBeforeOffset);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfterOffset);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // Self-signed certificates name themselves as issuer, and their own certificate also serves as
    // issuer in the extension context.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* iss = issuer ? issuer : cert.get();
    // The CA gets critical basic constraints and certificate signing usage. Leaves are marked not
    // a CA and allowed both server and client authentication, so one shape serves every leaf.
    if (ca) {
        addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(cert.get(), iss, NID_basic_constraints, "CA:FALSE");
        addExt(cert.get(), iss, NID_ext_key_usage, "serverAuth,clientAuth");
    }
    addExt(cert.get(), iss, NID_subject_key_identifier, "hash");
    if (san) addExt(cert.get(), iss, NID_subject_alt_name, san);
    // Self-signed callers pass the certificate's own key as issuerKey.
    X509_sign(cert.get(), issuerKey, EVP_sha256());
    return cert;
}

// Writes the certificate and then the private key unencrypted (no cipher). Returns false if either
// file cannot be opened or either write fails; the key file is still written after a failed
// certificate write.
bool writePEM(const std::string& certPath, X509* cert, const std::string& keyPath, EVP_PKEY* key) {
    FILE* f = std::fopen(certPath.c_str(), "w");
    if (!f) return false;
    bool ok = PEM_write_X509(f, cert) == 1;
    std::fclose(f);
    f = std::fopen(keyPath.c_str(), "w");
    if (!f) return false;
    ok = ok && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    return ok;
}

}  // namespace

std::string gzipCompress(std::string_view data) { return deflateWith(data, 31); }
std::string zlibCompress(std::string_view data) { return deflateWith(data, 15); }
std::string rawDeflate(std::string_view data) { return deflateWith(data, -15); }

// mkdir's result is ignored, so an existing directory is used as is; a directory that cannot be
// written shows up as a writePEM failure.
std::optional<TestCertificates> TestCertificates::generate(const std::string& directory) {
    ::mkdir(directory.c_str(), 0700);
    TestCertificates t;
    t.directory = directory;
    auto path = [&](const char* name) { return directory + "/" + name; };
    // Seconds in a day: 86400.
    const long day = 24 * 3600;
    // Loopback addresses 127.0.0.1-127.0.0.9: the demo portal gives some hosts addresses of their own.
    const char* localNames = "DNS:localhost,IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,IP:127.0.0.4,IP:127.0.0.5,"
                             "IP:127.0.0.6,IP:127.0.0.7,IP:127.0.0.8,IP:127.0.0.9";

    Key caKey = makeKey();
    if (!caKey) return std::nullopt;
    // The CA is self-signed with serial 1 and is valid from a day ago for 30 days.
    Cert ca = makeCert(caKey.get(), "Test CA", nullptr, nullptr, caKey.get(), true, -day, 30 * day, 1);
    t.caCertificate = path("ca.pem");
    t.caKey = path("ca.key");
    if (!writePEM(t.caCertificate, ca.get(), t.caKey, caKey.get())) return std::nullopt;

    // Each entry names the TestCertificates members that receive the two file paths, the file base
    // name, CN, SAN text (none for the client), whether it signs itself, and its validity offsets.
    struct Wanted {
        std::string* cert;
        std::string* key;
        const char* file;
        const char* cn;
        const char* san;
        bool selfSigned;
        long from, to;
    } specs[] = {
        {&t.serverCertificate, &t.serverKey, "server", "127.0.0.1", localNames, false, -day, 30 * day},
        {&t.wrongHostCertificate, &t.wrongHostKey, "wronghost", "wrong.example", "DNS:wrong.example", false, -day,
         30 * day},
        {&t.selfSignedCertificate, &t.selfSignedKey, "selfsigned", "127.0.0.1", localNames, true, -day, 30 * day},
        {&t.expiredCertificate, &t.expiredKey, "expired", "127.0.0.1", localNames, false, -30 * day, -2 * day},
        {&t.clientCertificate, &t.clientKey, "client", "test client", nullptr, false, -day, 30 * day},
    };
    // Serials continue after the CA's 1, so the leaves get server 2, wronghost 3, selfsigned 4,
    // expired 5, client 6.
    long serial = 2;
    for (auto& s : specs) {
        Key key = makeKey();
        if (!key) return std::nullopt;
        // The self-signed leaf is still made with ca false, so it carries leaf extensions under
        // its own name.
        Cert cert = s.selfSigned ? makeCert(key.get(), s.cn, s.san, nullptr, key.get(), false, s.from, s.to, serial++)
                                 : makeCert(key.get(), s.cn, s.san, ca.get(), caKey.get(), false, s.from, s.to, serial++);
        *s.cert = path((std::string(s.file) + ".pem").c_str());
        *s.key = path((std::string(s.file) + ".key").c_str());
        if (!writePEM(*s.cert, cert.get(), *s.key, key.get())) return std::nullopt;
    }
    return t;
}

}  // namespace testhttp
