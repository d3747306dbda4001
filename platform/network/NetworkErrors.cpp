/*
 * Wraps host errno values, network-layer codes and TLS status codes in NSError objects whose user
 * info holds a localized description.
 */
#include "platform/network/NetworkErrors.h"

#include <cerrno>
#include <cstring>

long platformPOSIXCode(int e) {
    switch (e) {
    case EPERM: return kPOSIXEPERM;
    case ENOENT: return kPOSIXENOENT;
    case EINTR: return kPOSIXEINTR;
    case EIO: return kPOSIXEIO;
    case EBADF: return kPOSIXEBADF;
    case EACCES: return kPOSIXEACCES;
    case EINVAL: return kPOSIXEINVAL;
    case EPIPE: return kPOSIXEPIPE;
    case EADDRNOTAVAIL: return kPOSIXEADDRNOTAVAIL;
    case ENETDOWN: return kPOSIXENETDOWN;
    case ENETUNREACH: return kPOSIXENETUNREACH;
    case ECONNABORTED: return kPOSIXECONNABORTED;
    case ECONNRESET: return kPOSIXECONNRESET;
    case ENOTCONN: return kPOSIXENOTCONN;
    case ETIMEDOUT: return kPOSIXETIMEDOUT;
    case ECONNREFUSED: return kPOSIXECONNREFUSED;
    case EHOSTDOWN: return kPOSIXEHOSTDOWN;
    case EHOSTUNREACH: return kPOSIXEHOSTUNREACH;
    // An errno without a platform counterpart passes through as the host's own number.
    default: return e;
    }
}

std::shared_ptr<NSError> posixError(int hostErrno) {
    ValueDictionary info;
    // The description is the host's text for its own errno while the code is the platform number;
    // EPIPE, for instance, becomes 32.
    info.set(NSLocalizedDescriptionKey, std::string(std::strerror(hostErrno)));
    return NSError::errorWithDomain(kNSPOSIXErrorDomain, platformPOSIXCode(hostErrno), Value(std::move(info)));
}

std::shared_ptr<NSError> networkError(long code, const std::string& description) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, description);
    // Here and in sslError the code is used as given, with no translation.
    return NSError::errorWithDomain(kCFErrorDomainCFNetwork, code, Value(std::move(info)));
}

std::shared_ptr<NSError> sslError(long osStatus, const std::string& description) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, description);
    return NSError::errorWithDomain(kNSOSStatusErrorDomain, osStatus, Value(std::move(info)));
}
