#pragma once
// The error domains and codes of the platform's network layer. POSIX errors use the platform's
// own numbering (not the host's errno values), so callers can test for them by number.
#include <memory>
#include <string>

#include "platform/foundation/NSError.h"

inline const std::string& kNSPOSIXErrorDomain = *new std::string("NSPOSIXErrorDomain");
inline const std::string& kCFErrorDomainCFNetwork = *new std::string("kCFErrorDomainCFNetwork");
inline const std::string& kNSOSStatusErrorDomain = *new std::string("NSOSStatusErrorDomain");

// POSIX codes as the platform numbers them.
enum PlatformPOSIXError : long {
    kPOSIXEPERM = 1,
    kPOSIXENOENT = 2,
    kPOSIXEINTR = 4,
    kPOSIXEIO = 5,
    kPOSIXEBADF = 9,
    kPOSIXEACCES = 13,
    kPOSIXEINVAL = 22,
    kPOSIXEPIPE = 32,
    kPOSIXEADDRNOTAVAIL = 49,
    kPOSIXENETDOWN = 50,
    kPOSIXENETUNREACH = 51,
    kPOSIXECONNABORTED = 53,
    kPOSIXECONNRESET = 54,
    kPOSIXENOTCONN = 57,
    kPOSIXETIMEDOUT = 60,
    kPOSIXECONNREFUSED = 61,
    kPOSIXEHOSTDOWN = 64,
    kPOSIXEHOSTUNREACH = 65,
};

// Network-layer codes (kCFErrorDomainCFNetwork).
enum CFNetworkErrorCode : long {
    kCFHostErrorHostNotFound = 1,
    kCFHostErrorUnknown = 2,
    kCFErrorHTTPAuthenticationTypeUnsupported = -1000,
    kCFErrorHTTPBadCredentials = -1001,
    kCFErrorHTTPConnectionLost = -1005,
    kCFErrorHTTPParseFailure = -1006,
    kCFErrorHTTPRedirectionLoopDetected = -1007,
    kCFErrorHTTPBadURL = -1008,
    kCFErrorHTTPProxyConnectionFailure = -1009,
    kCFErrorHTTPBadProxyCredentials = -1010,
};

// TLS failures (NSOSStatusErrorDomain).
enum SSLErrorCode : long {
    errSSLProtocol = -9800,
    errSSLNegotiation = -9801,
    errSSLFatalAlert = -9802,
    errSSLClosedAbort = -9806,
    errSSLXCertChainInvalid = -9807,
    errSSLBadCert = -9808,
    errSSLCrypto = -9809,
    errSSLInternal = -9810,
    errSSLUnknownRootCert = -9812,
    errSSLNoRootCert = -9813,
    errSSLCertExpired = -9814,
    errSSLCertNotYetValid = -9815,
    errSSLClosedNoNotify = -9816,
    errSSLPeerHandshakeFail = -9824,
    errSSLHostNameMismatch = -9843,
};

// The platform's code for a host errno value (ECONNREFUSED -> 61, EPIPE -> 32, ...).
long platformPOSIXCode(int hostErrno);
// An error of NSPOSIXErrorDomain for a host errno value, with a description.
std::shared_ptr<NSError> posixError(int hostErrno);
std::shared_ptr<NSError> networkError(long cfNetworkCode, const std::string& description);
std::shared_ptr<NSError> sslError(long osStatus, const std::string& description);
