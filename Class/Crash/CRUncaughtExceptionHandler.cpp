/*
 * Builds a crash report from an exception's name, reason and call stack in two forms. One is plain
 * text written to the documents directory; the other is an HTML-style body inside a mailto
 * address. The installed callback writes the file and then opens the address, while TakeException
 * writes the file only.
 */
#include "Class/Crash/CRUncaughtExceptionHandler.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIApplication.h"

namespace {
const char* const kSupportAddress = "support@lanyu.example";
const char* const kMailSubject = "岚屿网应用错误报告";

std::string documentsDirectory() {
    auto paths = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    // The last directory the search returns; if it finds none, the directory is an empty string.
    return paths.empty() ? std::string() : paths.back();
}

void writeReport(const NSException& exception) {
    // A failed write has nowhere to be reported: the process is going down.
    writeStringToFile(CRUncaughtExceptionHandler::reportText(exception), CRUncaughtExceptionHandler::reportPath(),
                      true);
}
}  // namespace

std::string CRUncaughtExceptionHandler::reportText(const NSException& exception) {
    return stringWithFormat("========异常错误报告========\nname:%@\nreason:\n%@\ncallStackSymbols:\n%@",
                            exception.name(), exception.reason(),
                            componentsJoinedByString(exception.callStackSymbols(), "\n"));
}

std::string CRUncaughtExceptionHandler::mailAddress(const NSException& exception) {
    // Lines are broken with <br> here rather than newlines, and the whole body is escaped after
    // formatting, so a reason containing & or = does not split the query.
    std::string body = stringWithFormat(
        "很抱歉应用出现故障,感谢您的配合!发送这封邮件可协助我们改善此应用<br>错误详情:<br>%@<br>"
        "--------------------------<br>%@<br>---------------------<br>%@",
        exception.name(), exception.reason(), componentsJoinedByString(exception.callStackSymbols(), "<br>"));
    return std::string("mailto:") + kSupportAddress + "?subject=" + queryComponentEscape(kMailSubject) +
           "&body=" + queryComponentEscape(body);
}

std::string CRUncaughtExceptionHandler::reportPath() {
    return stringByAppendingPathComponent(documentsDirectory(), "Exception.txt");
}

std::string CRUncaughtExceptionHandler::applicationDocumentsDirectory() const { return documentsDirectory(); }

void CRUncaughtExceptionHandler::uncaughtExceptionCallback(const NSException& exception) {
    writeReport(exception);
    // The file is written first, so the report is kept even when the address cannot be made into a
    // URL and no mail opens.
    if (auto url = NSURL::URLWithString(mailAddress(exception))) UIApplication::sharedApplication()->openURL(url);
}

void CRUncaughtExceptionHandler::setDefaultHandler() { NSSetUncaughtExceptionHandler(&uncaughtExceptionCallback); }

NSUncaughtExceptionHandler CRUncaughtExceptionHandler::getHandler() { return NSGetUncaughtExceptionHandler(); }

void CRUncaughtExceptionHandler::TakeException(const NSException& exception) { writeReport(exception); }
