#pragma once
// The application's own crash reporter: an uncaught exception leaves "Exception.txt" in the
// documents directory and opens a prepared e-mail with the same report.
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"

class CRUncaughtExceptionHandler : public NSObject {
public:
    // Installs uncaughtExceptionCallback as the process's uncaught-exception handler.
    static void setDefaultHandler();
    // The handler installed now (null when none).
    static NSUncaughtExceptionHandler getHandler();
    // Writes the report file only (no e-mail); for exceptions a caller caught itself.
    static void TakeException(const NSException& exception);

    // The handler: writes the report file, then asks the application to open the mail address.
    static void uncaughtExceptionCallback(const NSException& exception);

    // "========异常错误报告========\nname:...\nreason:\n...\ncallStackSymbols:\n..."
    static std::string reportText(const NSException& exception);
    // "mailto:<address>?subject=<subject>&body=<body>", subject and body escaped as query
    // components so that any character of the report reaches the mail intact.
    static std::string mailAddress(const NSException& exception);
    // "<documents>/Exception.txt"
    static std::string reportPath();

    // The user's documents directory.
    std::string applicationDocumentsDirectory() const;
};
