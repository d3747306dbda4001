/*
 * Builds and runs the actions the widget offers for a parsed result. The factories turn the
 * scanned value into a scheme address (tel:, sms:, mailto: with a query, or the map search
 * address), store it with setURL, and keep the raw value for the texts. Every text is looked up
 * under keyPrefix() plus a fixed suffix and filled with subject(), so subclasses change only those
 * two. Performing either opens the address at once or shows an alert whose button callback opens
 * it. AddContactAction instead builds an address-book person from its fields, pushes a contact
 * screen on the caller's navigation controller, and pops back to that controller once the screen
 * resolves to a person.
 */
#include "Class/ScanWidget/ResultAction.h"

#include "Class/ScanWidget/ScanText.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"

namespace {
// Every value spliced into a mailto: or map address passes through here; phone numbers in tel: and
// sms: addresses do not.
std::string escaped(const std::string& s) { return queryComponentEscape(s); }
}  // namespace

// The base implementation only logs; each concrete action overrides it.
void ResultAction::performActionWithController(const std::shared_ptr<UIViewController>&, bool) {
    NSLog("Abstract Action performed");
}

// ---- URL actions

std::shared_ptr<OpenUrlAction> OpenUrlAction::actionWithURL(std::shared_ptr<NSURL> url) {
    auto a = std::make_shared<OpenUrlAction>();
    a->setURL(std::move(url));
    return a;
}
// The key is built from the prefix, so a CallAction looks up "CallAction action title" and fills
// it with its number, while a plain OpenUrlAction fills it with the whole address.
std::string OpenUrlAction::title() const { return scanLocalizedWith(keyPrefix() + " action title", subject()); }
std::string OpenUrlAction::alertTitle() const { return scanLocalized(keyPrefix() + " alert title"); }
std::string OpenUrlAction::alertMessage() const { return scanLocalizedWith(keyPrefix() + " alert message", subject()); }
std::string OpenUrlAction::alertButtonTitle() const { return scanLocalized(keyPrefix() + " alert button title"); }

// Without confirmation the address opens immediately. Otherwise the alert gets this action as its
// delegate, and the opening happens later in alertView_clickedButtonAtIndex.
void OpenUrlAction::performActionWithController(const std::shared_ptr<UIViewController>&, bool shouldConfirm) {
    if (!shouldConfirm) {
        openURL();
        return;
    }
    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle(std::nullopt, alertMessage(), self<OpenUrlAction>(), scanLocalized("OpenURLAction cancel button title"),
                         {alertButtonTitle()});
    alert->show();
}

// Does nothing when no address was set or URLWithString gave null.
void OpenUrlAction::openURL() {
    if (url_) UIApplication::sharedApplication()->openURL(url_);
}

// Any button other than cancel counts as a confirmation.
void OpenUrlAction::alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) {
    if (alert && buttonIndex != alert->cancelButtonIndex()) openURL();
}

std::shared_ptr<NSURL> CallAction::urlForNumber(const std::string& number) {
    return NSURL::URLWithString("tel:" + number);
}
// urlForNumber reads the number before the next line moves it into number_, so these two lines
// must stay in this order.
std::shared_ptr<CallAction> CallAction::actionWithNumber(std::string number) {
    auto a = std::make_shared<CallAction>();
    a->setURL(urlForNumber(number));
    a->number_ = std::move(number);
    return a;
}

std::shared_ptr<NSURL> SMSAction::urlForNumber(const std::string& number, const std::optional<std::string>&) {
    return NSURL::URLWithString("sms:" + number);
}
// As in CallAction, the address is built before the number and body are moved into the fields.
std::shared_ptr<SMSAction> SMSAction::actionWithNumber(std::string number, std::optional<std::string> body) {
    auto a = std::make_shared<SMSAction>();
    a->setURL(urlForNumber(number, body));
    a->number_ = std::move(number);
    a->body_ = std::move(body);
    return a;
}

// Fields that are present are appended with '?' before the first and '&' before the rest. A
// subject "Hi" with no body gives "mailto:<recipient>?subject=Hi", and with both present gives
// "...?subject=Hi&body=...". Only the recipient is kept as a field; the subject and body live only
// in the address.
std::shared_ptr<EmailAction> EmailAction::actionWithRecipient(std::string recipient, std::optional<std::string> subject,
                                                              std::optional<std::string> body) {
    std::string address = "mailto:" + escaped(recipient);
    char separator = '?';
    for (const auto& [key, value] : {std::pair{"subject", subject}, std::pair{"body", body}})
        if (value) {
            address += separator + std::string(key) + "=" + escaped(*value);
            separator = '&';
        }
    auto a = std::make_shared<EmailAction>();
    a->setURL(NSURL::URLWithString(address));
    a->recipient_ = std::move(recipient);
    return a;
}

std::shared_ptr<ShowMapAction> ShowMapAction::actionWithLocation(std::string location) {
    auto a = std::make_shared<ShowMapAction>();
    a->setURL(NSURL::URLWithString(kMapSearch + escaped(location)));
    a->location_ = std::move(location);
    return a;
}
// A fixed text with no location filled in, unlike the other titles.
std::string ShowMapAction::title() const { return scanLocalized("ShowMapAction action title"); }

// ---- adding a contact

std::shared_ptr<AddContactAction> AddContactAction::actionWithName(
    std::optional<std::string> name, std::vector<std::string> phoneNumbers, std::optional<std::string> email,
    std::optional<std::string> url, std::optional<std::string> address, std::optional<std::string> note,
    std::optional<std::string> organization, std::optional<std::string> jobTitle) {
    auto a = std::make_shared<AddContactAction>();
    a->name = std::move(name);
    a->phoneNumbers = std::move(phoneNumbers);
    a->email = std::move(email);
    a->urlString = std::move(url);
    a->address = std::move(address);
    a->note = std::move(note);
    a->organization = std::move(organization);
    a->jobTitle = std::move(jobTitle);
    return a;
}

std::string AddContactAction::title() const { return scanLocalized("AddContactAction title"); }

void AddContactAction::performActionWithController(const std::shared_ptr<UIViewController>& controller, bool) {
    addContactWithController(controller);
}

namespace {
// Splits only on single spaces and drops the empty pieces that runs of spaces leave, so "  John
// Doe " gives {"John", "Doe"}.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    for (auto& w : componentsSeparatedByString(trimWhitespaceAndNewlines(s), " "))
        if (!w.empty()) out.push_back(w);
    return out;
}
}  // namespace

// With a comma the part before it is the last name, and the first two words after it are the first
// and middle names: "Doe, John Q" gives Doe / John / Q. Without a comma the first word is the
// first name, the last word is the last name, and the second-to-last word is the middle name.
// "John Quincy Adams" gives John / Quincy / Adams; in "A B C D" the middle name is C and B is
// dropped.
void AddContactAction::addContactWithController(const std::shared_ptr<UIViewController>& controller) {
    auto person = ABPerson::create();
    if (name) {
        std::string first, middle, last;
        auto comma = name->find(',');
        if (comma != std::string::npos) {
            last = trimWhitespaceAndNewlines(name->substr(0, comma));
            auto rest = words(name->substr(comma + 1));
            if (!rest.empty()) first = rest[0];
            if (rest.size() > 1) middle = rest[1];
        } else {
            auto parts = words(*name);
            if (!parts.empty()) first = parts.front();
            if (parts.size() > 1) last = parts.back();
            if (parts.size() > 2) middle = parts[parts.size() - 2];
        }
        if (!first.empty()) person->setValue(kABPersonFirstNameProperty, Value(first));
        if (!middle.empty()) person->setValue(kABPersonMiddleNameProperty, Value(middle));
        if (!last.empty()) person->setValue(kABPersonLastNameProperty, Value(last));
    }
    if (note) person->setValue(kABPersonNoteProperty, Value(*note));
    if (organization) person->setValue(kABPersonOrganizationProperty, Value(*organization));
    if (jobTitle) person->setValue(kABPersonJobTitleProperty, Value(*jobTitle));
    if (!phoneNumbers.empty()) {
        auto phones = std::make_shared<ABMultiValue>();
        for (const auto& n : phoneNumbers) phones->addValueAndLabel(Value(n), kABPersonPhoneMainLabel);
        person->setMultiValue(kABPersonPhoneProperty, phones);
    }
    if (email) {
        auto emails = std::make_shared<ABMultiValue>();
        emails->addValueAndLabel(Value(*email), kABHomeLabel);
        person->setMultiValue(kABPersonEmailProperty, emails);
    }
    if (urlString) {
        auto urls = std::make_shared<ABMultiValue>();
        urls->addValueAndLabel(Value(*urlString), kABPersonHomePageLabel);
        person->setMultiValue(kABPersonURLProperty, urls);
    }
    // The address is split on commas, semicolons and line ends, each piece trimmed and empty ones
    // dropped, and the rest joined by newlines into the street key alone. "1 Main St, Springfield"
    // gives "1 Main St\nSpringfield".
    if (address) {
        std::string street;
        for (const auto& part : componentsSeparatedByCharactersInSet(*address, NSCharacterSet::characterSetWithCharactersInString(",;\r\n"))) {
            std::string t = trimWhitespaceAndNewlines(part);
            if (!t.empty()) street += (street.empty() ? "" : "\n") + t;
        }
        auto addresses = std::make_shared<ABMultiValue>();
        addresses->addValueAndLabel(Value::dictionary({{kABPersonAddressStreetKey, Value(street)}}), kABHomeLabel);
        person->setMultiValue(kABPersonAddressProperty, addresses);
    }
    // Stored before the screen is shown, so person() already returns it while the screen is up.
    person_ = person;
    auto screen = std::make_shared<ABUnknownPersonViewController>();
    screen->init();
    screen->setDisplayedPerson(person);
    screen->setAllowsActions(true);
    screen->setAllowsAddingToAddressBook(true);
    screen->setUnknownPersonViewDelegate(self<AddContactAction>());
    // Kept so that the alert callback can reuse it and the resolution can pop back to it. Nothing
    // is shown when the controller has no navigation controller.
    viewController_ = controller;
    if (controller && controller->navigationController()) controller->navigationController()->pushViewController(screen, true);
}

void AddContactAction::alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) {
    // Uses the controller stored by an earlier addContactWithController; before any such call it
    // is null, and the screen is then built but not shown.
    if (alert && buttonIndex != alert->cancelButtonIndex()) addContactWithController(viewController_);
}

// A null person is ignored. The pop is posted to the main run loop, and the captured self keeps
// the action alive until it runs.
void AddContactAction::unknownPersonViewController_didResolveToPerson(const std::shared_ptr<ABUnknownPersonViewController>&,
                                                                      const std::shared_ptr<ABPerson>& person) {
    if (!person) return;
    auto self = this->self<AddContactAction>();
    RunLoop::main().perform([self] {
        // Moving the controller out clears viewController_, so a second resolution finds null and
        // pops nothing.
        auto controller = std::move(self->viewController_);
        if (controller && controller->navigationController())
            controller->navigationController()->popToViewController(controller, true);
    });
}
