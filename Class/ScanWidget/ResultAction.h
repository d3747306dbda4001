/*
 * Declares the action hierarchy the widget shows for a result. ResultAction gives a default title
 * and a perform that logs. OpenUrlAction owns a possibly null address and serves as its own alert
 * delegate. Call, SMS, e-mail and map actions differ only in how their factories build the address
 * and in the keyPrefix and subject that fill the localized texts. SMSAction derives from
 * CallAction and so shares its number and subject. AddContactAction has no address; it keeps the
 * contact fields publicly and serves both as the alert delegate and as the contact screen's
 * delegate.
 */
#pragma once
// What the widget offers to do with a parsed result: open a link, call, write a text message or an
// e-mail, show a place on a map, or add a contact. URL actions may ask for confirmation first.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/AddressBook.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIViewController.h"

// Base of every action. title() gives a fixed text and performActionWithController only logs
// unless overridden.
class ResultAction : public NSObject {
public:
    virtual std::string title() const { return "Abstract Action"; }
    virtual void performActionWithController(const std::shared_ptr<UIViewController>& controller, bool shouldConfirm);
};

// Confirmation goes through UIAlertViewDelegate: the action passes itself to the alert and opens
// the address in the button callback.
class OpenUrlAction : public ResultAction, public UIAlertViewDelegate {
public:
    static std::shared_ptr<OpenUrlAction> actionWithURL(std::shared_ptr<NSURL> url);
    // Null when the factory's URLWithString rejected the built address.
    std::shared_ptr<NSURL> URL() const { return url_; }
    void setURL(std::shared_ptr<NSURL> url) { url_ = std::move(url); }
    std::string title() const override;
    virtual std::string alertTitle() const;
    virtual std::string alertMessage() const;
    virtual std::string alertButtonTitle() const;
    void performActionWithController(const std::shared_ptr<UIViewController>& controller, bool shouldConfirm) override;
    void openURL();
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) override;
    // The key prefix of the texts ("OpenURLAction", "CallAction", ...).
    virtual std::string keyPrefix() const { return "OpenURLAction"; }
    // What the texts are filled with.
    virtual std::string subject() const { return url_ ? url_->absoluteString() : ""; }
private:
    // Set only through setURL, which each factory calls once.
    std::shared_ptr<NSURL> url_;
};

// subject() is the number rather than the tel: address, so the title and alert message show the
// number as it was scanned.
class CallAction : public OpenUrlAction {
public:
    static std::shared_ptr<CallAction> actionWithNumber(std::string number);
    // The number is appended to "tel:" without escaping.
    static std::shared_ptr<NSURL> urlForNumber(const std::string& number);
    const std::string& number() const { return number_; }
    std::string keyPrefix() const override { return "CallAction"; }
    std::string subject() const override { return number_; }
protected:
    // Protected so that SMSAction's factory can set it on its own instances.
    std::string number_;
};

// Inherits subject() from CallAction, so its texts are filled with the number; only the key prefix
// differs.
class SMSAction : public CallAction {
public:
    static std::shared_ptr<SMSAction> actionWithNumber(std::string number, std::optional<std::string> body);
    // "sms:" and the number; the body is kept but not put into the address.
    static std::shared_ptr<NSURL> urlForNumber(const std::string& number, const std::optional<std::string>& body);
    const std::optional<std::string>& body() const { return body_; }
    std::string keyPrefix() const override { return "SMSAction"; }
private:
    std::optional<std::string> body_;
};

// subject() here returns the recipient, not the e-mail's subject, which is held only in the
// address's query.
class EmailAction : public OpenUrlAction {
public:
    static std::shared_ptr<EmailAction> actionWithRecipient(std::string recipient, std::optional<std::string> subject,
                                                            std::optional<std::string> body);
    const std::string& recipient() const { return recipient_; }
    std::string keyPrefix() const override { return "EmailAction"; }
    std::string subject() const override { return recipient_; }
private:
    std::string recipient_;
};

// title() is overridden to a fixed text, while the alert message still uses subject(), which is
// the location.
class ShowMapAction : public OpenUrlAction {
public:
    static std::shared_ptr<ShowMapAction> actionWithLocation(std::string location);
    const std::string& location() const { return location_; }
    std::string title() const override;   // no value in it
    std::string keyPrefix() const override { return "ShowMapAction"; }
    std::string subject() const override { return location_; }
    // The map service's search address.
    static constexpr const char* kMapSearch = "http://maps.example.com/maps?q=";
private:
    std::string location_;
};

// Has no address; performing always goes to the contact screen, and the alert delegate reuses the
// stored controller.
class AddContactAction : public ResultAction, public UIAlertViewDelegate, public ABUnknownPersonViewControllerDelegate {
public:
    static std::shared_ptr<AddContactAction> actionWithName(
        std::optional<std::string> name, std::vector<std::string> phoneNumbers, std::optional<std::string> email,
        std::optional<std::string> url, std::optional<std::string> address, std::optional<std::string> note,
        std::optional<std::string> organization, std::optional<std::string> jobTitle);
    std::string title() const override;
    // Straight to the contact screen, whatever the confirmation flag.
    void performActionWithController(const std::shared_ptr<UIViewController>& controller, bool shouldConfirm) override;
    // May be called more than once; each call replaces person_ and viewController_.
    void addContactWithController(const std::shared_ptr<UIViewController>& controller);
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) override;
    void unknownPersonViewController_didResolveToPerson(const std::shared_ptr<ABUnknownPersonViewController>& screen,
                                                        const std::shared_ptr<ABPerson>& person) override;
    // The person made for the contact screen (after addContactWithController).
    std::shared_ptr<ABPerson> person() const { return person_; }
    std::shared_ptr<UIViewController> viewController() const { return viewController_; }

    // Public and filled by actionWithName; the url parameter is stored as urlString. An empty
    // phoneNumbers vector adds no phone entry.
    std::optional<std::string> name, email, urlString, address, note, organization, jobTitle;
    std::vector<std::string> phoneNumbers;
private:
    // Set by addContactWithController and moved out when the contact screen resolves to a person.
    std::shared_ptr<UIViewController> viewController_;
    std::shared_ptr<ABPerson> person_;
};
