/*
 * Drives ResultParser and UniversalResultParser over scanned texts of many kinds, checking which
 * result class each yields, what it displays, the fields it extracts and the actions it offers.
 * The fixture points the main bundle at a missing folder so every localized string comes back as
 * its key, which is why expected displays contain keys such as "CallAction alert message". Action
 * tests record alerts and opened URLs through the test hooks of UIAlertView and UIApplication
 * instead of showing or opening anything.
 */
#include <gtest/gtest.h>

#include "Class/ScanWidget/ResultParser.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UIApplication.h"

namespace {

class ResultParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a strings table every text is its key.
        NSBundle::setMainBundleResourcePath(std::string(LANYU_BINARY_DIR) + "/no-such-bundle");
        // Opened URLs and alerts from earlier tests are cleared so counts below start at zero.
        UIApplication::resetForTesting();
        UIAlertView::clearRecordedAlerts();
    }
    void TearDown() override {
        // Later tests expect the real resources again, so the path is put back rather than left on
        // the empty one.
        NSBundle::setMainBundleResourcePath(std::string(LANYU_SOURCE_DIR) + "/resources");
        UIAlertView::clearRecordedAlerts();
    }
};

// The class and the display text each text parses to.
TEST_F(ResultParserTest, EachKindOfTextParsesToItsResult) {
    // format is handed to the parser with the text; 0 is used for everything that is not read from
    // a product barcode.
    struct Case { std::string text; int format; std::string kind; std::string display; };
    const Case cases[] = {
        {"MECARD:N:Owen\\, Sean;TEL:+12125551212;EMAIL:srowen@example.org;BDAY:1980-01-01;NOTE:unclosed", 0,
         "BusinessCardParsedResult", "\n Sean Owen\n+12125551212\nsrowen@example.org"},
        {"MECARD:N:Li Lei;BDAY:19800101;ORG:Lanyu ;", 0, "BusinessCardParsedResult", "\nLi Lei\nLanyu\n19800101"},
        {"MEBKM:TITLE:Lanyu;URL:http://lanyu.example/;;", 0, "URIParsedResult", "Lanyu <http://lanyu.example/>"},
        {"MATMSG:TO:a@b.cn;SUB:Hi;BODY:Text;;", 0, "EmailParsedResult",
         "EmailParsedResult Display: Recipient\nEmailParsedResult Display: Subject\n\nEmailParsedResult Display: Body"},
        {"BIZCARD:N:Sean;X:Owen;T:Engineer;C:Lanyu;A:Shanghai;B:+1234;M:+5678;E:s@o.cn;;", 0,
         "BusinessCardParsedResult", "\nSean Owen\nEngineer\nLanyu\n+1234\n+5678\ns@o.cn\nShanghai"},
        {"BIZCARD:N:Sean;M:+5678;;", 0, "BusinessCardParsedResult", "\nSean"},
        {"sms:+15551212;via=x?body=hello&x=1", 0, "SMSParsedResult", "+15551212\nhello"},
        {"SMSTO:+15551212", 0, "SMSParsedResult", "+15551212"},
        {"smsto:+1555:see you", 0, "SMSParsedResult", "+1555\nsee you"},
        {"tel:+86 21 5555", 0, "TelParsedResult", "+86 21 5555"},
        {"geo:31.23,121.47", 0, "GeoParsedResult", "GeoParsedResult display"},
        {"URLTO:Lanyu:http://lanyu.example/", 0, "URIParsedResult", "Lanyu <http://lanyu.example/>"},
        {"HTTP://Lanyu.example/A", 0, "URIParsedResult", "http://Lanyu.example/A"},
        {"Lanyu.Example:8410", 0, "URIParsedResult", "lanyu.example:8410"},
        {"URL:lanyu.example", 0, "URIParsedResult", "http://lanyu.example"},
        {"lanyu", 0, "TextParsedResult", "lanyu"},
        {"岚屿网 12345", 0, "TextParsedResult", "岚屿网 12345"},
        {"mailto:?to=a%40b.cn&subject=Hi+there", 0, "EmailParsedResult",
         "EmailParsedResult Display: Recipient\nEmailParsedResult Display: Subject"},
        {"someone@lanyu.cn", 0, "EmailParsedResult", "EmailParsedResult Display: Recipient"},
        {"SMTP:a@b.cn:Subject:Hello there", 0, "EmailParsedResult",
         "EmailParsedResult Display: Recipient\nEmailParsedResult Display: Subject\n\nEmailParsedResult Display: Body"},
        {"9787111111113", 6, "ISBNParsedResult", "9787111111113"},
        {"01234565", 3, "ProductParsedResult", "01234565"},
        {"12345", 0, "TextParsedResult", "12345"},
    };
    // Examples from the table: "Owen\, Sean" keeps its escaped comma and the name is shown as
    // "Sean Owen"; BIZCARD joins N and X into one name; "Lanyu.Example:8410" is lower-cased;
    // "12345" with format 0 stays plain text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = ResultParser::parsedResultForString(c.text, c.format);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->className(), c.kind);
        EXPECT_EQ(r->stringForDisplay(), c.display);
        // The registry class must pick the same result class as ResultParser for every input.
        EXPECT_EQ(UniversalResultParser::parsedResultForString(c.text, c.format)->className(), c.kind);
    }
}

TEST_F(ResultParserTest, FieldsAndDetails) {
    auto sms = std::dynamic_pointer_cast<SMSParsedResult>(ResultParser::parsedResultForString("sms:123;x?body=hi&more"));
    ASSERT_TRUE(sms);
    // The number stops at ";" and the body comes from the query's "body" key; other keys are
    // ignored.
    EXPECT_EQ(sms->number, "123");
    EXPECT_EQ(sms->body, "hi");
    auto product = std::dynamic_pointer_cast<ProductParsedResult>(ResultParser::parsedResultForString("01234565", kFormatUPCE));
    // UPC-E expansion: the last data digit 6 means manufacturer 12345, product 0000 6, so with
    // system 0 and check 5 the code reads 012345000065.
    EXPECT_EQ(product->normalizedProductID, "012345000065");
    auto vcard = std::dynamic_pointer_cast<BusinessCardParsedResult>(ResultParser::parsedResultForString(
        "BEGIN:VCARD\r\nN:Owen;Sean;;Dr.;\r\nTEL;TYPE=cell:+1 555\r\nADR:;;12 Main St;Shanghai\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=E5=B2=9A=\r\n=E5=B1=BF\r\nBDAY:1980-01-02\r\n"
        "ORG:Lan\r\n yu\r\nEND:VCARD"));
    ASSERT_TRUE(vcard);
    // The prefix "Dr." is put before given and family name.
    EXPECT_EQ(vcard->names, std::vector<std::string>{"Dr. Sean Owen"});
    EXPECT_EQ(vcard->phoneNumbers, std::vector<std::string>{"+1 555"});
    // ADR parts are joined with spaces and empty parts are dropped.
    EXPECT_EQ(vcard->addresses, std::vector<std::string>{"12 Main St Shanghai"});
    // The quoted-printable NOTE ends its first line with "=", a soft break, so both halves join
    // into one UTF-8 text.
    EXPECT_EQ(vcard->note, "岚屿");
    EXPECT_EQ(vcard->birthday, "1980-01-02");
    // "ORG:Lan" continued by a line starting with a space is unfolded into "Lanyu".
    EXPECT_EQ(vcard->organization, "Lanyu");
    // A mailto address with neither "to" nor user and host: not an e-mail of that parser, and the
    // registry still asks the others.
    auto none = UniversalResultParser::parsedResultForString("mailto:");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->className(), "URIParsedResult");
    // An escaped "\;" stays inside a value, and "A:4" is not returned because it lacks a closing
    // ";".
    EXPECT_EQ(parsertext::fieldsWithPrefix("A:1;A:2\\;3;A:4", "A:"), (std::vector<std::string>{"1", "2;3"}));
    // "+" becomes a space, percent escapes are decoded as UTF-8, and "b" without "=" is dropped.
    EXPECT_EQ(ResultParser::dictionaryForQueryString("a=1+2&b&c=%E5%B2%9A"),
              (std::map<std::string, std::string>{{"a", "1 2"}, {"c", "岚"}}));
    EXPECT_EQ(UniversalResultParser::parserNames().size(), 18u);
    EXPECT_EQ(ResultParser::resultParsers().size(), 17u);
}

TEST_F(ResultParserTest, ResultsOfferTheirActions) {
    struct Case { std::string text; std::string url; };
    const Case cases[] = {
        {"tel:+8621", "tel:+8621"},
        {"sms:+8621?body=hi", "sms:+8621"},
        {"mailto:?to=a%40b.cn&body=x%20y", "mailto:a%40b.cn?body=x%20y"},
        {"geo:31.2,121.4", std::string(ShowMapAction::kMapSearch) + "31.2%2C121.4"},
        {"http://lanyu.example/a", "http://lanyu.example/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = ResultParser::parsedResultForString(c.text);
        ASSERT_EQ(r->actions().size(), 1u);
        auto action = std::dynamic_pointer_cast<OpenUrlAction>(r->actions()[0]);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->URL()->absoluteString(), c.url);
        // Both calls return the same container, so the action list is built once per result.
        EXPECT_EQ(&r->actions(), &r->actions()) << "filled once";
    }
    EXPECT_TRUE(ResultParser::parsedResultForString("plain words")->actions().empty());
    auto email = std::dynamic_pointer_cast<EmailParsedResult>(ResultParser::parsedResultForString("a@b.cn"));
    // freshActions builds new action objects on each call, unlike actions().
    EXPECT_NE(email->freshActions()[0], email->freshActions()[0]);

    // Confirmation: the alert, and cancelling opens nothing; the other button opens the address.
    auto call = CallAction::actionWithNumber("+8621");
    EXPECT_EQ(call->title(), "CallAction action title");
    // With confirmation requested, the action only raises an alert and waits for an answer.
    call->performActionWithController(nullptr, true);
    auto alerts = UIAlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "CallAction alert message");
    UIAlertView::answerTopAlert(alerts[0]->cancelButtonIndex());
    EXPECT_TRUE(UIApplication::sharedApplication()->openedURLs().empty());
    call->performActionWithController(nullptr, true);
    // Button 1 is the one that goes ahead and opens the tel address.
    UIAlertView::answerTopAlert(1);
    ASSERT_EQ(UIApplication::sharedApplication()->openedURLs().size(), 1u);
    // Without confirmation the address is opened at once, with no alert.
    call->performActionWithController(nullptr, false);
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), 2u);

    auto base = std::make_shared<ParsedResult>();
    EXPECT_EQ(base->stringForDisplay(), "{none}");
    ASSERT_TRUE(base->icon());
    // Icons are cached by class name, so the same image comes back on every call.
    EXPECT_EQ(base->icon(), ParsedResult::iconForClassName("ParsedResult")) << "drawn once per class";
    EXPECT_EQ(base->icon()->size().width, 40);
}

}  // namespace
